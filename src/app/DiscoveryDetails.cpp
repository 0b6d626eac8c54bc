// The identity of discovered appliances, read from their configuration
// records.
#include "app/DiscoveryDetails.h"

#include "app/DeviceSession.h"
#include "platform/MacAddressText.h"

namespace ostrel::app {

std::vector<ApplianceIdentity> ReadDiscoveredIdentities(
    CZelkManager& link, const std::vector<DiscoveredDevice>& devices, const std::string& port,
    const std::string& password, RetryPolicy retries) {
    // Sized in advance, so a refused or unread device keeps a default entry (Read false, empty
    // texts) at its own index.
    std::vector<ApplianceIdentity> identities(devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].Refused) {
            continue;
        }
        // A new quiet reading session for each device: a failed login leaves no message box, and
        // the next device starts with a cleared failure.
        DeviceSession session(link, true, SessionUse::Reading, retries);
        if (!session.LogIn(devices[i].Address, port, password) ||
            !session.Read([&link] { return link.GetConfiguration(); })) {
            continue;
        }
        const DeviceConfigRecord& record = link.DeviceConfig;
        identities[i] = {FormatMacAddress(record.MACAddress), record.SerialNumber,
                         record.UniqueName, true};
    }
    return identities;
}

}  // namespace ostrel::app
