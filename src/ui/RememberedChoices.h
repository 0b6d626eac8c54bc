#pragma once

#include <string>

class QCheckBox;

namespace ostrel {

// The firmware and batch choices remembered between runs (OperatorSettings):
// the folders the operator last took a file from, and the "Skip if firmware
// already installed" box.

// The folder remembered under `key`, when it still exists; "" otherwise.
std::string RememberedFolder(const char* key);
// Remembers the folder that holds `chosenFile` under `key`.
void RememberFolderOf(const char* key, const std::string& chosenFile);

// The skip box as last left: 1 (ticked, the first time) or 0.
int RememberedSkipIfInstalled();
// Remembers `box` whenever the operator ticks or clears it.
void RememberSkipIfInstalled(QCheckBox* box);

}  // namespace ostrel
