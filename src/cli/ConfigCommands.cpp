// config get, config set and config apply: read the record first, change
// only what differs. The change itself (checks, difference, send) is the
// application layer's ConfigChange; this file parses, prints and maps its
// results to exit statuses.
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/ChangeRecord.h"
#include "app/ConfigChange.h"
#include "app/GuardedNetworkChange.h"
#include "app/ResultCodeOf.h"
#include "cli/CliContext.h"
#include "cli/ConfigKeys.h"
#include "config/ConfigFields.h"
#include "config/Ini.h"
#include "platform/RegularFile.h"
#include "platform/TextDecoding.h"

namespace ostrel::cli {

namespace {

// Values refused for what was typed or written are usage errors; anything
// the appliance did or holds is a failure.
int FailChange(CliContext& context, const ConfigResult& result,
               const Json& fields = Json::object()) {
    // app::CodeOf decides whether this is a usage error or a failure; this only passes on the
    // result's reason and any fields gathered so far, such as the changed keys.
    return context.Fail(app::CodeOf(result), result.Reason, fields);
}

// Logs in and reads the record. On failure the result is finished.
bool ReadRecord(CliContext& context, CZelkManager& link, ConfigChange& change, int& exitStatus) {
    std::string error;
    // A failed login exits with the context's LoginCode rather than a code taken from a
    // ConfigResult, and the record is never read.
    if (!context.LogIn(link, error)) {
        exitStatus = context.Fail(context.LoginCode, error);
        return false;
    }
    // The read fills the change's current record, which Assign, TakeFile and Differences later
    // compare against. All three commands here read before they change anything.
    if (const ConfigResult read = context.Session(link).ReadConfiguration(change); !read.Ok()) {
        exitStatus = FailChange(context, read);
        return false;
    }
    return true;
}

// The change's line in the history, once something was sent; a history that
// cannot be written is a warning, never a failure of the change.
template <typename Result>
void RecordInHistory(CliContext& context, const ConfigChange& change, const Result& result,
                     const app::ConfigSource& source) {
    // The entry holds the command, the address, the record before and the wanted record after, the
    // result, and where the values came from; config set passes an empty source.
    const std::string warning = app::RecordChange(
        context.HistoryPath(),
        app::ConfigHistoryEntry(context.Options.Command, context.Address, change.Current(),
                                change.Wanted(), result, source));
    if (!warning.empty()) {
        context.Output.Note("warning: " + warning);
    }
}

// --confirm-within SECONDS, when given: false with the usage error finished.
bool TakeConfirmSeconds(CliContext& context, std::optional<uint32_t>& seconds, int& exitStatus) {
    // When the option is absent, seconds stays empty and the change is sent plainly later. Only a
    // value that is given but does not parse fails.
    if (!context.Options.Has("confirm-within")) {
        return true;
    }
    uint32_t value = 0;
    std::string reason;
    // ParseConfirmSeconds decides which values are accepted; its reason becomes the text of the
    // usage error.
    if (!app::ParseConfirmSeconds(context.Options.Value("confirm-within"), value, reason)) {
        exitStatus = context.Fail(app::ResultCode::Usage, reason);
        return false;
    }
    seconds = value;
    return true;
}

// Sends the change, restarts the appliance and keeps the change only when
// the appliance answers at its new address (GuardedNetworkChange).
int SendGuarded(CliContext& context, CZelkManager& link, ConfigChange& change, uint32_t seconds,
                Json fields, const app::ConfigSource& source) {
    // The saved-settings folder is found through an environment lookup. When the environment has
    // no lookup function, every variable reads as unset.
    const auto folder = app::SavedSettingsFolder([&](const std::string& name) {
        return context.Environment.GetVariable ? context.Environment.GetVariable(name)
                                               : std::optional<std::string>();
    });
    app::GuardedNetworkChange guarded(link, change, seconds);
    // Run returns an outcome for every case, and the history line is written before any exit
    // status is chosen, so failed guarded changes are recorded too.
    const app::GuardResult result = guarded.Run(folder);
    RecordInHistory(context, change, result, source);
    // A failed run still reports the saved file when one was written, so the settings from before
    // the change can be found.
    if (result.Outcome == app::GuardOutcome::Failed) {
        if (!result.SavedFile.empty()) {
            fields["savedFile"] = result.SavedFile.string();
        }
        return FailChange(context, result.Failure, fields);
    }
    // Past a failure, every outcome reports both addresses and the saved file. Only an Ok result
    // finishes with EXIT_DONE; any other outcome lists its recovery steps as notes and in the
    // fields, then fails with CodeOf(result).
    fields["outcome"] = app::OutcomeName(result.Outcome);
    fields["oldAddress"] = result.OldAddress;
    fields["newAddress"] = result.NewAddress;
    if (!result.BackAt.empty()) {
        fields["backAt"] = result.BackAt;
    }
    fields["savedFile"] = result.SavedFile.string();
    if (result.Ok()) {
        context.Output.Text(result.Report);
        return context.Finish(EXIT_DONE, fields);
    }
    if (!result.RecoverySteps.empty()) {
        Json steps = Json::array();
        for (const auto& step : result.RecoverySteps) {
            context.Output.Note(step);
            steps.push_back(step);
        }
        fields["recovery"] = steps;
    }
    return context.Fail(app::CodeOf(result), result.Report, fields);
}

// Shows the difference and, unless it is empty or a dry run, sends the
// wanted record and reads it back: a key that did not take fails the
// command. With `confirmSeconds` the change goes through SendGuarded.
int SendDifferences(CliContext& context, CZelkManager& link, ConfigChange& change,
                    std::optional<uint32_t> confirmSeconds, const app::ConfigSource& source = {}) {
    // Each difference is printed and sent as an event before anything is decided, so a dry run and
    // a real send show the same list.
    const auto differences = change.Differences();
    const bool dryRun = context.Options.Has("dry-run");
    Json changed = Json::array();
    for (const auto& d : differences) {
        changed.push_back(d.Key);
        context.Output.Text(d.Key + ": " + d.Old + " -> " + d.New);
        context.Output.Event(
            {{"event", "difference"}, {"key", d.Key}, {"old", d.Old}, {"new", d.New}});
    }
    // Example: changing one key gives the fields {changed:[key]}, plus dryRun:true with --dry-run.
    // These fields go into every later exit, whether it succeeds or fails.
    Json fields = {{"changed", changed}};
    if (dryRun) {
        fields["dryRun"] = true;
    }
    // This is checked before the dry run, so an unchanged record exits done as having nothing to
    // change, even with --dry-run.
    if (differences.empty()) {
        context.Output.Text("Nothing to change");
        return context.Finish(EXIT_DONE, fields);
    }
    if (dryRun) {
        context.Output.Text("Dry run: nothing sent");
        return context.Finish(EXIT_DONE, fields);
    }
    // The guarded path saves the settings on its own, so --backup is not looked at when
    // --confirm-within is given.
    if (confirmSeconds) {
        return SendGuarded(context, link, change, *confirmSeconds, fields, source);
    }
    if (context.Options.Has("backup")) {
        // Saved as --confirm-within saves it, before anything is sent.
        std::filesystem::path saved;
        std::string reason;
        // If the save fails, the command stops before Send, so the appliance is untouched and the
        // exit is FileError rather than a change failure.
        if (!app::SaveRecord(change.Current(), context.SavedSettingsFolder(), saved, reason)) {
            return context.Fail(app::ResultCode::FileError,
                                "Nothing sent: the current settings could not be saved: " + reason,
                                fields);
        }
        fields["savedFile"] = saved.string();
        context.Output.Note("Saved the current settings in " + saved.string());
    }
    // A failed send is also written to the history, and the command then fails with the send's own
    // result code.
    if (const ConfigResult sent = change.Send(); !sent.Ok()) {
        RecordInHistory(context, change, sent, source);
        return FailChange(context, sent, fields);
    }
    // The record is never sent again: only its read back is tried again.
    const ConfigResult verified = context.Session(link).VerifyConfiguration(change);
    // The history records the result of the verification, not of the send, so a key that did not
    // take shows there as a failure too.
    RecordInHistory(context, change, verified, source);
    if (!verified.Ok()) {
        return FailChange(context, verified, fields);
    }
    context.Output.Text("Configuration sent");
    return context.Finish(EXIT_DONE, fields);
}

// The file is checked first, so a missing or unreadable file fails as BadFile with the name as
// typed, before CIni opens it. The filesystem error code is thrown away.
bool IsReadableFile(const std::string& path) {
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) {
        return false;
    }
    std::ifstream file(path);
    return file.is_open();
}

// The text of a values file, decoded; "-" reads standard input.
bool ReadValuesText(CliContext& context, const std::string& name, std::string& text,
                    std::string& error) {
    // One limit covers both standard input and files: 1 << 20 is 1048576 bytes.
    constexpr uint64_t MOST_VALUES_BYTES = 1 << 20;
    std::string bytes;
    if (name == "-") {
        // "-" reads the environment's input stream, which may be absent; in that case the command
        // fails instead of reading.
        if (context.Environment.In == nullptr) {
            error = "standard input cannot be read";
            return false;
        }
        char chunk[4096];
        // The size is checked before each read, so at most one 4096-byte chunk is read past the
        // limit. Example: exactly 1048576 bytes reads to the end and is accepted, while 1048577
        // bytes ends with a one-byte chunk and is refused.
        while (bytes.size() <= MOST_VALUES_BYTES &&
               context.Environment.In->read(chunk, sizeof chunk).gcount() > 0) {
            // gcount is read again after the read to get the number of bytes in this chunk; the
            // chunk is short only at the end of the input.
            bytes.append(chunk, static_cast<size_t>(context.Environment.In->gcount()));
        }
        if (bytes.size() > MOST_VALUES_BYTES) {
            error = "standard input holds more than 1 MiB: it is not a values file";
            return false;
        }
    } else {
        std::string reason;
        if (ReadRegularFile(name, bytes, reason, MOST_VALUES_BYTES) != FileOpenResult::Ok) {
            error = "cannot read the values file '" + name + "': " + reason;
            return false;
        }
    }
    FileText decoded;
    // Decoding errors are labelled "standard input" for "-" and with the path otherwise.
    if (!DecodeFileText(bytes, name == "-" ? "standard input" : name, decoded, error)) {
        return false;
    }
    text = std::move(decoded.Text);
    return true;
}

}  // namespace

