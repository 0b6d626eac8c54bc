#pragma once

#include <cstdint>
#include <string>

#include "link/DeviceRecords.h"

namespace ostrel {
class CZelkManager;
class Clock;
}  // namespace ostrel

namespace ostrel::app {

// What one look at an appliance found: whether it answered a login and a
// status read, how long that took, and what it reported.
struct ProbeReading {
    bool Up = false;
    uint32_t DurationMs = 0;
    std::string Failure;  // why it is not up ("Invalid password", ...)
    std::string Model;
    std::string Firmware;
    std::string Loader;
    std::string Image;
    DeviceStatusRecord Status;
};

struct ProbeRequest {
    std::string Target;  // one appliance's IPv4 address
    std::string Port;
    std::string Password;  // as the operator typed it
    uint32_t TimeoutMs = 10000;
};

// The most a probe is given, and the default.
inline constexpr uint32_t DEFAULT_PROBE_TIMEOUT_MS = 10000;
inline constexpr uint32_t MOST_PROBE_TIMEOUT_MS = 120000;

// The reading of an appliance the link has logged in to and, when `up`,
// read the status of.
ProbeReading ReadingFromLink(const CZelkManager& link, bool up);

// Logs in to the target (only its own answer counts, as for a change) and
// reads its status. The login and the read are each tried three times, each
// try waiting a sixth of the timeout, so that an appliance that does not
// answer is given up within the timeout.
ProbeReading ProbeAppliance(CZelkManager& link, Clock& clock, const ProbeRequest& request);

}  // namespace ostrel::app
