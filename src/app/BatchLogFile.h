#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "platform/OutputFile.h"

namespace ostrel::app {

// BatchLog.txt beside a batch script, the same for the window and `ostrel
// batch`: opened without following a link or waiting on a pipe, one line
// written and flushed at a time.
class BatchLogFile {
  public:
    // Opens the log in `folder`, emptied, or continued when `resume`. False,
    // with the line the operator is shown, when it cannot be written; the
    // batch then runs on without it.
    bool Open(const std::filesystem::path& folder, bool resume, std::string& message);
    // Writes `text` and a line end; does nothing when the log is not open.
    void Line(const std::string& text);
    void Close();

  private:
    std::mutex mutex_;
    OutputFile file_;
};

}  // namespace ostrel::app
