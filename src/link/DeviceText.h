#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// The one codec for texts that go to or come from an appliance.
//
// Inside the utility every text is UTF-8 (what Qt and the INI files give).
// On the wire an appliance's texts are single bytes: Windows-1252, with the
// five bytes that code page leaves undefined (81, 8D, 8F, 90, 9D) taken as
// the C1 control characters of the same value, so every byte decodes and
// round-trips, and "€" is the byte 80.
//
// The link converts at its boundary: the login identity, the configuration
// record and the status record hold UTF-8 texts; SetConfiguration encodes
// them and refuses a record with a text that cannot be encoded. Pages never
// pick an encoding of their own: they check a typed text with
// IsDeviceText (and refuse it with DeviceTextRefusal when it fails) and limit
// their boxes to the field's byte count from DeviceRecords.h (every
// encodable character is one byte, so a box's character limit is the byte
// limit).

// UTF-8 -> appliance bytes. False (and `bytes` untouched) when `text` is not
// valid UTF-8 or holds a character the appliance cannot store; never
// substitutes a replacement character.
bool EncodeDeviceText(std::string_view text, std::string& bytes);

// Appliance bytes -> UTF-8. Every byte has a character, so this never fails.
std::string DecodeDeviceText(std::string_view bytes);

// Whether EncodeDeviceText would accept `text`.
bool IsDeviceText(std::string_view text);

// Bytes `text` takes on the wire; meaningful only for a text IsDeviceText
// accepts.
size_t DeviceTextLength(std::string_view text);

// The message that refuses a text that cannot be encoded; `what` names the
// field as the operator sees it ("Unique Name", "URL", "Password", ...).
std::string DeviceTextRefusal(const std::string& what);

}  // namespace ostrel
