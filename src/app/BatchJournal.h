#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/OutputFile.h"

namespace ostrel::app {

struct BatchUnit;
struct BatchHalt;

// A unit that a journal shows finished (success or skipped), with the
// firmware file it was finished with.
struct JournalDoneUnit {
    int Line = 0;  // 1-based script line
    std::string Address;
    std::string FirmwarePath;    // "" when the line names none
    std::string FirmwareSha256;  // "" when the line names none
};

// What a journal's text holds, read the way --resume reads it: any bytes
// (a journal cut short by a crash, edited by hand, or not a journal at all)
// give an answer, never an exception.
struct JournalText {
    enum class Binding {
        None,     // empty: a new journal
        Bound,    // the first line names the script and its SHA-256
        Older,    // a batch line of an older version (no SHA-256)
        Foreign,  // the first line is not a batch line
    };
    Binding Kind = Binding::None;
    std::string ScriptPath;
    std::string ScriptSha256;
    // Every whole "done" line with a success or skipped result, in order.
    std::vector<JournalDoneUnit> Done;
    // The units whose last whole "done" line says failed (line, address).
    std::vector<std::pair<int, std::string>> Failed;
    // The last line has no line end (cut by a crash).
    bool Cut = false;
};
JournalText ReadJournalText(const std::string& bytes);

// The journal of a batch run: one JSON line per event, each appended and
// synced to disk before the run goes on, so that a crash loses nothing that
// happened. Its first line binds it to its script (path and SHA-256); each
// unit's "start" (once the unit has its plan) and "done" name the appliance
// once it has logged in ("mac", "serial") and the firmware file (path,
// SHA-256, version), and a failed unit's "done" says where it
// stopped ("stage") and why ("error"); a guarded batch that halts says so
// ("halt", with its failures and limit). A write that fails stops the batch:
// nothing more is written, and Failed() tells the front to start no further
// unit.
class BatchJournal {
  public:
    // How a unit of the script stands in the journal, for --resume.
    enum class Earlier {
        NotDone,
        Done,             // finished with the firmware file as it is now
        FirmwareChanged,  // finished, but its firmware file changed since
        Failed,           // its last run failed
    };

    // Checks `path` as the journal of the batch script `scriptPath` (whose
    // folder `batchFolder` holds BatchLog.txt) and, unless `dryRun`, opens
    // it for appending (a cut last line is ended first). Refused, with
    // `error` saying why: the script itself or BatchLog.txt; with `resume`,
    // a journal that does not exist; a journal of another script, of the
    // script before it changed, or of an older version; a file that cannot
    // be read or opened. Without `resume` a missing journal is created.
    bool Open(const std::string& path, const std::string& scriptPath,
              const std::filesystem::path& batchFolder, bool resume, bool dryRun,
              std::string& error);

    // Writes the first line of this run: the script's path and SHA-256.
    bool Begin(int parallel);
    // The unit has its plan: "start" with its firmware file.
    bool Start(const BatchUnit& unit);
    // The unit has ended: "done" with its result, a failure's stage and
    // error, its firmware file and its log lines.
    bool Done(const BatchUnit& unit);
    // The guard halted the batch: "halt" with the failures and the limit.
    bool Halt(const BatchHalt& halt);

    // With --resume (or --retry-failed): whether an earlier run finished the
    // unit on `line`, or failed it.
    Earlier DoneEarlier(int line, const std::string& address) const;

    // A write has failed; no further unit may start.
    bool Failed() const;
    // "cannot write the journal 'PATH': No space left on device".
    std::string Failure() const;

    const std::string& ScriptPath() const { return scriptPath_; }

  private:
    bool Append(const std::string& line);

    mutable std::mutex mutex_;
    OutputFile file_;
    std::string path_;
    std::string scriptPath_;
    std::string scriptSha256_;
    bool writing_ = false;
    std::string failure_;
    std::map<std::pair<int, std::string>, Earlier> earlier_;
};

}  // namespace ostrel::app
