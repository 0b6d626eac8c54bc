/*
 * Formats a six-byte Ethernet address as dash-separated hex and reads one back leniently, group by
 * group, with HexDigit as the only digit test.
 */
#include "platform/MacAddressText.h"

#include <cctype>
#include <cstdio>

namespace ostrel {

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}
}  // namespace

std::string FormatMacAddress(const MacAddress& mac) {
    // 17 characters plus the terminating NUL.
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

int ScanMacAddress(const std::string& text, MacAddress& mac) {
    size_t pos = 0;
    int groups = 0;
    while (groups < static_cast<int>(mac.size())) {
        if (groups > 0) {
            if (pos >= text.size() || text[pos] != '-') {
                break;
            }
            ++pos;
        }
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) {
            ++pos;
        }
        int value = 0;
        int digits = 0;
        // A group takes at most two digits: "ABC-..." reads AB, then stops because 'C' is not a
        // dash.
        while (digits < 2 && pos < text.size() && HexDigit(text[pos]) >= 0) {
            value = value * 16 + HexDigit(text[pos]);
            ++pos;
            ++digits;
        }
        if (digits == 0) {
            break;
        }
        // Groups are stored as read; on an early stop the bytes after the last group keep their
        // old values.
        mac[static_cast<size_t>(groups)] = static_cast<uint8_t>(value);
        ++groups;
    }
    return groups;
}

}  // namespace ostrel
