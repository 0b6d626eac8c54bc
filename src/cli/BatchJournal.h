#pragma once

#include <set>
#include <string>
#include <utility>

#include "cli/CliOutput.h"
#include "platform/OutputFile.h"

namespace ostrel::cli {

// The journal of a batch run: one JSON line per unit event, appended,
// flushed and synced to disk before the run goes on, so that a crash loses
// nothing that happened.
class BatchJournal {
  public:
    // Opens (creating) the journal for appending, never through a link or
    // into a pipe. False with `error` set.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return file_.IsOpen(); }
    // Appends one line and syncs it. False when the write failed.
    bool Append(const Json& event);

    // The units (script line number, address) that a journal shows finished
    // with success or skipped. Lines that are not JSON (a line cut short by a
    // crash) are passed over.
    static std::set<std::pair<int, std::string>> DoneUnits(const std::string& path);

  private:
    OutputFile file_;
};

}  // namespace ostrel::cli
