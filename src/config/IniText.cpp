#include "config/IniText.h"

#include <algorithm>

namespace ostrel {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBlank = " \t\v\f\r";

std::string_view Trim(std::string_view text) {
    size_t begin = text.find_first_not_of(kBlank);
    if (begin == std::string_view::npos) {
        return {};
    }
    size_t end = text.find_last_not_of(kBlank);
    return text.substr(begin, end - begin + 1);
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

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
    size_t close = trimmed.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return Trim(trimmed.substr(1, close - 1));
}

// Where the "=" of a value line is, when `text` is one.
std::optional<size_t> EqualsSign(std::string_view text) {
    if (IsBlankOrComment(text) || HeaderName(text)) {
        return std::nullopt;
    }
    size_t equals = text.find('=');
    if (equals == std::string_view::npos || Trim(text.substr(0, equals)).empty()) {
        return std::nullopt;
    }
    return equals;
}

std::string OneLine(std::string_view value) {
    std::string line(value);
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return line;
}

}  // namespace

IniText::IniText(std::string_view bytes) {
    if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        byteOrderMark_ = true;
        bytes.remove_prefix(kByteOrderMark.size());
    }
    while (!bytes.empty()) {
        size_t newline = bytes.find('\n');
        Line line;
        if (newline == std::string_view::npos) {
            line.text = std::string(bytes);
            bytes = {};
        } else {
            size_t textEnd = (newline > 0 && bytes[newline - 1] == '\r') ? newline - 1 : newline;
            line.text = std::string(bytes.substr(0, textEnd));
            line.ending = std::string(bytes.substr(textEnd, newline + 1 - textEnd));
            bytes.remove_prefix(newline + 1);
        }
        lines_.push_back(std::move(line));
    }
}

std::optional<IniText::SectionSpan> IniText::FindSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        auto name = HeaderName(lines_[i].text);
        if (!name || !SameName(*name, section)) {
            continue;
        }
        size_t end = i + 1;
        while (end < lines_.size() && !HeaderName(lines_[end].text)) {
            ++end;
        }
        return SectionSpan{i, end};
    }
    return std::nullopt;
}

std::optional<size_t> IniText::FindKey(const SectionSpan& span, std::string_view key) const {
    for (size_t i = span.header + 1; i < span.end; ++i) {
        const std::string& text = lines_[i].text;
        auto equals = EqualsSign(text);
        if (equals && SameName(Trim(std::string_view(text).substr(0, *equals)), key)) {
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
    std::string_view text = lines_[*index].text;
    return std::string(Trim(text.substr(*EqualsSign(text) + 1)));
}

std::string IniText::NewLineEnding() const {
    for (const Line& line : lines_) {
        if (!line.ending.empty()) {
            return line.ending;
        }
    }
    return "\n";
}

void IniText::InsertLine(size_t index, std::string text) {
    std::string ending = NewLineEnding();
    if (index > 0 && lines_[index - 1].ending.empty()) {
        lines_[index - 1].ending = ending;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(index),
                  Line{std::move(text), std::move(ending)});
}

void IniText::Set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string newValue = OneLine(value);
    auto span = FindSection(section);
    if (!span) {
        InsertLine(lines_.size(), "[" + std::string(section) + "]");
        InsertLine(lines_.size(), std::string(key) + "=" + newValue);
        return;
    }
    if (auto index = FindKey(*span, key)) {
        std::string& text = lines_[*index].text;
        size_t valueStart = *EqualsSign(text) + 1;
        // Keep the spacing after "=" unless it would be all that is left.
        while (!newValue.empty() && valueStart < text.size() &&
               (text[valueStart] == ' ' || text[valueStart] == '\t')) {
            ++valueStart;
        }
        text = text.substr(0, valueStart) + newValue;
        return;
    }
    size_t after = span->header + 1;
    for (size_t i = span->header + 1; i < span->end; ++i) {
        if (!IsBlankOrComment(lines_[i].text)) {
            after = i + 1;
        }
    }
    InsertLine(after, std::string(key) + "=" + newValue);
}

std::string IniText::Bytes() const {
    std::string bytes;
    if (byteOrderMark_) {
        bytes = kByteOrderMark;
    }
    for (const Line& line : lines_) {
        bytes += line.text;
        bytes += line.ending;
    }
    return bytes;
}

}  // namespace ostrel
