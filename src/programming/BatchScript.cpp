#include "programming/BatchScript.h"

#include <cctype>

#include "platform/TextTrim.h"

namespace ostrel {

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
    size_t blank = text.find(' ');
    parsed.Address = text.substr(0, blank);
    if (blank == std::string::npos) {
        return parsed;
    }
    size_t start = blank;
    while (start < text.size() && IsWhiteSpace(text[start])) {
        ++start;
    }
    std::string rest = text.substr(start);
    parsed.Password = rest.substr(0, rest.find(' '));
    return parsed;
}

}  // namespace ostrel
