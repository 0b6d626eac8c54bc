#include "config/ValueList.h"

#include <string_view>
#include <vector>

#include "config/AtomicFile.h"
#include "platform/Prompter.h"
#include "platform/TextTrim.h"

namespace ostrel {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The lines of `bytes` without their LF or CR LF ends.
std::vector<std::string_view> SplitLines(std::string_view bytes) {
    if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        bytes.remove_prefix(kByteOrderMark.size());
    }
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        size_t newline = bytes.find('\n');
        std::string_view line = bytes.substr(0, newline);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        bytes.remove_prefix(newline == std::string_view::npos ? bytes.size() : newline + 1);
    }
    return lines;
}

std::string LastAssigned(const std::string& listFileName) {
    std::string bytes;
    if (ReadWholeFile(AssignmentFileName(listFileName), bytes) != FileReadResult::Ok) {
        return {};
    }
    auto lines = SplitLines(bytes);
    return lines.empty() ? std::string() : std::string(lines.front());
}

void TellAboutList(Prompter& prompter, const std::string& listFileName, const char* what) {
    prompter.Tell("Configuration file '" + listFileName + "' " + what);
}

}  // namespace

std::string AssignmentFileName(const std::string& listFileName) {
    return listFileName + ".asg";
}

std::string TakeNextValueFromList(const std::string& listFileName, Prompter& prompter) {
    std::string bytes;
    if (ReadWholeFile(listFileName, bytes) != FileReadResult::Ok) {
        TellAboutList(prompter, listFileName, "could not be opened.");
        return {};
    }
    const std::string last = LastAssigned(listFileName);
    bool take = last.empty();
    std::string_view first;
    std::string_view result;
    for (std::string_view line : SplitLines(bytes)) {
        line = TrimmedView(line, " ");
        if (line.empty()) {
            continue;
        }
        if (first.empty()) {
            first = line;
        }
        if (take) {
            result = line;
            break;
        }
        take = line == last;
    }
    if (result.empty() && take) {
        TellAboutList(prompter, listFileName, "is exhausted.");
        return {};
    }
    if (result.empty()) {
        result = first;  // the last value is no longer listed: start again
    }
    if (result.empty()) {
        return {};  // a list without values
    }
    // A failed write is not reported: the same value is then given out again.
    ReplaceFileContent(AssignmentFileName(listFileName), result);
    return std::string(result);
}

}  // namespace ostrel
