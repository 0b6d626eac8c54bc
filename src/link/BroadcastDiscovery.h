#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/DatagramTransport.h"

namespace ostrel {

// An appliance that answered a discovery probe, with the identity its login
// answer carried (empty when it refused the password).
struct DiscoveredDevice {
    std::string Address;
    std::string ModelName;
    std::string FirmwareVersion;
    std::string RunningImage;
    std::string LoaderVersion;
    std::string Interface;  // the local interface its answer came in on
    bool Refused = false;  // answered with a password refusal
};

class CDataStream;

// Reads the identity texts of a login answer (the read position after its
// session field) into `device`, decoded from the appliance's bytes. Other
// tags are bare 2-byte items; reading stops at the end or at a cut text.
void ReadLoginIdentity(CDataStream& stream, DiscoveredDevice& device);

struct DiscoveryResult {
    std::vector<DiscoveredDevice> Devices;  // in order of first answer, each once
    std::vector<std::string> Errors;        // sends that failed, with their reason
    int Sent = 0;                           // probes that went out
    // Not one probe went out (no socket, or every send failed): Errors says
    // why.
    bool NothingSent() const { return Sent == 0 && !Errors.empty(); }
};

// Finds appliances by sending one login probe to each of `targets` (directed
// broadcast addresses, the limited broadcast, or single addresses) from one
// socket, then listening until `listenMs` have passed since the last probe.
// As with the sweep, an appliance that refuses the password is listed only
// when no password was given.
DiscoveryResult DiscoverByBroadcast(TransportFactory& transports, Clock& clock,
                                    const std::vector<std::string>& targets, uint16_t port,
                                    const std::string& password, uint32_t listenMs);

}  // namespace ostrel
