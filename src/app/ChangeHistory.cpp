/*
 * Keeps a per-user history of appliance changes as one JSON object per line. NewHistoryEntry
 * stamps the time, operator and host, and ChangeHistory::Append makes the folder owner-only and
 * appends the entry to a 0600 file. Read parses each non-empty line back, passing over damaged
 * ones with a warning. Writing and reading both walk the same MEMBERS table, so a field added
 * there is written and read alike. FilterHistory and ApplianceHistory then choose entries by
 * address, MAC digits or time.
 */
#include "app/ChangeHistory.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/LocalIdentity.h"
#include "platform/OutputFile.h"
#include "platform/RegularFile.h"

namespace ostrel::app {

namespace {

using Json = nlohmann::ordered_json;

// The members of a line, in the order they are written.
struct Member {
    const char* name;
    std::string HistoryEntry::*field;
};
// The order here is the key order in every written line, since ordered_json keeps insertion order.
constexpr Member MEMBERS[] = {
    {"time", &HistoryEntry::Time},
    {"operator", &HistoryEntry::Operator},
    {"host", &HistoryEntry::Host},
    {"appliance", &HistoryEntry::Appliance},
    {"mac", &HistoryEntry::Mac},
    {"serial", &HistoryEntry::Serial},
    {"command", &HistoryEntry::Command},
    {"file", &HistoryEntry::File},
    {"sha256", &HistoryEntry::FileSha256},
    {"key", &HistoryEntry::Key},
    {"versionBefore", &HistoryEntry::VersionBefore},
    {"versionAfter", &HistoryEntry::VersionAfter},
    {"outcome", &HistoryEntry::Outcome},
    {"reason", &HistoryEntry::Reason},
};

// A line is damaged unless it is an object whose time and command are
// strings; other members that are missing or not strings read as empty.
bool EntryFromLine(const std::string& line, HistoryEntry& entry) {
    // With exceptions off, text that is not JSON gives a discarded value rather than throwing, and
    // the object test below rejects it.
    const Json value = Json::parse(line, nullptr, false);
    if (!value.is_object()) {
        return false;
    }
    for (const auto& member : MEMBERS) {
        const auto found = value.find(member.name);
        if (found != value.end() && found->is_string()) {
            // Fields are filled even on a line that turns out damaged; Read then drops the whole
            // entry.
            entry.*member.field = found->get<std::string>();
        }
    }
    const auto time = value.find("time");
    const auto command = value.find("command");
    return time != value.end() && time->is_string() && command != value.end() &&
           command->is_string();
}

// The twelve hexadecimal digits of a MAC address in any usual spelling
// (00-1B-7A-01-02-03, 00:1b:7a:01:02:03, 001b.7a01.0203), or "".
std::string MacDigits(const std::string& text) {
    std::string digits;
    // Separators are not checked for position: "00:1b:7a:01:02:03" and "001b.7a01.0203" both give
    // "001B7A010203", while a space or any other character gives "" at once.
    for (const char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else if (c != '-' && c != ':' && c != '.') {
            return "";
        }
    }
    // Too few or too many digits also give "", which callers read as "no MAC".
    return digits.size() == 12 ? digits : "";
}

// Makes the folder and its missing parents, owner-only (it tells what was
// done to which appliance).
bool MakeFolder(const std::filesystem::path& folder, std::string& reason) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
        return true;
    }
    const auto parent = folder.parent_path();
    // The recursion ends at the root, whose parent_path is itself, so the parent != folder test
    // keeps it from looping.
    if (!parent.empty() && parent != folder && !MakeFolder(parent, reason)) {
        return false;
    }
    // EEXIST is accepted so that a folder made by another process after the is_directory check
    // does not fail the write.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        reason = "cannot make the folder " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

HistoryEntry NewHistoryEntry(const std::string& command, const std::string& appliance) {
    HistoryEntry entry;
    // FilterHistory later reads this back with ParseDayOrRfc3339.
    entry.Time = Rfc3339Utc(std::chrono::system_clock::now());
    entry.Operator = OperatorName();
    entry.Host = HostName();
    entry.Command = command;
    entry.Appliance = appliance;
    return entry;
}

std::filesystem::path HistoryPath(const VariableReader& variable) {
    std::filesystem::path state;
    const auto xdg = variable("XDG_STATE_HOME");
    const auto home = variable("HOME");
    // XDG_STATE_HOME counts only when it is absolute; otherwise HOME=/home/op gives
    // /home/op/.local/state/ostrel/history.jsonl.
    if (xdg && !xdg->empty() && xdg->front() == '/') {
        state = *xdg;
    } else if (home && !home->empty()) {
        state = std::filesystem::path(*home) / ".local" / "state";
    } else {
        // An empty path means no place: Append reports it, and Read returns an empty history.
        return {};
    }
    return state / "ostrel" / "history.jsonl";
}

std::filesystem::path DefaultHistoryPath() {
    return HistoryPath([](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
}

bool ChangeHistory::Append(const HistoryEntry& entry, std::string& error) const {
    if (path_.empty()) {
        error = "the history has no place: neither XDG_STATE_HOME nor HOME is set";
        return false;
    }
    std::string reason;
    // The folder comes first so that the first write on a fresh account succeeds.
    if (!MakeFolder(path_.parent_path(), reason)) {
        error = "cannot write the history " + path_.string() + ": " + reason;
        return false;
    }
    Json line = Json::object();
    for (const auto& member : MEMBERS) {
        line[member.name] = entry.*member.field;
    }
    OutputFile file;
    if (!file.Open(path_.string(), OutputFile::Start::AtEnd, 0600, reason)) {
        error = "cannot write the history " + path_.string() + ": " + reason;
        return false;
    }
    // Texts reach here as UTF-8; a stray byte becomes U+FFFD rather than an exception.
    if (!file.AppendLine(line.dump(-1, ' ', false, Json::error_handler_t::replace))) {
        error = "cannot write the history " + path_.string() + ": " + file.LastError();
        return false;
    }
    return true;
}

std::string RecordChange(const std::filesystem::path& path, const HistoryEntry& entry) {
    std::string error;
    // "" means the entry was recorded; otherwise the text is the reason, which a caller can log as
    // a warning before going on.
    if (ChangeHistory(path).Append(entry, error)) {
        return "";
    }
    return error;
}

ChangeHistory::Reading ChangeHistory::Read() const {
    Reading reading;
    if (path_.empty()) {
        return reading;
    }
    std::string bytes;
    std::string reason;
    switch (ReadRegularFile(path_, bytes, reason)) {
        case FileOpenResult::Ok:
            break;
        // A missing file is an empty history, not an error; other failures set Error and return no
        // entries.
        case FileOpenResult::Missing:
            return reading;
        default:
            reading.Error = "cannot read the history " + path_.string() + ": " + reason;
            return reading;
    }
    std::istringstream lines(bytes);
    std::string line;
    // Blank lines still advance the count, so a warning's line number matches the file.
    for (int number = 1; std::getline(lines, line); ++number) {
        if (line.empty()) {
            continue;
        }
        HistoryEntry entry;
        if (EntryFromLine(line, entry)) {
            reading.Entries.push_back(std::move(entry));
        } else {
            reading.Warnings.push_back(path_.filename().string() + " line " +
                                       std::to_string(number) + " is damaged; passed over");
        }
    }
    return reading;
}

std::vector<HistoryEntry> FilterHistory(const std::vector<HistoryEntry>& entries,
                                        const HistoryFilter& filter) {
    // The filter's appliance may be an address or a MAC; mac is non-empty only when it spells a
    // MAC.
    const std::string mac = MacDigits(filter.Appliance);
    std::vector<HistoryEntry> chosen;
    for (const auto& entry : entries) {
        // An entry is kept on an exact address match, or when the filter is a MAC and the entry's
        // MAC digits equal it, so "00-1b-7a-01-02-03" matches an entry recorded as
        // "001b.7a01.0203".
        if (!filter.Appliance.empty() && entry.Appliance != filter.Appliance &&
            (mac.empty() || MacDigits(entry.Mac) != mac)) {
            continue;
        }
        if (filter.Since) {
            const auto when = ParseDayOrRfc3339(entry.Time);
            // With Since set, an entry whose time cannot be parsed is left out.
            if (!when || *when < *filter.Since) {
                continue;
            }
        }
        chosen.push_back(entry);
    }
    return chosen;
}

std::vector<HistoryEntry> ApplianceHistory(const std::vector<HistoryEntry>& entries,
                                           const std::string& address, const std::string& mac) {
    const std::string digits = MacDigits(mac);
    std::vector<HistoryEntry> chosen;
    for (const auto& entry : entries) {
        const std::string entryDigits = MacDigits(entry.Mac);
        const bool sameMac = !digits.empty() && entryDigits == digits;
        const bool sameAddress = !address.empty() && entry.Appliance == address &&
                                 (digits.empty() || entryDigits.empty());
        if (sameMac || sameAddress) {
            chosen.push_back(entry);
        }
    }
    return chosen;
}

}  // namespace ostrel::app
