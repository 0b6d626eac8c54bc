/*
 * Keeps an INI file's bytes as one string, together with an index of its lines, each with its
 * start, text length and line-end length. Index rebuilds that index after every edit. Lookups
 * match section and key names ignoring ASCII letter case, and the first match wins. Set edits the
 * bytes in place through Splice, so other lines, comments, line endings and a leading byte-order
 * mark stay as they were.
 */
#include "config/IniText.h"

#include <algorithm>
#include <set>

#include "platform/TextTrim.h"

namespace ostrel {

namespace {

// The mark stays in bytes_ so that writes keep it; indexing starts after it.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// There is no '\n' here because lines are split on it; '\r' is included so a lone carriage return
// at the end of a value is trimmed.
constexpr std::string_view kBlank = " \t\v\f\r";

std::string_view Trim(std::string_view text) {
    return TrimmedView(text, kBlank);
}

// Only A to Z are folded, so the bytes of UTF-8 names must match exactly.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(std::string_view name) {
    std::string lowered(name);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), LowerAscii);
    return lowered;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

// A comment is recognised only at the start of a line; a ';' after a value remains part of that
// value.
bool IsBlankOrComment(std::string_view text) {
    std::string_view trimmed = Trim(text);
    return trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#';
}

// The section name when `text` is a header line.
std::optional<std::string_view> HeaderName(std::string_view text) {
    std::string_view trimmed = Trim(text);
    if (trimmed.empty() || trimmed.front() != '[') {
        return std::nullopt;
    }
    // The first ']' closes the name, and anything after it is ignored: "[a]b]" names "a".
    size_t close = trimmed.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return Trim(trimmed.substr(1, close - 1));
}

// Where the "=" of a value line is, when `text` is one.
std::optional<size_t> EqualsSign(std::string_view text) {
    // A header or comment containing '=' is not a value line, and neither is "=x", whose key is
    // empty.
    if (IsBlankOrComment(text) || HeaderName(text)) {
        return std::nullopt;
    }
    // The first '=' splits the line, so "a=b=c" has key "a" and value "b=c".
    size_t equals = text.find('=');
    if (equals == std::string_view::npos || Trim(text.substr(0, equals)).empty()) {
        return std::nullopt;
    }
    return equals;
}

// Line breaks become spaces so that a value can never add lines: "a\nb" is stored as "a b".
std::string OneLine(std::string_view value) {
    std::string line(value);
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return line;
}

}  // namespace

IniText::IniText(std::string bytes) : bytes_(std::move(bytes)) {
    Index();
}

void IniText::Index() {
    lines_.clear();
    lastSection_.reset();
    std::string_view all(bytes_);
    bodyStart_ = all.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
    size_t at = bodyStart_;
    // An unterminated last line keeps end length 0, which InsertLine checks; a file holding only
    // the mark has no lines.
    while (at < all.size()) {
        const size_t newline = all.find('\n', at);
        Line line;
        line.begin = at;
        if (newline == std::string_view::npos) {
            line.textLength = all.size() - at;
            at = all.size();
        } else {
            // "ab\r\n" gives text length 2 and end length 2; a '\r' not followed by '\n' stays in
            // the text.
            const bool crlf = newline > at && all[newline - 1] == '\r';
            line.textLength = newline - at - (crlf ? 1 : 0);
            line.endLength = crlf ? 2 : 1;
            at = newline + 1;
        }
        lines_.push_back(line);
    }
}

std::string_view IniText::Text(size_t line) const {
    return std::string_view(bytes_).substr(lines_[line].begin, lines_[line].textLength);
}

std::string_view IniText::LineEnd(size_t line) const {
    return std::string_view(bytes_).substr(lines_[line].begin + lines_[line].textLength,
                                           lines_[line].endLength);
}

// The cache is keyed by the lowered name, and Index clears it, so it only ever describes the
// current bytes.
std::optional<IniText::SectionSpan> IniText::FindSection(std::string_view section) const {
    std::string name = Lowered(section);
    if (lastSection_ && lastSection_->first == name) {
        return lastSection_->second;
    }
    lastSection_.emplace(std::move(name), FindSectionLines(section));
    return lastSection_->second;
}

// The span runs from the first matching header to the next header or the end, so a repeated
// section is never seen by Find or Set.
std::optional<IniText::SectionSpan> IniText::FindSectionLines(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        auto name = HeaderName(Text(i));
        if (!name || !SameName(*name, section)) {
            continue;
        }
        size_t end = i + 1;
        while (end < lines_.size() && !HeaderName(Text(end))) {
            ++end;
        }
        return SectionSpan{i, end};
    }
    return std::nullopt;
}

