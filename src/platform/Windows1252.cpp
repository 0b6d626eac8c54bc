/*
 * Converts between Windows-1252 bytes and UTF-8, and checks and counts UTF-8. Decoding maps each
 * byte through CharacterOf and writes it with AppendUtf8. Encoding reads characters with
 * NextCharacter and maps them back with ByteOf, so both directions share the one table for bytes
 * 80 to 9F. NextCharacter is the only UTF-8 reader, and it serves validation, encoding and
 * counting alike.
 */
#include "platform/Windows1252.h"

#include <array>
#include <cstdint>

namespace ostrel {

namespace {

// Characters of the bytes 80 to 9F; the undefined ones are the C1 controls.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

char32_t CharacterOf(uint8_t byte) {
    if (byte >= 0x80 && byte <= 0x9F) {
        // The subtraction is safe: the range check keeps the index within 0 to 31.
        return kHighControls[byte - 0x80];
    }
    return byte;
}

// The byte of a character; false when the appliance has none for it.
bool ByteOf(char32_t c, uint8_t& byte) {
    // ASCII and A0 to FF map to themselves, so only the 32 table entries need a search.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        byte = static_cast<uint8_t>(c);
        return true;
    }
    for (size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == c) {
            byte = static_cast<uint8_t>(0x80 + i);
            return true;
        }
    }
    return false;
}

// Reads one UTF-8 sequence at `at`; false for anything malformed (a stray
// continuation byte, a cut sequence, an overlong form, a surrogate, a value
// above U+10FFFF).
bool NextCharacter(std::string_view text, size_t& at, char32_t& c) {
    // The caller must keep `at` below text.size(), because the lead byte is read without a check.
    auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(at);
    int extra = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        c = lead;
        ++at;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        c = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        c = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        c = lead & 0x07;
        smallest = 0x10000;
    } else {
        return false;
    }
    // This requires at least `extra` bytes after the lead. For example, with at=5, size=7 and a
    // three-byte lead (extra=2), 7-5=2 is not greater than 2, so the cut sequence is refused.
    if (text.size() - at <= static_cast<size_t>(extra)) {
        return false;
    }
    for (int i = 1; i <= extra; ++i) {
        uint8_t next = byte(at + static_cast<size_t>(i));
        if ((next & 0xC0) != 0x80) {
            return false;
        }
        c = (c << 6) | (next & 0x3F);
    }
    // An overlong form decodes below `smallest`. For example, C0 80 yields 0, which is below 0x80,
    // so it is refused.
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return false;
    }
    at += static_cast<size_t>(extra) + 1;
    return true;
}

// There is no four-byte branch, since every character CharacterOf returns is below 0x10000.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        char32_t c = 0;
        if (!NextCharacter(text, at, c)) {
            return false;
        }
    }
    return true;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string text;
    // This is only a lower bound: each byte from 80 up grows to two or three bytes.
    text.reserve(bytes.size());
    for (char b : bytes) {
        AppendUtf8(text, CharacterOf(static_cast<uint8_t>(b)));
    }
    return text;
}

bool Utf8ToWindows1252(std::string_view text, std::string& bytes) {
    // The result builds in a local so that `bytes` stays unchanged when any character fails.
    std::string encoded;
    encoded.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        char32_t c = 0;
        uint8_t byte = 0;
        if (!NextCharacter(text, at, c) || !ByteOf(c, byte)) {
            return false;
        }
        encoded.push_back(static_cast<char>(byte));
    }
    bytes = std::move(encoded);
    return true;
}

size_t Utf8CharacterCount(std::string_view text) {
    size_t count = 0;
    for (size_t at = 0; at < text.size();) {
        char32_t c = 0;
        if (!NextCharacter(text, at, c)) {
            // A failed read leaves `at` where it was, so one byte is skipped and counted. A cut
            // sequence such as E2 82 therefore counts as two.
            ++at;
        }
        ++count;
    }
    return count;
}

}  // namespace ostrel
