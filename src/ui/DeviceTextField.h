#pragma once

#include <string>

class QLineEdit;

namespace ostrel {

class Prompter;

// An edit box whose text goes to an appliance: what the operator sees as its
// name, and the bytes its record field holds (0: no limit of its own, as for
// passwords, which travel as digests); both are the configuration key's
// label and limit (config/ConfigFields.h).
struct DeviceTextField {
    QLineEdit* edit;
    const char* what;
    int limitBytes;
};

// Shows `text` in the box and holds typing there to what its record field
// carries. Every character an appliance can store is one byte, so the box's
// character limit is the byte limit. A longer text read from the appliance
// is still shown whole (and refused when it is taken back).
void ShowLimitedText(const DeviceTextField& field, const std::string& text);

// Whether the box's text can go to the appliance. When it holds a character
// the appliance cannot store, or more bytes than the field carries, the
// operator is told which field and why, the box gets the focus, and false
// is returned.
bool AcceptDeviceText(Prompter& prompter, const DeviceTextField& field);

}  // namespace ostrel