int CommandConfigGet(CliContext& context) {
    int status = EXIT_DONE;
    if (!context.TakeAddress(status)) {
        return status;
    }
    auto link = context.MakeLink();
    ConfigChange change(*link);
    if (!ReadRecord(context, *link, change, status)) {
        return status;
    }
    const DeviceConfigRecord& record = change.Current();
    const bool showSecrets = context.Options.Has("show-secrets");
    Json config = Json::object();
    // Only keys marked SHOWN are printed and put into the JSON, and the same showSecrets flag
    // controls both the text and the JSON value.
    for (const auto& key : ConfigKeys()) {
        if (!key.Has(SHOWN)) {
            continue;
        }
        context.Output.Text(std::string(key.Name) + " = " +
                            ShownConfigValue(record, key, showSecrets));
        config[key.Name] = ConfigValueJson(record, key, showSecrets);
    }
    Json fields = Json::object();
    if (context.Options.Has("ini")) {
        // The path is made absolute so that the parent folder given to CIni is never empty.
        // Example: for a bare "settings.ini", parent_path of the relative name would be empty.
        const std::filesystem::path path = std::filesystem::absolute(context.Options.Value("ini"));
        CIni ini(path.string(), CONFIG_FILE_SECTION, 1, path.parent_path());
        // The exchange works on a copy, so the record that was read stays exactly as it was read.
        DeviceConfigRecord written = record;
        if (!ExchangeConfigurationKeys(ini, false, written)) {
            return context.Fail(app::ResultCode::FileError, "cannot write '" + path.string() + "'");
        }
        context.Output.Note("Wrote " + path.string());
        fields["ini"] = path.string();
    }
    fields["config"] = config;
    return context.Finish(EXIT_DONE, fields);
}

