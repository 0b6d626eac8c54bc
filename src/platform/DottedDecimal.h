#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

// Reads up to four signed decimal numbers separated by single dots, the way
// sscanf(text, "%d.%d.%d.%d") does: white space before each number is
// skipped, a sign is allowed, scanning stops at the first character that does
// not fit, and anything after the fourth number is ignored. Returns how many
// numbers were read; out-of-range numbers wrap to 32 bits.
int ScanDottedNumbers(const std::string& text, int32_t numbers[4]);

// An address typed as text: four numbers give a.b.c.d (each taken modulo
// 256, first number in the most significant byte); anything else gives 0.
uint32_t DottedAddressValue(const std::string& text);

// Dotted IPv4 text read strictly: exactly four numbers 0..255 separated by
// dots and nothing else; false otherwise (the address is then unchanged).
bool ParseIpv4(const std::string& text, uint32_t& address);

// Text of digits and dots only in which a number has a leading zero
// ("0127.0.0.1", "10.020.0.1"). The system's resolver reads such numbers as
// octal (0127 is 87), so the address would not be the one the operator
// meant; they are refused wherever an address is taken.
bool HasLeadingZero(const std::string& text);
// "0127.0.0.1: leading zeros are not allowed".
std::string LeadingZeroMessage(const std::string& text);

// "%u.%u.%u.%u", most significant byte first.
std::string FormatDottedAddress(uint32_t address);

}  // namespace ostrel
