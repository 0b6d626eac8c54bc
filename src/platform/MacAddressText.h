#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ostrel {

using MacAddress = std::array<uint8_t, 6>;

// "00-1B-7A-01-02-03": six groups of two uppercase hexadecimal digits.
std::string FormatMacAddress(const MacAddress& mac);

// Reads an Ethernet address typed as six groups of one or two hexadecimal
// digits (either case) separated by "-", as "%02X-%02X-%02X-%02X-%02X-%02X"
// does: white space before a group is skipped, anything after the sixth group
// is ignored. Returns how many groups were read; only 6 fills `mac` fully.
int ScanMacAddress(const std::string& text, MacAddress& mac);

}  // namespace ostrel
