/*
 * Checks addresses the operator types, with ASCII-only character tests: a dotted IPv4 address read
 * by ParseIpv4 with leading zeros refused, or a host name split into dot-separated labels.
 * ChangeTargetRefusal narrows IPv4 targets for changing commands, refusing 0.x, 224 and above, and
 * the directed broadcast of any given interface. NamesOneAppliance runs it with no interfaces. The
 * message builders turn a rejected text into operator text, giving the leading-zero explanation
 * first when it applies.
 */
#include "app/AddressInput.h"

#include <algorithm>

#include "platform/DottedDecimal.h"

namespace ostrel {

namespace {

constexpr size_t HOST_NAME_LIMIT = 253;
constexpr size_t LABEL_LIMIT = 63;

// ASCII only, whatever the locale says.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// An empty label comes from "a..b", a leading dot or a trailing dot, so each of those is refused.
bool IsLabel(const std::string& label) {
    if (label.empty() || label.size() > LABEL_LIMIT || label.front() == '-' ||
        label.back() == '-') {
        return false;
    }
    return std::all_of(label.begin(), label.end(),
                       [](char c) { return IsLetter(c) || IsDigit(c) || c == '-'; });
}

bool AllDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), IsDigit);
}

}  // namespace

bool IsCompleteIpv4(const std::string& text) {
    uint32_t address = 0;
    return ParseIpv4(text, address) && !HasLeadingZero(text);
}

bool IsHostName(const std::string& text) {
    if (text.empty() || text.size() > HOST_NAME_LIMIT) {
        return false;
    }
    std::string last;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        // When no dot remains, npos takes the rest of the text as the last label.
        last = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!IsLabel(last)) {
            return false;
        }
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    return !AllDigits(last);
}

bool IsApplianceAddress(const std::string& text) {
    return IsCompleteIpv4(text) || IsHostName(text);
}

std::string ChangeTargetRefusal(const std::string& text,
                                const std::vector<NetworkInterface>& interfaces) {
    constexpr uint32_t POINT_TO_POINT_MASK = 0xFFFFFFFEu;
    const std::string needsOwn =
        ": a command that changes an appliance needs the appliance's own address. Nothing has "
        "been sent.";
    uint32_t address = 0;
    if (!ParseIpv4(text, address)) {
        return "'" + text + "' is not an IPv4 address" + needsOwn;
    }
    const uint32_t first = address >> 24;
    if (first == 0 || first >= 224) {
        return "'" + text + "' is not one appliance's address" + needsOwn;
    }
    for (const auto& network : interfaces) {
        // A /31 or /32 interface has no network of its own to broadcast to.
        if (network.Netmask < POINT_TO_POINT_MASK && DirectedBroadcast(network) == address) {
            return "'" + text + "' is the broadcast address of the network of " + network.Name +
                   needsOwn;
        }
    }
    return "";
}

bool NamesOneAppliance(const std::string& text) {
    // With no interfaces only the 0.x and 224-and-up test applies, so the answer never depends on
    // the machine's networks.
    return IsCompleteIpv4(text) && ChangeTargetRefusal(text, {}).empty();
}

std::string BadApplianceAddressMessage(const std::string& text) {
    if (HasLeadingZero(text)) {
        return LeadingZeroMessage(text) + ".\n\nNothing has been sent.";
    }
    return "\"" + text +
           "\" is not a complete IPv4 address (four numbers from 0 to 255, such as "
           "192.168.0.98) or a host name.\n\nNothing has been sent.";
}

std::string BadIpv4AddressMessage(const std::string& label, const std::string& text) {
    if (HasLeadingZero(text)) {
        return label + " " + LeadingZeroMessage(text) + ".\n\nNothing has been sent.";
    }
    return label + " \"" + text +
           "\" is not a complete IPv4 address (four numbers from 0 to 255, such as "
           "192.168.0.98).\n\nNothing has been sent.";
}

}  // namespace ostrel
