#pragma once

#include <string>

#include "app/ChangeHistory.h"
#include "app/FirmwareTrust.h"
#include "app/UpgradeRun.h"

namespace ostrel {
class CZelkManager;
}  // namespace ostrel

namespace ostrel::app {

// The appliance as an upgrade found it, for the history: its configuration
// record is read once after the login. When that read fails the upgrade goes
// on, with the MAC address and serial number left empty.
struct ApplianceBefore {
    std::string Mac;
    std::string Serial;
    std::string Version;  // the firmware version the login reported
};
ApplianceBefore ReadApplianceBefore(CZelkManager& link);

// Whether the appliance runs the file's version once it is back after the
// restart that ended a complete upgrade. The engine's restart wait may end
// early on a lossy link, so the appliance is logged in to again for as long
// as a restart can take (AwaitApplianceAfterUpgrade) and its login's
// version compared with the file's.
struct VersionConfirmation {
    enum class Verdict {
        Confirmed,   // it runs the file's version
        NotChecked,  // a loader image, or no restart was asked for
        Mismatch,    // it runs another version (or its flash loader)
        NoAnswer,    // it did not answer within the restart wait
    };
    Verdict Result = Verdict::NotChecked;
    std::string Reported;  // the version the appliance reports ("V5.2.0.30")
    // "version V5.2.0.30 confirmed", "version not confirmed", "appliance
    // reports V5.2.0.17 after restart", "no answer after restart".
    std::string Text;
    bool Failed() const { return Result == Verdict::Mismatch || Result == Verdict::NoAnswer; }
};
VersionConfirmation ConfirmVersionAfterUpgrade(CZelkManager& link, const FirmwareFileCheck& file,
                                               bool restarted);

// The history line of one upgrade: the file, its digest and who vouched for
// it (the signing key, or "unsigned (override)"), the versions before and
// after, and how it ended (a failed confirmation fails the upgrade).
HistoryEntry UpgradeHistoryEntry(const std::string& address, const ApplianceBefore& before,
                                 const VerifiedFirmware& firmware, const UpgradeOutcome& outcome,
                                 const VersionConfirmation& confirmation);

}  // namespace ostrel::app
