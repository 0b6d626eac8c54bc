#pragma once

// Where discovery sends its login probes and how long it listens, when no
// interface is named: the same for `ostrel discover` and for the inventory
// of the appliances it finds.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/NetworkInterfaces.h"

namespace ostrel::app {

// The limited broadcast, which every discovery probes last.
inline constexpr const char* LIMITED_BROADCAST = "255.255.255.255";
// How long discovery listens after its last probe.
inline constexpr uint32_t DISCOVERY_LISTEN_MS = 2000;

// The directed broadcast address of each interface that is up
// (UpBroadcastAddresses), then the limited broadcast; each once.
std::vector<std::string> DiscoveryTargets(const std::vector<NetworkInterface>& interfaces);

}  // namespace ostrel::app
