/*
 * Opens, appends to and closes BatchLog.txt under one mutex, so lines from several threads never
 * interleave, and Line after a failed Open or after Close writes nothing.
 */
#include "app/BatchLogFile.h"

#include "app/BatchRun.h"

namespace ostrel::app {

bool BatchLogFile::Open(const std::filesystem::path& folder, bool resume, std::string& message) {
    const std::filesystem::path path = folder / BATCH_LOG_FILE_NAME;
    std::string reason;
    std::lock_guard<std::mutex> lock(mutex_);
    // With `resume` the log is continued at its end; otherwise it starts out empty.
    if (!file_.Open(path.string(), resume ? OutputFile::Start::AtEnd : OutputFile::Start::Empty,
                    0644, reason)) {
        message = "Failed to create log file '" + path.string() + "': " + reason;
        return false;
    }
    return true;
}

void BatchLogFile::Line(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_.IsOpen()) {
        file_.Write(text + "\n");
    }
}

void BatchLogFile::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    file_.Close();
}

}  // namespace ostrel::app
