/*
 * Lists the broadcast addresses that discovery probes: each up interface's directed broadcast,
 * then the limited broadcast once.
 */
#include "app/DiscoveryTargets.h"

#include <algorithm>

namespace ostrel::app {

std::vector<std::string> DiscoveryTargets(const std::vector<NetworkInterface>& interfaces) {
    std::vector<std::string> targets = UpBroadcastAddresses(interfaces);
    // Skips the limited broadcast when UpBroadcastAddresses already gave it, so that it stays
    // listed only once.
    if (std::find(targets.begin(), targets.end(), LIMITED_BROADCAST) == targets.end()) {
        targets.push_back(LIMITED_BROADCAST);
    }
    return targets;
}

}  // namespace ostrel::app
