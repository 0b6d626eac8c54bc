/*
 * Keeps a JSON-lines journal of a batch run so an interrupted batch can be resumed. Open refuses a
 * journal that is the script or the batch log, hashes the script, and reads any existing journal
 * with ReadJournalText. It refuses a journal bound to another script or to changed script bytes,
 * and when resuming records each earlier unit's outcome in earlier_, rechecking firmware digests.
 * Begin, Start, Done and Halt each build one event and go through Append. Append writes under
 * mutex_ and keeps the first write failure, after which every append returns false. In a dry run
 * nothing is opened for writing and appends return true without writing.
 */
#include "app/BatchJournal.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "app/BatchGuard.h"
#include "app/BatchRun.h"
#include "app/Sha256.h"
#include "platform/RegularFile.h"

namespace ostrel::app {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* USE_A_NEW_JOURNAL = "; use a new journal";

// Never throws on text: a byte that is not UTF-8 becomes U+FFFD.
std::string LineText(const Json& event) {
    // Indent -1 dumps the event on one line, which the line-by-line reading in ReadJournalText
    // depends on.
    return event.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A member that is a string, or "" (a hand-edited or foreign line may hold
// anything under any name).
std::string StringMember(const Json& event, const char* name) {
    const auto found = event.find(name);
    return found != event.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The script line number of an event: an integer from 1 up that fits an int
// (a larger one must not wrap onto a real line), or 0.
int LineMember(const Json& event) {
    const auto found = event.find("line");
    if (found == event.end()) {
        return 0;
    }
    if (found->is_number_unsigned()) {
        const auto line = found->get<uint64_t>();
        return line >= 1 && line <= static_cast<uint64_t>(std::numeric_limits<int>::max())
                   ? static_cast<int>(line)
                   : 0;
    }
    if (found->is_number_integer()) {
        const auto line = found->get<int64_t>();
        // Zero and negative numbers give 0 like a missing member.
        return line >= 1 && line <= std::numeric_limits<int>::max() ? static_cast<int>(line) : 0;
    }
    return 0;
}

// Whether two names are one file: the same file (device and inode) when
// both exist, else the same path once links and dots are resolved.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code failed;
    // equivalent needs both paths to exist, hence the fallback to resolved paths below.
    if (std::filesystem::exists(a, failed) && std::filesystem::exists(b, failed)) {
        const bool same = std::filesystem::equivalent(a, b, failed);
        return !failed && same;
    }
    std::error_code failedA;
    std::error_code failedB;
    // weakly_canonical resolves only the part that exists, so "./j.log" and "j.log" match even
    // before the journal is created.
    const auto resolvedA = std::filesystem::weakly_canonical(std::filesystem::absolute(a), failedA);
    const auto resolvedB = std::filesystem::weakly_canonical(std::filesystem::absolute(b), failedB);
    return !failedA && !failedB && resolvedA == resolvedB;
}

// The path a journal records for its script: absolute, links resolved.
std::string RecordedPath(const std::string& path) {
    // Falls back to the plain absolute path when resolving fails, and to the given text when even
    // that fails; Open compares this form with the journal's "script" member.
    std::error_code failed;
    const auto absolute = std::filesystem::absolute(path, failed);
    if (failed) {
        return path;
    }
    const auto resolved = std::filesystem::weakly_canonical(absolute, failed);
    return (failed ? absolute : resolved).string();
}

// What the unit's record said once it logged in ("" when it could not be read).
void AddAppliance(Json& event, const BatchUnit& unit) {
    // mac and serial are written only for a unit that was reached.
    if (unit.Reached) {
        event["mac"] = unit.Mac;
        event["serial"] = unit.Serial;
    }
}

void AddFirmware(Json& event, const BatchUnit& unit) {
    if (unit.Plan.File.empty()) {
        return;
    }
    event["firmware"] = unit.Plan.File;
    if (!unit.Plan.FileSha256.empty()) {
        event["firmwareSha256"] = unit.Plan.FileSha256;
    }
    if (!unit.Plan.FileVersion.empty()) {
        event["firmwareVersion"] = unit.Plan.FileVersion;
    }
}

}  // namespace

JournalText ReadJournalText(const std::string& bytes) {
    JournalText text;
    if (bytes.empty()) {
        return text;
    }
    // A last byte other than a newline means the final line was cut short.
    text.Cut = bytes.back() != '\n';
    // The last "done" line of each unit decides.
    std::map<std::pair<int, std::string>, JournalDoneUnit> finished;
    std::vector<std::pair<int, std::string>> order;
    // The last result of each unit that has one, in order of first "done".
    std::map<std::pair<int, std::string>, std::string> last;
    std::vector<std::pair<int, std::string>> ended;
    bool first = true;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        const std::string line = bytes.substr(start, end - start);
        start = end + 1;
        // With exceptions off a malformed line yields a non-object, so its kind is "" and it is
        // skipped.
        const Json event = Json::parse(line, nullptr, false);
        const bool isObject = event.is_object();
        const std::string kind = isObject ? StringMember(event, "event") : std::string();
        if (first) {
            first = false;
            // The first line alone sets the binding; a batch line without scriptSha256 marks an
            // older journal.
            if (kind != "batch") {
                text.Kind = JournalText::Binding::Foreign;
            } else {
                text.ScriptPath = StringMember(event, "script");
                text.ScriptSha256 = StringMember(event, "scriptSha256");
                text.Kind = text.ScriptSha256.empty() ? JournalText::Binding::Older
                                                      : JournalText::Binding::Bound;
            }
        }
        if (kind != "done") {
            continue;
        }
        const int number = LineMember(event);
        const std::string address = StringMember(event, "address");
        // A done line without a usable line number or address is ignored.
        if (number == 0 || address.empty()) {
            continue;
        }
        const std::pair<int, std::string> key{number, address};
        const std::string result = StringMember(event, "result");
        if (last.count(key) == 0) {
            ended.push_back(key);
        }
        // Later done lines overwrite earlier ones, so a unit retried after a failure is judged by
        // its latest result.
        last[key] = result;
        // Any result other than success or skipped removes the unit from finished: success then
        // failed leaves it out of Done and lists it in Failed.
        if (result != "success" && result != "skipped") {
            finished.erase(key);
            continue;
        }
        if (finished.count(key) == 0) {
            order.push_back(key);
        }
        finished[key] = {number, address, StringMember(event, "firmware"),
                         StringMember(event, "firmwareSha256")};
    }
    for (const auto& key : order) {
        const auto found = finished.find(key);
        // Keys erased from finished after a later failure are left out here.
        if (found != finished.end()) {
            text.Done.push_back(found->second);
        }
    }
    for (const auto& key : ended) {
        if (last[key] == "failed") {
            text.Failed.push_back(key);
        }
    }
    return text;
}

bool BatchJournal::Open(const std::string& path, const std::string& scriptPath,
                        const std::filesystem::path& batchFolder, bool resume, bool dryRun,
                        std::string& error) {
    const std::string named = "the journal '" + path + "'";
    // Journal lines appended into the script would change the script the journal is bound to.
    if (SameFile(path, scriptPath)) {
        error = named + " is the batch script itself; name another file";
        return false;
    }
    if (SameFile(path, batchFolder / BATCH_LOG_FILE_NAME)) {
        error = named + " is the batch's " + BATCH_LOG_FILE_NAME + "; name another file";
        return false;
    }
    std::string reason;
    std::string scriptBytes;
    if (ReadRegularFile(scriptPath, scriptBytes, reason) != FileOpenResult::Ok) {
        error = "cannot read '" + scriptPath + "': " + reason;
        return false;
    }
    path_ = path;
    scriptPath_ = RecordedPath(scriptPath);
    // The digest of the script as read now; a journal bound to other bytes is refused below.
    scriptSha256_ = Sha256Hex(scriptBytes);

    std::error_code failed;
    // symlink_status, unlike status, counts even a dangling link as existing, so it goes to the
    // open below and is not treated as absent.
    const auto status = std::filesystem::symlink_status(path, failed);
    const bool exists = !failed && status.type() != std::filesystem::file_type::not_found;
    if (!exists && resume) {
        error = named + " does not exist; leave out --resume to start a new one";
        return false;
    }
    // Closes any file opened for appending so that a refused journal is not left open.
    auto refuse = [&](const std::string& why) {
        file_.Close();
        error = why;
        return false;
    };
    // A link, pipe or device under the name is refused with the reason the
    // writer gives, before anything is read through it.
    if (exists && !dryRun && !file_.Open(path, OutputFile::Start::AtEnd, 0644, reason)) {
        return refuse("cannot open " + named + ": " + reason);
    }
    std::string bytes;
    if (exists && ReadRegularFile(path, bytes, reason) != FileOpenResult::Ok) {
        return refuse("cannot open " + named + ": " + reason);
    }
    const JournalText text = ReadJournalText(bytes);
    switch (text.Kind) {
        // No bytes: a new or empty journal, taken without a binding.
        case JournalText::Binding::None:
            break;
        case JournalText::Binding::Older:
            return refuse(named + " was written by an older version" + USE_A_NEW_JOURNAL);
        case JournalText::Binding::Foreign:
            return refuse(named + " is not a batch journal" + USE_A_NEW_JOURNAL);
        case JournalText::Binding::Bound:
            // Both sides are in RecordedPath form, so one script named through another relative
            // path still matches.
            if (text.ScriptPath != scriptPath_) {
                return refuse("the journal belongs to " + text.ScriptPath + USE_A_NEW_JOURNAL);
            }
            if (text.ScriptSha256 != scriptSha256_) {
                return refuse("the journal belongs to " + text.ScriptPath +
                              " as it was before it changed" + USE_A_NEW_JOURNAL);
            }
            break;
    }
    if (resume) {
        // Each firmware file is hashed once per Open, however many done units name it.
        std::map<std::string, std::string> digests;  // firmware path -> SHA-256 now
        for (const auto& unit : text.Done) {
            Earlier& state = earlier_[{unit.Line, unit.Address}];
            // A done unit with no recorded firmware or digest counts as not done, so it runs
            // again.
            if (unit.FirmwarePath.empty() || unit.FirmwareSha256.empty()) {
                state = Earlier::NotDone;
                continue;
            }
            auto digest = digests.find(unit.FirmwarePath);
            if (digest == digests.end()) {
                std::string now;
                std::string unread;
                // The reason in unread is not used; any digest other than the recorded one marks
                // the unit FirmwareChanged.
                FileSha256(unit.FirmwarePath, now, unread);
                digest = digests.emplace(unit.FirmwarePath, now).first;
            }
            state =
                digest->second == unit.FirmwareSha256 ? Earlier::Done : Earlier::FirmwareChanged;
        }
        for (const auto& unit : text.Failed) {
            // Units whose latest result was "failed" are marked Failed.
            earlier_[unit] = Earlier::Failed;
        }
    }
    // The journal is still read in a dry run so DoneEarlier reports what a resume would skip.
    if (dryRun) {
        return true;
    }
    // An existing journal was opened above; a new one is created here.
    if (!file_.IsOpen() && !file_.Open(path, OutputFile::Start::AtEnd, 0644, reason)) {
        error = "cannot open " + named + ": " + reason;
        return false;
    }
    // A line cut short by a crash is ended by the next append
    // (OutputFile::AppendLine), so every later line parses.
    writing_ = true;
    return true;
}

bool BatchJournal::Append(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    // After the first write failure nothing more is written and every later append reports false.
    if (!failure_.empty()) {
        return false;
    }
    // Only a dry run leaves writing_ false; its appends succeed without writing.
    if (!writing_) {
        return true;
    }
    if (!file_.AppendLine(line)) {
        failure_ = "cannot write the journal '" + path_ + "': " + file_.LastError();
        return false;
    }
    return true;
}

bool BatchJournal::Begin(int parallel) {
    // ReadJournalText binds only by the journal's first line, so a batch line appended later is
    // only a record.
    return Append(LineText({{"event", "batch"},
                            {"script", scriptPath_},
                            {"scriptSha256", scriptSha256_},
                            {"parallel", parallel}}));
}

bool BatchJournal::Start(const BatchUnit& unit) {
    Json event = {{"event", "start"}, {"line", unit.Line}, {"address", unit.Address}};
    AddAppliance(event, unit);
    AddFirmware(event, unit);
    return Append(LineText(event));
}

// These are the lines a resume reads: line, address, result, and firmware with its digest through
// AddFirmware.
bool BatchJournal::Done(const BatchUnit& unit) {
    Json event = {{"event", "done"},
                  {"line", unit.Line},
                  {"address", unit.Address},
                  {"result", UnitResultName(unit.Result)}};
    AddAppliance(event, unit);
    // Stage, error and code are written only for a failed unit.
    if (unit.Result == BATCH_UNIT_FAILED) {
        event["stage"] = unit.FailedStage;
        event["error"] = unit.Error;
        event["code"] = ResultCodeText(unit.Code);
    }
    AddFirmware(event, unit);
    event["log"] = unit.Log;
    return Append(LineText(event));
}

bool BatchJournal::Halt(const BatchHalt& halt) {
    Json event = {{"event", "halt"}, {"failed", halt.Failures}, {"limit", halt.Limit}};
    // The canary member appears only for a failed canary, matching the wording of Text.
    if (halt.Canary > 0) {
        event["canary"] = halt.Canary;
    }
    event["error"] = halt.Text();
    return Append(LineText(event));
}

BatchJournal::Earlier BatchJournal::DoneEarlier(int line, const std::string& address) const {
    // Read without mutex_; earlier_ is written only in Open.
    const auto found = earlier_.find({line, address});
    return found == earlier_.end() ? Earlier::NotDone : found->second;
}

bool BatchJournal::Failed() const {
    // Locked because Append may set failure_ from another thread.
    std::lock_guard<std::mutex> lock(mutex_);
    return !failure_.empty();
}

std::string BatchJournal::Failure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

}  // namespace ostrel::app
