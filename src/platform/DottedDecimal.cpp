/*
 * Reads dotted decimal text in two ways and writes it back. The lenient reading (ScanInt,
 * ScanDottedNumbers, DottedAddressValue) wraps values. The strict reading (ParseIpv4) refuses
 * anything but four numbers 0..255. HasLeadingZero only inspects the text and parses nothing.
 * FormatDottedAddress turns a value back into text, most significant byte first.
 */
#include "platform/DottedDecimal.h"

#include <cctype>

namespace ostrel {

namespace {
// One "%d" conversion at `pos`; false when no digits follow.
bool ScanInt(const std::string& text, size_t& pos, int32_t& value) {
    size_t i = pos;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) {
        return false;
    }
    // Digits add up in an unsigned value, so an overlong number wraps modulo 2^32. The sign is
    // applied in that arithmetic too, so "-1" becomes 0u - 1 = 0xFFFFFFFF, read back as -1.
    uint32_t magnitude = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        magnitude = magnitude * 10u + static_cast<uint32_t>(text[i] - '0');
        ++i;
    }
    value = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
    pos = i;
    return true;
}
}  // namespace

int ScanDottedNumbers(const std::string& text, int32_t numbers[4]) {
    size_t pos = 0;
    int count = 0;
    while (count < 4) {
        // A dot is needed only before the second to fourth numbers. "1.2x" stops after two and
        // returns 2, and numbers[2] and numbers[3] keep what they held.
        if (count > 0) {
            if (pos >= text.size() || text[pos] != '.') {
                break;
            }
            ++pos;
        }
        if (!ScanInt(text, pos, numbers[count])) {
            break;
        }
        ++count;
    }
    return count;
}

uint32_t DottedAddressValue(const std::string& text) {
    int32_t n[4] = {0, 0, 0, 0};
    if (ScanDottedNumbers(text, n) != 4) {
        return 0;
    }
    uint32_t value = 0;
    for (int32_t part : n) {
        value = (value << 8) | (static_cast<uint32_t>(part) & 0xFFu);
    }
    return value;
}

bool HasLeadingZero(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) {
        return false;
    }
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const bool startsNumber = i == 0 || text[i - 1] == '.';
        if (startsNumber && text[i] == '0' && text[i + 1] != '.') {
            return true;
        }
    }
    return false;
}

std::string LeadingZeroMessage(const std::string& text) {
    return text + ": leading zeros are not allowed";
}

bool ParseIpv4(const std::string& text, uint32_t& address) {
    uint32_t result = 0;
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') {
            return false;
        }
        uint32_t part = 0;
        size_t digits = 0;
        // At most four digits are read per part, so the sum cannot overflow and "1234" then fails
        // the 255 test. Leading zeros are read as decimal here: "010" gives 10.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            part = part * 10 + static_cast<uint32_t>(text[i] - '0');
            ++i;
            ++digits;
        }
        if (part > 255) {
            return false;
        }
        result = (result << 8) | part;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.') {
                return false;
            }
            ++i;
        }
    }
    if (i != text.size()) {
        return false;
    }
    address = result;
    return true;
}

std::string FormatDottedAddress(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFFu) + "." +
           std::to_string((address >> 8) & 0xFFu) + "." + std::to_string(address & 0xFFu);
}

}  // namespace ostrel
