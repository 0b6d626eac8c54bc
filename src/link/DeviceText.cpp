/*
 * Adapts the Windows-1252 routines to the appliance text rules of DeviceText.h. Encoding,
 * decoding, the check and the length all go through that one pair of conversions.
 */
#include "link/DeviceText.h"

#include "platform/Windows1252.h"

namespace ostrel {

bool EncodeDeviceText(std::string_view text, std::string& bytes) {
    return Utf8ToWindows1252(text, bytes);
}

std::string DecodeDeviceText(std::string_view bytes) {
    return Windows1252ToUtf8(bytes);
}

bool IsDeviceText(std::string_view text) {
    // The check is a full encode into a throwaway string, so it accepts exactly what
    // EncodeDeviceText accepts.
    std::string ignored;
    return EncodeDeviceText(text, ignored);
}

size_t DeviceTextLength(std::string_view text) {
    // Counting characters gives the byte count because every encodable character is one byte.
    return Utf8CharacterCount(text);
}

std::string DeviceTextRefusal(const std::string& what) {
    return what +
           " contains characters that an Ostrel device cannot store.\nUse letters, digits "
           "and the usual Western European characters only.";
}

}  // namespace ostrel
