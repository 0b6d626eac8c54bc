#pragma once

#include <string>

namespace ostrel {

// One line of a batch programming script. A line whose first character
// (after trimming) is a decimal digit names an appliance: its address, then
// optionally its password (further words are ignored). Every other line, the
// empty one included, is a remark that is only listed and logged.
struct BatchLine {
    bool IsAppliance = false;
    std::string Text;  // the trimmed line
    std::string Address;
    std::string Password;
};

// Removes blanks, tabs and other white space (including a line's carriage
// return) from both ends.
std::string TrimWhiteSpace(const std::string& text);

// Address and password are separated by blanks (the space character only): a
// tab between them keeps the whole line as the address.
BatchLine ParseBatchLine(const std::string& line);

}  // namespace ostrel
