#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// One line of a batch programming script. A line whose first character
// (after trimming) is a decimal digit names an appliance: its address, then
// optionally its password (further words are ignored). Every other line, the
// empty one included, is a remark that is only listed and logged.
struct BatchLine {
    bool IsAppliance = false;
    std::string Text;  // the trimmed line
    std::string Address;
    std::string Password;
};

// Removes blanks, tabs and other white space (including a line's carriage
// return) from both ends.
std::string TrimWhiteSpace(const std::string& text);

// Address, password and further words are separated by blanks and tabs, in
// any number and mix.
BatchLine ParseBatchLine(const std::string& line);

// A batch script is a short text file: anything larger, or with a line that
// is not text, is refused before any of it is used.
inline constexpr std::uintmax_t MOST_BATCH_SCRIPT_BYTES = 16u * 1024u * 1024u;
inline constexpr size_t MOST_BATCH_LINE_BYTES = 4096;

enum class BatchScriptRead {
    Read,        // `lines` hold the script, decoded to UTF-8
    Unreadable,  // no such file, a folder, or it could not be opened
    Refused,     // read, but not a batch script (`error` says why)
};

// Reads a batch script file. A file over MOST_BATCH_SCRIPT_BYTES is refused
// without being read whole. The text is decoded once (DecodeFileText: a
// UTF-8 byte-order mark is dropped, UTF-16 is refused, UTF-8 when valid,
// otherwise Windows-1252). The first line holding a NUL byte or longer than
// MOST_BATCH_LINE_BYTES refuses the whole script ("line 3 is not text: is
// this a batch script?"), and nothing after it is looked at. `lines` are
// the script's lines without their line ends.
BatchScriptRead LoadBatchScript(const std::string& path, std::vector<std::string>& lines,
                                std::string& error);
// The same, for a script's bytes already read; `fileName` names it in
// errors.
BatchScriptRead SplitBatchScript(std::string_view bytes, const std::string& fileName,
                                 std::vector<std::string>& lines, std::string& error);

}  // namespace ostrel
