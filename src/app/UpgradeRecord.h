#pragma once

#include <filesystem>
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

// One upgrade of a single appliance kept on record, the same for every
// front (`ostrel upgrade`, the window's upgrade dialog): ReadBefore after the
// login and before the run reads the appliance's record once; Finish after
// the run confirms the version of a complete run that restarted the
// appliance and writes the history line of every run that reached it (all
// but a skip). A failed confirmation fails the upgrade; a history that
// cannot be written is only a warning.
class RecordedUpgrade {
  public:
    RecordedUpgrade(CZelkManager& link, std::string address, VerifiedFirmware firmware,
                    std::filesystem::path historyPath);

    void ReadBefore();
    // `restarted`: the run was asked to restart the appliance into the new
    // firmware. Waits (on the link's clock) for the appliance to answer
    // again, for up to AFTER_UPGRADE_WAIT_MS.
    const VersionConfirmation& Finish(const UpgradeOutcome& outcome, bool restarted);

    const ApplianceBefore& Before() const { return before_; }
    const VersionConfirmation& Confirmation() const { return confirmation_; }
    // How the upgrade ended once its version check is counted: a complete
    // run whose confirmation failed is Failed.
    UpgradeResult Result() const { return result_; }
    // After a complete run, what the operator is told of the version:
    // "version V5.2.0.30 confirmed", "version not confirmed", "failed:
    // appliance reports V5.2.0.17 after restart", "failed: no answer after
    // restart". Empty after any other run.
    std::string ConfirmationText() const;
    // Why the history line could not be written; empty when it was (or
    // when none was due).
    const std::string& HistoryWarning() const { return historyWarning_; }

  private:
    CZelkManager& link_;
    std::string address_;
    VerifiedFirmware firmware_;
    std::filesystem::path historyPath_;
    ApplianceBefore before_;
    VersionConfirmation confirmation_;
    UpgradeResult result_ = UpgradeResult::Failed;
    bool complete_ = false;
    std::string historyWarning_;
};

}  // namespace ostrel::app
