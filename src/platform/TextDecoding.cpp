#include "platform/TextDecoding.h"

#include "platform/Windows1252.h"

namespace ostrel {

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

bool IsUtf16(std::string_view bytes) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 &&
        ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        return true;
    }
    // Without a mark: two characters from the ASCII range, each with a zero
    // byte beside it in the same byte order.
    if (bytes.size() < 4) {
        return false;
    }
    const bool littleEndian = byte(0) != 0 && byte(1) == 0 && byte(2) != 0 && byte(3) == 0;
    const bool bigEndian = byte(0) == 0 && byte(1) != 0 && byte(2) == 0 && byte(3) != 0;
    return littleEndian || bigEndian;
}

}  // namespace

std::string DecodeExternalText(std::string_view bytes) {
    return IsValidUtf8(bytes) ? std::string(bytes) : Windows1252ToUtf8(bytes);
}

bool DecodeFileText(std::string_view bytes, const std::string& fileName, FileText& decoded,
                    std::string& error) {
    if (IsUtf16(bytes)) {
        error = fileName + " is saved as UTF-16; save it as UTF-8 or ANSI";
        return false;
    }
    decoded = FileText{};
    if (bytes.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) {
        bytes.remove_prefix(kUtf8ByteOrderMark.size());
        decoded.ByteOrderMark = true;
    }
    if (IsValidUtf8(bytes)) {
        decoded.Text.assign(bytes);
    } else {
        decoded.Encoding = TextEncoding::Windows1252;
        decoded.Text = Windows1252ToUtf8(bytes);
    }
    return true;
}

bool EncodeFileText(std::string_view text, const FileText& like, std::string& bytes) {
    std::string encoded;
    if (like.Encoding == TextEncoding::Windows1252) {
        if (!Utf8ToWindows1252(text, encoded)) {
            return false;
        }
        // Bytes that happen to form valid UTF-8 would be read back as UTF-8
        // ("Ã©" as "é"): such a text is written as UTF-8, which reads back
        // as written.
        if (encoded != text && IsValidUtf8(encoded)) {
            encoded.assign(text);
        }
    } else {
        encoded.assign(text);
    }
    bytes = like.ByteOrderMark ? std::string(kUtf8ByteOrderMark) + encoded : std::move(encoded);
    return true;
}

}  // namespace ostrel
