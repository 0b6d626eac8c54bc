#include "platform/TextDecoding.h"

#include "platform/Windows1252.h"

namespace ostrel {

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

bool IsUtf16(std::string_view bytes) {
    if (bytes.size() < 2) {
        return false;
    }
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = static_cast<unsigned char>(bytes[1]);
    const bool byteOrderMark =
        (first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF);
    // Without a mark, a first character from the ASCII range has a zero
    // byte beside it in either byte order.
    const bool zeroBeside = (first == 0) != (second == 0);
    return byteOrderMark || zeroBeside;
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
    } else {
        encoded.assign(text);
    }
    bytes = like.ByteOrderMark ? std::string(kUtf8ByteOrderMark) + encoded : std::move(encoded);
    return true;
}

}  // namespace ostrel
