/*
 * Parses IPv4 networks, works out the networks of the machine's interfaces that are up, and
 * decides whether one address may be probed. MaskOf and PrefixOf convert between a prefix length
 * and a mask, and Ipv4Network builds Contains and Broadcast on that mask. CheckProbeTarget runs
 * its checks in a fixed order: the text must be a dotted address with no leading zeros,
 * ChangeTargetRefusal must not refuse it, some allowed network must hold it, and no allowed
 * network holding it may have it as its broadcast address. The first check that fails sets Reason
 * and returns.
 */
#include "app/ProbeTargets.h"

#include <algorithm>
#include <charconv>

#include "app/AddressInput.h"
#include "platform/DottedDecimal.h"

namespace ostrel::app {

namespace {

constexpr int ADDRESS_BITS = 32;
// Networks up to this prefix length have an address of their own for
// broadcasts; a /31 or /32 has none.
constexpr int LONGEST_PREFIX_WITH_BROADCAST = 30;

// Prefix 0 is handled on its own because shifting a 32-bit value by 32 is undefined. Lengths are
// expected in 0 to 32; for example, 24 gives 0xFFFFFF00.
uint32_t MaskOf(int prefixLength) {
    return prefixLength == 0 ? 0 : ~uint32_t{0} << (ADDRESS_BITS - prefixLength);
}

int PrefixOf(uint32_t mask) {
    int length = 0;
    while (length < ADDRESS_BITS && (mask & (uint32_t{1} << (ADDRESS_BITS - 1 - length))) != 0) {
        ++length;
    }
    return length;
}

}  // namespace

uint32_t Ipv4Network::Mask() const {
    return MaskOf(PrefixLength);
}

bool Ipv4Network::Contains(uint32_t address) const {
    // Correct only while Address has its host bits cleared, as ParseIpv4Network and LocalNetworks
    // store it.
    return (address & Mask()) == Address;
}

uint32_t Ipv4Network::Broadcast() const {
    return PrefixLength <= LONGEST_PREFIX_WITH_BROADCAST ? (Address | ~Mask()) : 0;
}

std::string Ipv4Network::Text() const {
    return FormatDottedAddress(Address) + "/" + std::to_string(PrefixLength);
}

bool ParseIpv4Network(const std::string& text, Ipv4Network& network, std::string& error) {
    const size_t slash = text.find('/');
    const std::string address = text.substr(0, slash);
    uint32_t value = 0;
    int prefix = ADDRESS_BITS;
    bool ok = !HasLeadingZero(address) && ParseIpv4(address, value);
    if (ok && slash != std::string::npos) {
        const std::string length = text.substr(slash + 1);
        const auto result = std::from_chars(length.data(), length.data() + length.size(), prefix);
        // The length must be all digits with nothing after them and lie in 0 to 32. It may start
        // with a zero only when it is one digit, so "/08" and a bare "/" are refused while "/0"
        // gives the whole address space.
        ok = !length.empty() && result.ec == std::errc() &&
             result.ptr == length.data() + length.size() && prefix >= 0 && prefix <= ADDRESS_BITS &&
             (length.size() == 1 || length[0] != '0');
    }
    if (!ok) {
        error = "'" + text + "' is not an IPv4 network (such as 10.0.0.0/8 or 10.1.2.3)";
        return false;
    }
    network.PrefixLength = prefix;
    network.Address = value & MaskOf(prefix);
    return true;
}

std::vector<Ipv4Network> LocalNetworks(const std::vector<NetworkInterface>& interfaces) {
    std::vector<Ipv4Network> networks;
    for (const NetworkInterface& i : interfaces) {
        if (!i.Up) {
            continue;
        }
        Ipv4Network network;
        network.PrefixLength = PrefixOf(i.Netmask);
        network.Address = i.Address & network.Mask();
        // Two interfaces on the same network give one entry; the order of first appearance is
        // kept.
        const bool known = std::any_of(networks.begin(), networks.end(), [&](const Ipv4Network& n) {
            return n.Address == network.Address && n.PrefixLength == network.PrefixLength;
        });
        if (!known) {
            networks.push_back(network);
        }
    }
    return networks;
}

TargetCheck CheckProbeTarget(const std::string& target, const std::vector<Ipv4Network>& allowed,
                             const std::vector<NetworkInterface>& interfaces) {
    TargetCheck check;
    uint32_t address = 0;
    // BadRequest is set only here; every later refusal leaves it false.
    if (HasLeadingZero(target) || !ParseIpv4(target, address)) {
        check.BadRequest = true;
        check.Reason = "the target must be an appliance's IPv4 address";
        return check;
    }
    if (!ChangeTargetRefusal(target, interfaces).empty()) {
        check.Reason =
            target + " is not one appliance's own address (a broadcast or multicast address)";
        return check;
    }
    // Any one network holding the address is enough to pass this step.
    const auto network = std::find_if(allowed.begin(), allowed.end(),
                                      [&](const Ipv4Network& n) { return n.Contains(address); });
    if (network == allowed.end()) {
        check.Reason = target + " is outside the networks the exporter may probe";
        return check;
    }
    // Every allowed network that holds the target must not have it as its
    // broadcast address.
    for (const Ipv4Network& n : allowed) {
        if (n.Contains(address) && n.Broadcast() == address) {
            check.Reason = target + " is the broadcast address of " + n.Text();
            return check;
        }
    }
    check.Allowed = true;
    return check;
}

}  // namespace ostrel::app
