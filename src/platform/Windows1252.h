#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// The single-byte code page that appliances and Windows files use:
// Windows-1252, with the five bytes that code page leaves undefined (81, 8D,
// 8F, 90, 9D) taken as the C1 control characters of the same value, so every
// byte decodes and round-trips, and "€" is the byte 80.

// Whether `text` is well-formed UTF-8 throughout (no stray continuation byte,
// cut sequence, overlong form, surrogate or value above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Windows-1252 bytes -> UTF-8. Every byte has a character, so this never fails.
std::string Windows1252ToUtf8(std::string_view bytes);

// UTF-8 -> Windows-1252. False (and `bytes` untouched) when `text` is not
// valid UTF-8 or holds a character the code page has no byte for; never
// substitutes a replacement character.
bool Utf8ToWindows1252(std::string_view text, std::string& bytes);

// Characters in `text`; a byte that starts no valid UTF-8 sequence counts as
// one.
size_t Utf8CharacterCount(std::string_view text);

}  // namespace ostrel
