/*
 * Saves the appliance's current record, sends and checks the wanted one, restarts the appliance
 * and then confirms or undoes the change. Run saves the record to a new owner-only file, and
 * nothing is sent when that save fails. It then sends and verifies through change_, restarts, and
 * tries to log in where the wanted record puts the appliance within seconds_. If that fails, it
 * searches the old address and then by broadcast, first with the new password and then with the
 * old. When the appliance is found, Restore sends the saved record, restarts it again and checks
 * the answer. FindAt and FindByMac leave link_ logged in to the appliance they found, and Restore
 * and Run read link_.DeviceConfig and DeviceAddress from that login.
 */
#include "app/GuardedNetworkChange.h"

#include <algorithm>
#include <system_error>

#include "app/DeviceSession.h"
#include "config/ConfigFields.h"
#include "config/Ini.h"
#include "link/RestartAddress.h"
#include "link/ZelkManager.h"

namespace ostrel::app {

namespace {

using R = DeviceConfigRecord;

// How long the appliance is looked for at its old address, and then by
// broadcast, once it has not answered at its new one; and how long it is
// given to come back after its old record is restored.
constexpr uint32_t OLD_ADDRESS_SEARCH_MS = 10000;
constexpr uint32_t BROADCAST_SEARCH_MS = 10000;

constexpr const char* BROADCAST_ADDRESS = "255.255.255.255";

// Compares the key's record field with the same four fields ChangesNetworkAddress compares; a key
// for any other field, such as UniqueName, gives false.
bool IsNetworkKey(const ConfigKey& key) {
    return key.Field == ConfigKeyField{&R::BoardIP} ||
           key.Field == ConfigKeyField{&R::SubnetMask} ||
           key.Field == ConfigKeyField{&R::DefGateway} || key.Field == ConfigKeyField{&R::UseDHCP};
}

// Unsigned subtraction keeps the difference right when Tick wrapped past zero since `start`: start
// 0xFFFFFF00 and tick 0x100 give 0x200.
uint32_t Elapsed(Clock& clock, uint32_t start) {
    return clock.Tick() - start;
}

// Clamps at 0 instead of letting the subtraction wrap to a huge value once the window is over; the
// search loops stop when this reaches 0. Window 10000 and elapsed 10400 give 0.
uint32_t Left(Clock& clock, uint32_t start, uint32_t windowMs) {
    const uint32_t elapsed = Elapsed(clock, start);
    return elapsed >= windowMs ? 0 : windowMs - elapsed;
}

}  // namespace

// Rounds up to whole seconds: a restart wait of 60500 ms would give (60500 + 2000 + 999) / 1000 =
// 63.
uint32_t SmallestConfirmSeconds() {
    return (DeviceSession::RESTART_WAIT_MS + 2000 + 999) / 1000;
}

// At most 9 digits keeps stoul below 1,000,000,000, which fits a uint32_t, so it cannot throw;
// empty text, signs, spaces and fractions fail the digit test and get the reason.
bool ParseConfirmSeconds(const std::string& text, uint32_t& seconds, std::string& reason) {
    const bool digits =
        !text.empty() && text.size() <= 9 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const uint32_t value = digits ? static_cast<uint32_t>(std::stoul(text)) : 0;
    if (!digits || value < SmallestConfirmSeconds()) {
        reason = "--confirm-within needs a whole number of seconds, at least " +
                 std::to_string(SmallestConfirmSeconds()) + " (the restart wait plus 2 s): '" +
                 text + "'";
        return false;
    }
    seconds = value;
    return true;
}

// Compared field by field: a change of only the password or the name gives false.
bool ChangesNetworkAddress(const DeviceConfigRecord& before, const DeviceConfigRecord& after) {
    return before.BoardIP != after.BoardIP || before.SubnetMask != after.SubnetMask ||
           before.DefGateway != after.DefGateway || before.UseDHCP != after.UseDHCP;
}

// Assignments whose Key is null are skipped rather than dereferenced.
bool NamesNetworkAddress(const std::vector<ConfigAssignment>& assignments) {
    return std::any_of(assignments.begin(), assignments.end(), [](const ConfigAssignment& a) {
        return a.Key != nullptr && IsNetworkKey(*a.Key);
    });
}

std::string NotANetworkChangeText() {
    return "--confirm-within is for changes of BoardIP, SubnetMask, DefGateway or UseDHCP; "
           "this change touches none of them. Nothing has been sent.";
}

// XDG_STATE_HOME counts only when it is an absolute path; an empty or relative value falls back to
// HOME. An empty result makes SaveRecord refuse.
std::filesystem::path SavedSettingsFolder(
    const std::function<std::optional<std::string>(const std::string&)>& getVariable) {
    std::filesystem::path state;
    if (auto xdg = getVariable("XDG_STATE_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') {
        state = *xdg;
    } else if (auto home = getVariable("HOME"); home && !home->empty()) {
        state = std::filesystem::path(*home) / ".local" / "state";
    } else {
        return {};
    }
    return state / "ostrel" / "saved";
}

bool SaveRecord(const DeviceConfigRecord& record, const std::filesystem::path& folder,
                std::filesystem::path& file, std::string& reason) {
    namespace fs = std::filesystem;
    if (folder.empty()) {
        reason = "no folder for saved settings (neither XDG_STATE_HOME nor HOME is set)";
        return false;
    }
    std::error_code error;
    // An existing folder is accepted, and its permissions are still replaced with owner-only
    // access.
    fs::create_directories(folder, error);
    if (!error) {
        // Saved records hold password digests, which log in as the passwords do.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    }
    if (error) {
        reason = "cannot make the folder '" + folder.string() + "': " + error.message();
        return false;
    }
    const ConfigKey& macKey = *FindConfigKey("MACAddress");
    const std::string mac = FormatConfigValue(record, macKey);
    // Takes the first unused number, so an earlier save is never overwritten: with MAC-1.ini and
    // MAC-2.ini present, MAC-3.ini is written.
    for (int n = 1;; ++n) {
        file = folder / (mac + "-" + std::to_string(n) + ".ini");
        if (!fs::exists(file, error)) {
            break;
        }
    }
    CIni ini(file.string(), CONFIG_FILE_SECTION, 1, folder);
    // The exchange works on a copy, so `record` stays as given for the extra fields written below.
    DeviceConfigRecord written = record;
    bool ok = ExchangeConfigurationKeys(ini, false, written);
    if (ok) {
        // The fields a device configuration file does not hold, so that the
        // record can be told apart and restored whole.
        ini.DeferWrites();
        for (const auto& key : ConfigKeys()) {
            if (!key.Has(IN_FILE) && key.Field != ConfigKeyField{&R::RunTime}) {
                ini.WriteText(key.Name, FormatConfigValue(record, key));
            }
        }
        ini.WriteNumber("HasProxy", record.HasProxy);
        // Every deferred key is written together, into a file created with owner read and write
        // only.
        ok = ini.CommitWrites(0600);
    }
    if (!ok) {
        reason = "cannot write '" + file.string() + "'";
        return false;
    }
    return true;
}

// Failed, and any value not listed, falls through to "failed".
const char* OutcomeName(GuardOutcome outcome) {
    switch (outcome) {
        case GuardOutcome::Confirmed:
            return "confirmed";
        case GuardOutcome::Reverted:
            return "reverted";
        case GuardOutcome::NotReverted:
            return "not reverted";
        case GuardOutcome::Failed:
            break;
    }
    return "failed";
}

GuardedNetworkChange::GuardedNetworkChange(CZelkManager& link, const ConfigChange& change,
                                           uint32_t seconds)
    : GuardedNetworkChange(link, change.Current(), change.Wanted(), seconds) {}

GuardedNetworkChange::GuardedNetworkChange(CZelkManager& link, const DeviceConfigRecord& before,
                                           const DeviceConfigRecord& wanted, uint32_t seconds)
    : link_(link), change_(link), before_(before), wanted_(wanted), seconds_(seconds) {
    // Loads the pair into change_, so Run's Send and Verify work on it.
    change_.Take(before, wanted);
}

bool GuardedNetworkChange::FindAt(const std::string& address, const std::string& password,
                                  uint32_t start, uint32_t windowMs) {
    if (address.empty()) {
        return FindByMac(password, start, windowMs);
    }
    Clock& clock = link_.GetClock();
    CZelkManager::QuietScope quiet(link_);
    // Only an answer from the address itself counts, not one from some other device.
    link_.SetAnswerRule(CZelkManager::AnswerRule::DeviceAddressOnly);
    for (uint32_t left = Left(clock, start, windowMs); left > 0;
         left = Left(clock, start, windowMs)) {
        // Each login may use all the time left in the window as its timeout.
        if (!link_.Connect(address, link_.ManagementPort(), password, left)) {
            // The pause never runs past the window's end.
            if (Left(clock, start, windowMs) > 0) {
                // Refused before anything went out, or refused the password:
                // try once more after a pause rather than spinning.
                clock.Sleep(std::min<uint32_t>(CZelkManager::RECONNECT_PAUSE_MS,
                                               Left(clock, start, windowMs)));
            }
            continue;
        }
        // Whoever answers there must be this appliance.
        if (link_.GetConfiguration() && link_.DeviceConfig.MACAddress == before_.MACAddress) {
            return true;
        }
    }
    return false;
}

bool GuardedNetworkChange::FindByMac(const std::string& password, uint32_t start,
                                     uint32_t windowMs) {
    Clock& clock = link_.GetClock();
    CZelkManager::QuietScope quiet(link_);
    const auto mac = before_.MACAddress;
    for (uint32_t left = Left(clock, start, windowMs); left > 0;
         left = Left(clock, start, windowMs)) {
        // A broadcast login takes the first answer; only the appliance whose
        // record carries the MAC address counts.
        link_.SetAnswerRule(CZelkManager::AnswerRule::AnyOnBroadcast);
        // Each broadcast login is capped at LOGIN_TIMEOUT_MS, so several tries fit in one window.
        const uint32_t slice = std::min(left, CZelkManager::LOGIN_TIMEOUT_MS);
        if (!link_.Connect(BROADCAST_ADDRESS, link_.ManagementPort(), password, slice)) {
            continue;
        }
        if (!link_.GetConfiguration() || link_.DeviceConfig.MACAddress != mac) {
            continue;
        }
        // From here on the link names that one appliance.
        const std::string found = link_.DeviceAddress();
        link_.SetAnswerRule(CZelkManager::AnswerRule::DeviceAddressOnly);
        // This direct login gets a full LOGIN_TIMEOUT_MS even when the window is nearly over.
        if (link_.Connect(found, link_.ManagementPort(), password,
                          CZelkManager::LOGIN_TIMEOUT_MS)) {
            return true;
        }
    }
    return false;
}

bool GuardedNetworkChange::Restore(const DeviceConfigRecord& record, const std::string& password,
                                   std::string& backAt) {
    if (!link_.GetConfiguration()) {
        return false;
    }
    // Kept so that KeysNotTaken can tell which of the restored keys the appliance did not take.
    const DeviceConfigRecord changed = link_.DeviceConfig;
    {
        CZelkManager::QuietScope quiet(link_);
        link_.DeviceConfig = record;
        if (!link_.SetConfiguration(false)) {
            return false;
        }
    }
    DeviceSession session(link_, true, SessionUse::Changing);
    session.RequestRestart();
    Clock& clock = link_.GetClock();
    // The window starts before the pause, so RECONNECT_PAUSE_MS counts against RESTART_WAIT_MS.
    const uint32_t start = clock.Tick();
    clock.Sleep(CZelkManager::RECONNECT_PAUSE_MS);
    // An empty address (as Run's DHCP wording shows) sends FindAt to a search by MAC address.
    const std::string address = AddressAfterRestart(record);
    if (!FindAt(address, password, start, DeviceSession::RESTART_WAIT_MS)) {
        return false;
    }
    // Verified: it answers where its old record says, with that record.
    if (!KeysNotTaken(changed, record, link_.DeviceConfig).empty() ||
        ChangesNetworkAddress(record, link_.DeviceConfig)) {
        return false;
    }
    backAt = link_.DeviceAddress();
    return true;
}

GuardResult GuardedNetworkChange::Run(const std::filesystem::path& savedFolder) {
    GuardResult result;
    result.Seconds = seconds_;
    const DeviceConfigRecord& before = before_;
    const DeviceConfigRecord& wanted = wanted_;
    result.OldAddress = link_.DeviceAddress();
    // Taken before the change, while this password is the one logged in.
    const std::string oldPassword = link_.LoginPassword();
    // A new device password logs in from the restart on; a digest logs in as
    // the password does.
    const std::string newPassword =
        wanted.Password != before.Password ? wanted.Password : oldPassword;

    std::string reason;
    // Saving first means every sent change has a file to restore from.
    if (!SaveRecord(before, savedFolder, result.SavedFile, reason)) {
        result.Failure = {ConfigFailure::NotSent,
                          "Nothing sent: the current settings could not be saved: " + reason};
        result.Report = result.Failure.Reason;
        return result;
    }
    // A failed send or verify leaves Outcome at Failed, with nothing restarted.
    if (ConfigResult sent = change_.Send(); !sent.Ok()) {
        result.Failure = sent;
        result.Report = sent.Reason;
        return result;
    }
    if (ConfigResult verified = change_.Verify(); !verified.Ok()) {
        result.Failure = verified;
        result.Report = verified.Reason;
        return result;
    }

    // As the window's Apply: restart, then look for it where it now is.
    Clock& clock = link_.GetClock();
    {
        DeviceSession session(link_, true, SessionUse::Changing);
        session.RequestRestart();
    }
    // The pause below counts against seconds_.
    const uint32_t start = clock.Tick();
    const uint32_t windowMs = seconds_ * 1000;
    clock.Sleep(CZelkManager::RECONNECT_PAUSE_MS);
    const std::string newAddress = AddressAfterRestart(wanted);
    result.NewAddress = newAddress;
    if (FindAt(newAddress, newPassword, start, windowMs)) {
        result.Outcome = GuardOutcome::Confirmed;
        // With DHCP this is the only place the real address is learned.
        result.NewAddress = link_.DeviceAddress();
        result.Report = "confirmed at " + result.NewAddress;
        return result;
    }

    const std::string notAt = newAddress.empty() ? "the address DHCP gives it" : newAddress;
    const std::string noAnswer =
        "no answer at " + notAt + " within " + std::to_string(seconds_) + " s";
    // Not at its new address: at the old one (its new subnet may not be
    // reached from here), or anywhere a broadcast reaches?
    bool found = false;
    // The new password goes first, because a restarted appliance holds the wanted record. Each
    // pass gives the old address 10 s and then broadcast 10 s. When the password did not change,
    // the first pass already uses the old one and the check below ends the loop.
    for (const std::string& password : {newPassword, oldPassword}) {
        const uint32_t searchStart = clock.Tick();
        if (FindAt(result.OldAddress, password, searchStart, OLD_ADDRESS_SEARCH_MS) ||
            FindByMac(password, clock.Tick(), BROADCAST_SEARCH_MS)) {
            found = true;
            break;
        }
        if (password == oldPassword) {
            break;
        }
    }
    // Restore logs in with the old password, because the record it restores holds it.
    if (found && Restore(before, oldPassword, result.BackAt)) {
        result.Outcome = GuardOutcome::Reverted;
        result.Report = "reverted: " + noAnswer + "; back at " + result.BackAt;
        return result;
    }

    // Both not found and found but not restored end here, and the report tells them apart.
    result.Outcome = GuardOutcome::NotReverted;
    const std::string file = result.SavedFile.string();
    result.Report =
        found ? "not reverted: " + noAnswer +
                    "; the appliance did not answer with its old settings after they were "
                    "restored; saved settings in " +
                    file
              : "not reverted: the appliance answers nowhere; saved settings in " + file;
    result.RecoverySteps = {
        "Look for the appliance on its new network (" + notAt + ") or with: ostrel discover",
        "Give it its saved settings: ostrel config apply ADDRESS " + file +
            ", then: ostrel restart ADDRESS",
        "If it cannot be reached at all, return it to its factory settings (Device recovery in "
        "ostrel-config) and apply the saved settings as above",
    };
    return result;
}

}  // namespace ostrel::app
