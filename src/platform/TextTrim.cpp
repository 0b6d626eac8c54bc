/*
 * Cuts a fixed set of characters from either end of a text; the views point into the caller's text
 * and live only as long as it does.
 */
#include "platform/TextTrim.h"

namespace ostrel {

bool IsWhiteSpace(char c) {
    return WHITE_SPACE.find(c) != std::string_view::npos;
}

std::string_view TrimmedView(std::string_view text, std::string_view blank) {
    const size_t begin = text.find_first_not_of(blank);
    if (begin == std::string_view::npos) {
        return {};
    }
    // For "  ab " begin is 2 and the last kept index 3, giving length 2.
    return text.substr(begin, text.find_last_not_of(blank) - begin + 1);
}

std::string Trimmed(std::string_view text, std::string_view blank) {
    return std::string(TrimmedView(text, blank));
}

std::string_view TrimmedEndView(std::string_view text, std::string_view blank) {
    const size_t last = text.find_last_not_of(blank);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

}  // namespace ostrel
