#include "ui/WindowHistory.h"

#include <mutex>
#include <optional>

#include "platform/Prompter.h"

namespace ostrel {

namespace {
std::mutex chosenLock;
std::optional<std::filesystem::path> chosen;
}  // namespace

std::filesystem::path WindowHistoryPath() {
    {
        std::lock_guard lock(chosenLock);
        if (chosen) {
            return *chosen;
        }
    }
    return app::DefaultHistoryPath();
}

void UseHistoryPath(const std::filesystem::path& path) {
    std::lock_guard lock(chosenLock);
    chosen = path;
}

void RecordWindowChange(Prompter& prompter, const app::HistoryEntry& entry) {
    WarnIfNotRecorded(prompter, app::RecordChange(WindowHistoryPath(), entry));
}

void WarnIfNotRecorded(Prompter& prompter, const std::string& warning) {
    if (!warning.empty()) {
        prompter.ShowMessage("The change was made, but it is not on record: " + warning,
                             HISTORY_WARNING_CAPTION, MessageButtons::Ok, MessageIcon::Warning);
    }
}

}  // namespace ostrel
