// history: the changes this user made to appliances, from the history file.
#include "app/ChangeHistory.h"
#include "cli/CliContext.h"

namespace ostrel::cli {

namespace {

// Every key is written even when its field is empty, so consumers see the same shape for each
// entry.
Json EntryJson(const app::HistoryEntry& entry) {
    return Json{{"time", entry.Time},
                {"operator", entry.Operator},
                {"host", entry.Host},
                {"appliance", entry.Appliance},
                {"mac", entry.Mac},
                {"serial", entry.Serial},
                {"command", entry.Command},
                {"file", entry.File},
                {"sha256", entry.FileSha256},
                {"key", entry.Key},
                {"versionBefore", entry.VersionBefore},
                {"versionAfter", entry.VersionAfter},
                {"outcome", entry.Outcome},
                {"reason", entry.Reason}};
}

// "2026-12-13T17:05:09Z 192.168.1.50 (00-1B-7A-01-02-03) upgrade complete:
// V5.2.0.17 -> V5.2.0.30 from /fw/v5_2/app.bfu; signed by 1a2b…; by ann@desk"
std::string EntryText(const app::HistoryEntry& entry) {
    // Optional parts are appended only when non-empty, in a fixed order: MAC, reason, versions,
    // file, key, then operator.
    std::string text = entry.Time + " " + entry.Appliance;
    if (!entry.Mac.empty()) {
        text += " (" + entry.Mac + ")";
    }
    text += " " + entry.Command + " " + entry.Outcome;
    if (!entry.Reason.empty()) {
        text += ": " + entry.Reason;
    }
    if (!entry.VersionBefore.empty() || !entry.VersionAfter.empty()) {
        text += "; " + (entry.VersionBefore.empty() ? "?" : entry.VersionBefore) + " -> " +
                (entry.VersionAfter.empty() ? "?" : entry.VersionAfter);
    }
    if (!entry.File.empty()) {
        text += "; from " + entry.File;
    }
    if (!entry.Key.empty()) {
        text += "; " + entry.Key;
    }
    // Without a host, the entry ends with the operator name alone.
    text += "; by " + entry.Operator + (entry.Host.empty() ? "" : "@" + entry.Host);
    return text;
}

}  // namespace

int CommandHistory(CliContext& context) {
    app::HistoryFilter filter;
    // The appliance filter is taken from the option's value, whether or not the option was given.
    filter.Appliance = context.Options.Value("appliance");
    if (context.Options.Has("since")) {
        // An unparsable --since fails the command before the history file is read.
        filter.Since = ParseDayOrRfc3339(context.Options.Value("since"));
        if (!filter.Since) {
            return context.Fail(app::ResultCode::Usage,
                                "--since needs a day (2026-12-13) or an RFC 3339 time "
                                "(2026-12-13T17:05:00Z)");
        }
    }
    const app::ChangeHistory history(context.HistoryPath());
    // A read error is fatal, while warnings are only noted and the readable entries are still
    // listed.
    const auto reading = history.Read();
    if (!reading.Error.empty()) {
        return context.Fail(app::ResultCode::FileError, reading.Error);
    }
    for (const auto& warning : reading.Warnings) {
        context.Output.Note("warning: " + warning);
    }
    Json entries = Json::array();
    // Matching entries are printed and added to the JSON in the same order.
    for (const auto& entry : app::FilterHistory(reading.Entries, filter)) {
        context.Output.Text(EntryText(entry));
        entries.push_back(EntryJson(entry));
    }
    // The JSON names the history file that was read, even when no entry matched.
    return context.Finish(EXIT_DONE, {{"history", history.Path().string()}, {"entries", entries}});
}

}  // namespace ostrel::cli
