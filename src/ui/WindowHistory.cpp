/*
 * Holds the history file path: one chosen through UseHistoryPath, else app::DefaultHistoryPath.
 * Window changes are appended through app::RecordChange. A non-empty warning it returns becomes a
 * warning box, and the change itself stands.
 */
#include "ui/WindowHistory.h"

#include "platform/Prompter.h"
#include "ui/ChosenSetting.h"

namespace ostrel {

namespace {
ChosenSetting<std::filesystem::path> chosenHistoryPath;
}  // namespace

std::filesystem::path WindowHistoryPath() {
    return chosenHistoryPath.Get().value_or(app::DefaultHistoryPath());
}

void UseHistoryPath(const std::filesystem::path& path) {
    chosenHistoryPath.Choose(path);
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
