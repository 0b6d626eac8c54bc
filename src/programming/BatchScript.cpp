#include "programming/BatchScript.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/TextDecoding.h"
#include "platform/TextTrim.h"

namespace ostrel {

namespace {

constexpr std::string_view SEPARATORS = " \t";

std::string NotTextMessage(size_t line) {
    return "line " + std::to_string(line) + " is not text: is this a batch script?";
}

std::string TooLargeMessage(const std::string& fileName) {
    return "'" + fileName + "' is larger than " +
           std::to_string(MOST_BATCH_SCRIPT_BYTES / (1024 * 1024)) +
           " MiB: is this a batch script?";
}

// The end (exclusive, line end included) of the first line that is not
// text, and its 1-based number; npos when every line is text.
size_t FirstBadLine(std::string_view bytes, size_t& number) {
    number = 1;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        const size_t stop = end == std::string_view::npos ? bytes.size() : end;
        std::string_view line = bytes.substr(start, stop - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.size() > MOST_BATCH_LINE_BYTES || line.find('\0') != std::string_view::npos) {
            return stop;
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
        ++number;
    }
    return std::string_view::npos;
}

}  // namespace

std::string TrimWhiteSpace(const std::string& text) {
    return Trimmed(text);
}

BatchLine ParseBatchLine(const std::string& line) {
    BatchLine parsed;
    parsed.Text = TrimWhiteSpace(line);
    const std::string& text = parsed.Text;
    parsed.IsAppliance = !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) != 0;
    if (!parsed.IsAppliance) {
        return parsed;
    }
    const size_t addressEnd = text.find_first_of(SEPARATORS);
    parsed.Address = text.substr(0, addressEnd);
    if (addressEnd == std::string::npos) {
        return parsed;
    }
    const size_t start = text.find_first_not_of(SEPARATORS, addressEnd);
    if (start == std::string::npos) {
        return parsed;
    }
    const size_t end = text.find_first_of(SEPARATORS, start);
    parsed.Password =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return parsed;
}

BatchScriptRead SplitBatchScript(std::string_view bytes, const std::string& fileName,
                                 std::vector<std::string>& lines, std::string& error) {
    lines.clear();
    error.clear();
    if (bytes.size() > MOST_BATCH_SCRIPT_BYTES) {
        error = TooLargeMessage(fileName);
        return BatchScriptRead::Refused;
    }
    size_t badLine = 0;
    const size_t badEnd = FirstBadLine(bytes, badLine);
    // Only what comes before the first bad line is decoded: enough to know
    // whether the file is UTF-16 (whose zero bytes look like NULs).
    FileText decoded;
    if (!DecodeFileText(badEnd == std::string_view::npos ? bytes : bytes.substr(0, badEnd),
                        fileName, decoded, error)) {
        return BatchScriptRead::Refused;
    }
    if (badEnd != std::string_view::npos) {
        error = NotTextMessage(badLine);
        return BatchScriptRead::Refused;
    }
    const std::string& text = decoded.Text;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return BatchScriptRead::Read;
}

BatchScriptRead LoadBatchScript(const std::string& path, std::vector<std::string>& lines,
                                std::string& error) {
    lines.clear();
    error.clear();
    std::error_code failed;
    if (path.empty() || !std::filesystem::is_regular_file(path, failed)) {
        return BatchScriptRead::Unreadable;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, failed);
    if (!failed && size > MOST_BATCH_SCRIPT_BYTES) {
        error = TooLargeMessage(path);
        return BatchScriptRead::Refused;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) {
        return BatchScriptRead::Unreadable;
    }
    // Read no more than a buffer past the limit, whatever the size said (the
    // file may grow while it is read), and nothing past the first line that
    // is not text.
    std::string bytes;
    char buffer[65536];
    size_t lineStart = 0;
    bool badLine = false;
    while (!badLine && bytes.size() <= MOST_BATCH_SCRIPT_BYTES) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        if (got == 0) {
            break;
        }
        const size_t scanFrom = bytes.size();
        bytes.append(buffer, got);
        for (size_t at = scanFrom; at < bytes.size(); ++at) {
            // Never stricter than SplitBatchScript, which has the last word: a
            // line is only too long here once a carriage return before its end
            // could not save it.
            if (bytes[at] == '\0' ||
                (bytes[at] != '\n' && at - lineStart > MOST_BATCH_LINE_BYTES)) {
                badLine = true;
            }
            if (bytes[at] == '\n') {
                if (badLine) {
                    bytes.resize(at + 1);
                    break;
                }
                lineStart = at + 1;
            }
        }
    }
    if (std::ferror(file.get()) != 0) {
        return BatchScriptRead::Unreadable;
    }
    return SplitBatchScript(bytes, path, lines, error);
}

}  // namespace ostrel