int CommandConfigSet(CliContext& context) {
    int status = EXIT_DONE;
    if (!context.TakeAddress(status)) {
        return status;
    }
    // Every assignment is checked before anything is sent.
    const auto& arguments = context.Options.Arguments;
    // The first argument is skipped; the rest are the KEY=VALUE texts typed on the command line.
    std::vector<std::string> texts(arguments.begin() + 1, arguments.end());
    if (context.Options.Has("values-file")) {
        std::string text;
        std::string error;
        if (!ReadValuesText(context, context.Options.Value("values-file"), text, error)) {
            // A values file that cannot be read, is too large or cannot be decoded fails as
            // BadFile. A file that reads but holds bad content fails through FailChange instead.
            return context.Fail(app::ResultCode::BadFile, error);
        }
        if (const ConfigResult read =
                ReadValuesFile(text, context.Options.Value("values-file"), texts);
            !read.Ok()) {
            return FailChange(context, read);
        }
    }
    // Example: `config set ADDRESS` with no assignments and no --values-file exits as a usage
    // error before any login.
    if (texts.empty()) {
        return context.Fail(app::ResultCode::Usage,
                            "config set needs KEY=VALUE or --values-file FILE");
    }
    std::vector<ConfigAssignment> assignments;
    // Every text is parsed before login, so one bad assignment stops the command with nothing
    // sent.
    if (const ConfigResult parsed = ParseAssignments(texts, assignments); !parsed.Ok()) {
        return FailChange(context, parsed);
    }
    std::optional<uint32_t> confirmSeconds;
    if (!TakeConfirmSeconds(context, confirmSeconds, status)) {
        return status;
    }
    // --confirm-within is refused as a usage error when no parsed assignment names the network
    // address. This check also runs before any login.
    if (confirmSeconds && !app::NamesNetworkAddress(assignments)) {
        return context.Fail(app::ResultCode::Usage, app::NotANetworkChangeText());
    }

    auto link = context.MakeLink();
    ConfigChange change(*link);
    if (!ReadRecord(context, *link, change, status)) {
        return status;
    }
    // Assign checks the values against the record that was read; a refusal exits before any
    // difference is shown.
    if (const ConfigResult assigned = change.Assign(assignments); !assigned.Ok()) {
        return FailChange(context, assigned);
    }
    return SendDifferences(context, *link, change, confirmSeconds);
}

