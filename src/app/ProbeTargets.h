#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/NetworkInterfaces.h"

namespace ostrel::app {

// An IPv4 network: an address and the length of its prefix.
struct Ipv4Network {
    uint32_t Address = 0;  // the network's first address (host bits cleared)
    int PrefixLength = 32;
    uint32_t Mask() const;
    bool Contains(uint32_t address) const;
    // The network's last address, when it has hosts of its own (a prefix up
    // to /30); 0 otherwise.
    uint32_t Broadcast() const;
    std::string Text() const;  // "10.0.0.0/8"
};

// Reads "10.0.0.0/8" or a single address ("10.1.2.3", a /32). Host bits set
// in a network's address are cleared. False with `error` saying what is
// wanted.
bool ParseIpv4Network(const std::string& text, Ipv4Network& network, std::string& error);

// The networks of the machine's interfaces that are up, loopback included,
// each once: the targets an exporter probes when nothing else is allowed.
std::vector<Ipv4Network> LocalNetworks(const std::vector<NetworkInterface>& interfaces);

// Whether a caller may have `target` probed. A probe logs in, and a login
// carries the password's digest: it may go only to one appliance's own
// address within the allowed networks, never to a host name (which would
// be looked up), a broadcast (which every appliance hears, the directed
// broadcast of the machine's networks or of an allowed network included),
// or an address outside them.
struct TargetCheck {
    bool Allowed = false;
    bool BadRequest = false;  // not an address at all (rather than a refused one)
    std::string Reason;
};
TargetCheck CheckProbeTarget(const std::string& target, const std::vector<Ipv4Network>& allowed,
                             const std::vector<NetworkInterface>& interfaces);

}  // namespace ostrel::app
