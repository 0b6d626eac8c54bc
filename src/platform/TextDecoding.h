#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// Every text that enters the program is decoded once, where it enters, into
// UTF-8; everything inside works on UTF-8 only.

enum class TextEncoding { Utf8, Windows1252 };

// A text from outside that names no encoding of its own (a command-line
// argument, an environment value, a typed line): kept when it is valid UTF-8,
// otherwise read as Windows-1252, so any bytes give a valid UTF-8 text.
std::string DecodeExternalText(std::string_view bytes);

struct FileText {
    std::string Text;  // UTF-8, without a byte-order mark
    TextEncoding Encoding = TextEncoding::Utf8;
    bool ByteOrderMark = false;
};

// Decodes a whole file's bytes. A UTF-8 byte-order mark is dropped; the file
// is UTF-8 when all of it is valid UTF-8, otherwise Windows-1252 (what
// Windows editors save as "ANSI"). A UTF-16 file (by its byte-order mark, or
// two first characters, each with a zero byte beside it) is refused: the result is
// then false and `error` says "FILE is saved as UTF-16; save it as UTF-8 or
// ANSI".
bool DecodeFileText(std::string_view bytes, const std::string& fileName, FileText& decoded,
                    std::string& error);

// The bytes of `text` in a file's own encoding, so a file the utility
// rewrites keeps it (and its byte-order mark when `decoded` had one). False
// when Windows-1252 has no byte for a character of `text`. A Windows-1252
// text whose bytes would all read as UTF-8 (and mean something else) is
// written as UTF-8, so that DecodeFileText always gives `text` back.
bool EncodeFileText(std::string_view text, const FileText& like, std::string& bytes);

}  // namespace ostrel