int CommandConfigApply(CliContext& context) {
    int status = EXIT_DONE;
    if (!context.TakeAddress(status)) {
        return status;
    }
    // The path is absolute so that both the history source and CIni's parent folder are
    // independent of the working folder.
    const std::filesystem::path path = std::filesystem::absolute(context.Options.Arguments[1]);
    if (!IsReadableFile(path.string())) {
        return context.Fail(app::ResultCode::BadFile,
                            "cannot read '" + context.Options.Arguments[1] + "'");
    }
    // The file as it is applied, for the history.
    const app::ConfigSource source = app::SourceOf(path);
    CIni ini(path.string(), CONFIG_FILE_SECTION, 1, path.parent_path());
    // HoldsDeviceConfiguration is computed first, but the text check is tested first. A file that
    // is not text therefore reports that, not an empty TargetDNSName.
    const bool holdsConfiguration = HoldsDeviceConfiguration(ini);
    if (!ini.NotTextReason().empty()) {
        return context.Fail(app::ResultCode::BadFile, ini.NotTextReason());
    }
    if (!holdsConfiguration) {
        return context.Fail(app::ResultCode::BadFile,
                            "'" + context.Options.Arguments[1] +
                                "' holds no device configuration (its TargetDNSName "
                                "is empty); write one with config get --ini");
    }
    // The confirm seconds are parsed before login, so a bad value exits without contacting the
    // appliance.
    std::optional<uint32_t> confirmSeconds;
    if (!TakeConfirmSeconds(context, confirmSeconds, status)) {
        return status;
    }

    auto link = context.MakeLink();
    ConfigChange change(*link);
    if (!ReadRecord(context, *link, change, status)) {
        return status;
    }
    const bool dryRun = context.Options.Has("dry-run");
    // The outside-lists policy must be set before TakeFile reads the file.
    change.SetOutsideLists(context.Options.Has("allow-outside-lists") ? OutsideLists::Allow
                                                                      : OutsideLists::Refuse);
    if (const ConfigResult taken = change.TakeFile(ini, true, !dryRun); !taken.Ok()) {
        return FailChange(context, taken);
    }
    if (!change.PendingList().empty()) {
        // A dry run gives no value out of the list.
        context.Output.Note("UniqueName: the next value of " + change.PendingList());
    }
    // Unlike config set, this check compares the current and wanted records, because the file's
    // values are only known after TakeFile.
    if (confirmSeconds && !app::ChangesNetworkAddress(change.Current(), change.Wanted())) {
        return context.Fail(app::ResultCode::Usage, app::NotANetworkChangeText());
    }
    return SendDifferences(context, *link, change, confirmSeconds, source);
}

}  // namespace ostrel::cli
