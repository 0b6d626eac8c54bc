#pragma once

#include <filesystem>
#include <string>

#include "app/ChangeHistory.h"

namespace ostrel {

class Prompter;

// The history file the window writes its changes to and lists: the user's
// (app::DefaultHistoryPath) unless UseHistoryPath chose another (tests never
// write the operator's).
std::filesystem::path WindowHistoryPath();
void UseHistoryPath(const std::filesystem::path& path);

// Appends the line of a change the window made. A history that cannot be
// written does not undo the change: the operator is warned, once, in a box.
void RecordWindowChange(Prompter& prompter, const app::HistoryEntry& entry);
// The warning of RecordWindowChange, for a line written elsewhere; nothing
// when `warning` is empty.
void WarnIfNotRecorded(Prompter& prompter, const std::string& warning);

inline constexpr const char* HISTORY_WARNING_CAPTION = "History";

}  // namespace ostrel
