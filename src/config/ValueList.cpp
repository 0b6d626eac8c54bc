#include "config/ValueList.h"

#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "config/AtomicFile.h"
#include "platform/Prompter.h"
#include "platform/TextDecoding.h"
#include "platform/TextTrim.h"

namespace ostrel {

namespace {

// The lines of `text` without their LF or CR LF ends.
std::vector<std::string_view> SplitLines(std::string_view bytes) {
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
    FileText decoded;
    std::string ignored;
    if (!DecodeFileText(bytes, listFileName, decoded, ignored)) {
        return {};
    }
    auto lines = SplitLines(decoded.Text);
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
    FileText list;
    std::string notText;
    if (!DecodeFileText(bytes, listFileName, list, notText)) {
        prompter.Tell(notText);
        return {};
    }
    const std::string last = LastAssigned(listFileName);
    bool take = last.empty();
    std::string_view first;
    std::string_view result;
    for (std::string_view line : SplitLines(list.Text)) {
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
    // The value is kept in the list's own encoding, without a byte-order
    // mark. A failed write is not reported: the same value is then given out
    // again.
    FileText like;
    like.Encoding = list.Encoding;
    std::string assigned;
    EncodeFileText(result, like, assigned);  // a line of the list always encodes
    struct stat listInfo {};
    const unsigned listMode =
        ::stat(listFileName.c_str(), &listInfo) == 0 ? (listInfo.st_mode & 0666) : 0600;
    ReplaceFileContent(AssignmentFileName(listFileName), assigned, listMode, listMode);
    return std::string(result);
}

bool IsListInFolder(const std::string& name, const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    const fs::path written(name);
    if (name.empty()) {
        return false;
    }
    std::error_code error;
    const fs::path base = fs::weakly_canonical(folder, error);
    if (error) {
        return false;
    }
    const fs::path resolved = fs::weakly_canonical(base / written, error);
    if (error) {
        return false;
    }
    // Inside when the resolved name starts with every part of the folder.
    auto part = resolved.begin();
    for (const auto& folderPart : base) {
        if (part == resolved.end() || *part != folderPart) {
            return false;
        }
        ++part;
    }
    return part != resolved.end();
}

}  // namespace ostrel
