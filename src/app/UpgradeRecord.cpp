/*
 * Records one firmware upgrade. ReadApplianceBefore takes the MAC, serial and login version;
 * ConfirmVersionAfterUpgrade logs in again after the restart and compares the version with the
 * file's; UpgradeHistoryEntry folds the file, its trust, both versions and the outcome into one
 * history line. RecordedUpgrade ties these together for one link: ReadBefore before the run, then
 * Finish after it, which may turn a complete run into Failed and writes the line through
 * RecordChange.
 */
#include "app/UpgradeRecord.h"

#include "firmware/Firmware.h"
#include "link/ZelkManager.h"
#include "platform/MacAddressText.h"
#include "programming/UpgradeDecision.h"

namespace ostrel::app {

namespace {

// "V5.2.0.30" for what the appliance reports as "5.2.0.30" or "V5.2.0.30".
std::string ShownVersion(const std::string& reported) {
    // An empty version stays empty rather than becoming a lone "V".
    if (reported.empty() || reported[0] == 'V' || reported[0] == 'v') {
        return reported;
    }
    return "V" + reported;
}

}  // namespace

ApplianceBefore ReadApplianceBefore(CZelkManager& link) {
    ApplianceBefore before;
    // The version comes from the login, so it is kept even when the configuration read below
    // fails.
    before.Version = ShownVersion(link.FirmwareVersion);
    CZelkManager::QuietScope quiet(link);
    if (link.GetConfiguration()) {
        before.Mac = FormatMacAddress(link.DeviceConfig.MACAddress);
        before.Serial = link.DeviceConfig.SerialNumber;
    }
    return before;
}

VersionConfirmation ConfirmVersionAfterUpgrade(CZelkManager& link, const FirmwareFileCheck& file,
                                               bool restarted) {
    VersionConfirmation confirmation;
    // A loader image leaves the application as it was and is not followed by
    // a restart.
    const bool loaderImage = file.Layout == LAYOUT_LOW || file.Layout == LAYOUT_TOP_PAGE;
    // Both cases leave Result at NotChecked, which Failed() does not count as a failure.
    if (!restarted || loaderImage) {
        confirmation.Text = "version not confirmed";
        return confirmation;
    }
    if (!AwaitApplianceAfterUpgrade(link)) {
        confirmation.Result = VersionConfirmation::Verdict::NoAnswer;
        confirmation.Text = "no answer after restart";
        return confirmation;
    }
    // A running flash loader is named as "its flash loader" instead of a version, so the mismatch
    // text reads "appliance reports its flash loader after restart".
    confirmation.Reported = IsFlashLoaderRunning(link.RunningImage)
                                ? "its flash loader"
                                : ShownVersion(link.FirmwareVersion);
    if (IsFirmwareInstalled(link.FirmwareVersion, link.RunningImage, file.Version)) {
        confirmation.Result = VersionConfirmation::Verdict::Confirmed;
        confirmation.Text = "version " + confirmation.Reported + " confirmed";
    } else {
        confirmation.Result = VersionConfirmation::Verdict::Mismatch;
        confirmation.Text = "appliance reports " + confirmation.Reported + " after restart";
    }
    return confirmation;
}

HistoryEntry UpgradeHistoryEntry(const std::string& address, const ApplianceBefore& before,
                                 const VerifiedFirmware& firmware, const UpgradeOutcome& outcome,
                                 const VersionConfirmation& confirmation) {
    HistoryEntry entry = NewHistoryEntry("upgrade", address);
    entry.Mac = before.Mac;
    entry.Serial = before.Serial;
    entry.File = firmware.Path;
    entry.FileSha256 = firmware.Sha256;
    // An untrusted file without an override leaves Key as NewHistoryEntry set it.
    if (firmware.Trust.Result == FirmwareTrust::Verdict::Trusted) {
        entry.Key = firmware.Trust.KeyId;
    } else if (firmware.Overridden) {
        entry.Key = "unsigned (override)";
    }
    entry.VersionBefore = before.Version;
    // VersionAfter is filled only when the appliance answered; NotChecked and NoAnswer leave it
    // empty.
    if (confirmation.Result == VersionConfirmation::Verdict::Confirmed ||
        confirmation.Result == VersionConfirmation::Verdict::Mismatch) {
        entry.VersionAfter = confirmation.Reported;
    }
    entry.Outcome = ResultName(outcome.Result);
    entry.Reason = outcome.Reason;
    // A complete run whose confirmation failed is written as Failed with the confirmation's text
    // as reason; any other complete run takes the confirmation text, even "version not confirmed",
    // in place of the outcome's reason.
    if (outcome.Result == UpgradeResult::Complete && confirmation.Failed()) {
        entry.Outcome = ResultName(UpgradeResult::Failed);
        entry.Reason = confirmation.Text;
    } else if (outcome.Result == UpgradeResult::Complete) {
        entry.Reason = confirmation.Text;
    }
    return entry;
}

RecordedUpgrade::RecordedUpgrade(CZelkManager& link, std::string address, VerifiedFirmware firmware,
                                 std::filesystem::path historyPath)
    : link_(link),
      address_(std::move(address)),
      firmware_(std::move(firmware)),
      historyPath_(std::move(historyPath)) {}

void RecordedUpgrade::ReadBefore() {
    before_ = ReadApplianceBefore(link_);
}

const VersionConfirmation& RecordedUpgrade::Finish(const UpgradeOutcome& outcome, bool restarted) {
    result_ = outcome.Result;
    // A run that was not complete keeps the default NotChecked confirmation, so ConfirmationText
    // stays empty for it.
    complete_ = outcome.Result == UpgradeResult::Complete;
    if (complete_) {
        confirmation_ = ConfirmVersionAfterUpgrade(link_, firmware_.Check, restarted);
        if (confirmation_.Failed()) {
            result_ = UpgradeResult::Failed;
        }
    }
    // Every upgrade that reached the appliance is on record, however it ended.
    if (outcome.Result != UpgradeResult::Skipped) {
        // A failed write becomes historyWarning_ only; the upgrade's result is not changed by it.
        historyWarning_ =
            RecordChange(historyPath_,
                         UpgradeHistoryEntry(address_, before_, firmware_, outcome, confirmation_));
    }
    return confirmation_;
}

std::string RecordedUpgrade::ConfirmationText() const {
    if (!complete_) {
        return "";
    }
    return confirmation_.Failed() ? "failed: " + confirmation_.Text : confirmation_.Text;
}

}  // namespace ostrel::app
