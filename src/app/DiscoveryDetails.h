#pragma once

#include <string>
#include <vector>

#include "app/RetryPolicy.h"
#include "link/BroadcastDiscovery.h"
#include "link/ZelkManager.h"

namespace ostrel::app {

// What an appliance found by discovery tells of itself in its configuration
// record. Empty when it was not read (the appliance refused the password, or
// the login or the read failed).
struct ApplianceIdentity {
    std::string Mac;  // "00-1B-7A-01-02-03"
    std::string Serial;
    std::string UniqueName;
    bool Read = false;
};

// Reads the identity of each of `devices` in turn: a login at its own
// address with the password, then its configuration record, each tried as
// `retries` says. An appliance that refused the password during discovery is
// not asked. One entry per device, in the same order.
std::vector<ApplianceIdentity> ReadDiscoveredIdentities(
    CZelkManager& link, const std::vector<DiscoveredDevice>& devices, const std::string& port,
    const std::string& password, RetryPolicy retries);

}  // namespace ostrel::app