std::optional<size_t> IniText::FindKey(const SectionSpan& span, std::string_view key) const {
    for (size_t i = span.header + 1; i < span.end; ++i) {
        const std::string_view text = Text(i);
        auto equals = EqualsSign(text);
        if (equals && SameName(Trim(text.substr(0, *equals)), key)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::string> IniText::Find(std::string_view section, std::string_view key) const {
    auto span = FindSection(section);
    if (!span) {
        return std::nullopt;
    }
    auto index = FindKey(*span, key);
    if (!index) {
        return std::nullopt;
    }
    const std::string_view text = Text(*index);
    // EqualsSign cannot be empty here, because FindKey matched only a value line.
    return std::string(Trim(text.substr(*EqualsSign(text) + 1)));
}

// Only the first occurrence of each section is listed, and within it only the first occurrence of
// each key; the keys under a repeated header are skipped entirely.
std::vector<IniText::Entry> IniText::Entries() const {
    std::vector<Entry> entries;
    std::set<std::string> sections;
    for (size_t i = 0; i < lines_.size(); ++i) {
        auto name = HeaderName(Text(i));
        if (!name || !sections.insert(Lowered(*name)).second) {
            continue;
        }
        std::set<std::string> keys;
        for (size_t k = i + 1; k < lines_.size() && !HeaderName(Text(k)); ++k) {
            const std::string_view text = Text(k);
            auto equals = EqualsSign(text);
            if (!equals) {
                continue;
            }
            const std::string_view key = Trim(text.substr(0, *equals));
            if (keys.insert(Lowered(key)).second) {
                entries.push_back({std::string(*name), std::string(key),
                                   std::string(Trim(text.substr(*equals + 1)))});
            }
        }
    }
    return entries;
}

// The first line end found is reused, so new lines in a CRLF file also end in CRLF.
std::string IniText::NewLineEnding() const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].endLength > 0) {
            return std::string(LineEnd(i));
        }
    }
    return "\n";
}

// Every line index taken before a splice is stale afterwards, because Index renumbers the lines.
void IniText::Splice(size_t at, size_t count, std::string_view with) {
    bytes_.replace(at, count, with);
    Index();
}

void IniText::InsertLine(size_t index, const std::string& text) {
    const std::string ending = NewLineEnding();
    std::string insert;
    size_t at = bytes_.size();
    if (index < lines_.size()) {
        at = lines_[index].begin;
    } else if (!lines_.empty() && lines_.back().endLength == 0) {
        // "a=1" plus "b=2" gives "a=1\nb=2\n", not "a=1b=2\n".
        insert = ending;  // the last line gets its end first
    }
    insert += text;
    insert += ending;
    Splice(at, 0, insert);
}

// Returns true only when the bytes changed, which is what lets CIni skip replacing the file.
bool IniText::Set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string newValue = OneLine(value);
    auto span = FindSection(section);
    if (!span) {
        InsertLine(lines_.size(), "[" + std::string(section) + "]");
        InsertLine(lines_.size(), std::string(key) + "=" + newValue);
        return true;
    }
    if (auto index = FindKey(*span, key)) {
        const std::string_view text = Text(*index);
        size_t valueStart = *EqualsSign(text) + 1;
        // Keep the spacing after "=" unless it would be all that is left.
        while (!newValue.empty() && valueStart < text.size() &&
               (text[valueStart] == ' ' || text[valueStart] == '\t')) {
            ++valueStart;
        }
        // Setting "5" on "key = 5" skips the space, finds the same value and changes nothing;
        // setting "" leaves the spacing unskipped, so the line becomes "key=".
        if (text.substr(valueStart) == newValue) {
            return false;
        }
        // Only the value's text is replaced; the line end after it stays.
        Splice(lines_[*index].begin + valueStart, text.size() - valueStart, newValue);
        return true;
    }
    // A new key goes after the section's last value line, before any trailing blank or comment
    // lines; in an empty section it goes right after the header.
    size_t after = span->header + 1;
    for (size_t i = span->header + 1; i < span->end; ++i) {
        if (!IsBlankOrComment(Text(i))) {
            after = i + 1;
        }
    }
    InsertLine(after, std::string(key) + "=" + newValue);
    return true;
}

}  // namespace ostrel
