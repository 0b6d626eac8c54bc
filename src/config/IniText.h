#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

// The text of an INI file as a list of lines, for looking values up and for
// changing one value while every other byte of the file stays as it was.
//
// Rules of the format:
// - A section starts with a line "[name]"; white space around the brackets and
//   around the name is ignored, and so is anything after the "]". A line that
//   starts with "[" but has no "]" is not a header.
// - A value is a line "key=value" split at its first "=". White space (space,
//   tab, vertical tab, form feed, carriage return) around the key and around
//   the value is not part of them. Lines before the first header belong to no
//   section and are never found. A line without "=" or with an empty key is
//   ignored.
// - Lines whose first non-blank character is ";" or "#" are comments. There
//   are no comments at the end of a value line, and no quoting: a value is
//   taken exactly as it stands ("a ; b" and "\"x\"" included).
// - Section and key names match regardless of the case of the ASCII letters;
//   other bytes must match exactly.
// - Duplicates: the first section of a name is the one read and written (a
//   later one of the same name is left alone), and within it the first line of
//   a key is the one read and replaced.
// - Line ends: LF and CR LF are read alike, and each line keeps its own end
//   when the file is written back. A new line takes the end of the file's
//   first line that has one; in a file without line ends it takes LF. A final
//   line without an end gets one when a line is added after it.
// - Character set: bytes are passed through untouched (UTF-8 or any other);
//   a UTF-8 byte-order mark at the start of the file is kept and is not part
//   of the first line.
// - Writing a value that exists replaces the text after "=" (and after the
//   white space that follows it, unless the new value is empty) up to the line
//   end, so the key's spelling and spacing stay. A new key is added after the section's last line
//   that is neither blank nor a comment (so blank lines and comments leading into the next section
//   stay with it). A new section is added at the end of the file. Line breaks inside a written
//   value become spaces, so a value can never add lines or sections to the file.
//
// The bytes are kept once, as read, with an index of where each line starts,
// so a large file costs little more than its size.
class IniText {
  public:
    IniText() = default;
    explicit IniText(std::string bytes);

    // The value of `key` in `section`, or nothing when either is missing.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;

    // Sets `key` in `section` to `value`, adding the key and section as needed.
    // True when the bytes changed.
    bool Set(std::string_view section, std::string_view key, std::string_view value);

    // The file's bytes.
    const std::string& Bytes() const { return bytes_; }

    // Every value that Find reads, in the order of the file: the first
    // section of each name, the first line of each key in it.
    struct Entry {
        std::string section;
        std::string key;
        std::string value;
    };
    std::vector<Entry> Entries() const;

  private:
    struct Line {
        size_t begin = 0;       // offset of the text in bytes_
        size_t textLength = 0;  // without the line end
        uint8_t endLength = 0;  // 1 for LF, 2 for CR LF, 0 (last line only)
    };
    // Where a section's lines are: its header, and one past its last line.
    struct SectionSpan {
        size_t header;
        size_t end;
    };

    std::string_view Text(size_t line) const;
    std::string_view LineEnd(size_t line) const;
    void Index();
    std::optional<SectionSpan> FindSection(std::string_view section) const;
    std::optional<SectionSpan> FindSectionLines(std::string_view section) const;
    std::optional<size_t> FindKey(const SectionSpan& span, std::string_view key) const;
    std::string NewLineEnding() const;
    void InsertLine(size_t index, const std::string& text);
    // Replaces `count` bytes at `at` and indexes the lines again.
    void Splice(size_t at, size_t count, std::string_view with);

    std::string bytes_;
    size_t bodyStart_ = 0;  // after a byte-order mark
    std::vector<Line> lines_;
    // The last section looked up (every read of a file asks for the same
    // one), by its name in lower case; forgotten when the lines change.
    mutable std::optional<std::pair<std::string, std::optional<SectionSpan>>> lastSection_;
};

}  // namespace ostrel
