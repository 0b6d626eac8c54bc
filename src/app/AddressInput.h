#pragma once

#include <string>
#include <vector>

#include "platform/NetworkInterfaces.h"

namespace ostrel {

// Addresses the operator types, checked before anything is sent to them.

// A complete dotted IPv4 address: four numbers from 0 to 255 separated by
// dots, and nothing else.
bool IsCompleteIpv4(const std::string& text);

// A host name: labels of letters, digits and hyphens (1 to 63 characters,
// neither starting nor ending with a hyphen) separated by dots, at most 253
// characters in all, the last label not all digits (so "127.0.0" is no host
// name).
bool IsHostName(const std::string& text);

// Where an appliance may be reached: a complete IPv4 address or a host name.
bool IsApplianceAddress(const std::string& text);

// Why `text` cannot name the appliance of a command that changes one, on a
// machine with `interfaces`: it is not one host's address (0.x, multicast,
// the limited broadcast) or it is the directed broadcast of one of the
// machine's networks, which every appliance on that network hears. Empty when
// it can. (An address ending in .255 on some other network may be an
// appliance's own; the link then takes answers only from it.)
std::string ChangeTargetRefusal(const std::string& text,
                                const std::vector<NetworkInterface>& interfaces);

// An address that names one appliance by itself: a complete IPv4 address
// that ChangeTargetRefusal takes (whatever this machine's networks). The link sends a login to anything else (a
// host name, 0.x.x.x) as a broadcast, which any appliance may answer.
bool NamesOneAppliance(const std::string& text);

// What the operator is told about an appliance address that is neither.
std::string BadApplianceAddressMessage(const std::string& text);
// What the operator is told about a field that must hold an IPv4 address.
std::string BadIpv4AddressMessage(const std::string& label, const std::string& text);

}  // namespace ostrel
