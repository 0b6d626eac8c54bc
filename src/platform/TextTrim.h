#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// The white space of the C locale: space, tab, line feed, vertical tab, form
// feed and carriage return. A fixed set, so no locale changes what is cut.
inline constexpr std::string_view WHITE_SPACE = " \t\n\v\f\r";

bool IsWhiteSpace(char c);

// `text` without the characters of `blank` at either end; empty when nothing
// else is left.
std::string_view TrimmedView(std::string_view text, std::string_view blank = WHITE_SPACE);
std::string Trimmed(std::string_view text, std::string_view blank = WHITE_SPACE);

// `text` without the characters of `blank` at its end only.
std::string_view TrimmedEndView(std::string_view text, std::string_view blank = WHITE_SPACE);

}  // namespace ostrel
