/*
 * Parses Intel HEX text line by line into runs of bytes at consecutive addresses. Each line is
 * trimmed, its hex digits decoded and its length and checksum checked; then its record type either
 * appends data at the current base address or changes that base. Data goes through AppendData,
 * which extends the last segment when the new bytes start where it ends and otherwise opens a new
 * one. The base and the segmented flag persist across lines until the next address record. Reading
 * succeeds only at the end-of-file record.
 */
#include "firmware/IntelHex.h"

#include <optional>
#include <string_view>

namespace ostrel {

namespace {

// Record type codes, taken from the fourth byte of each decoded record.
enum : uint8_t {
    HEX_DATA = 0,
    HEX_END_OF_FILE = 1,
    HEX_EXTENDED_SEGMENT = 2,
    HEX_START_SEGMENT = 3,
    HEX_EXTENDED_LINEAR = 4,
    HEX_START_LINEAR = 5,
};

// The value of one hexadecimal digit in either case; nullopt for any other character.
std::optional<uint8_t> HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<uint8_t>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<uint8_t>(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<uint8_t>(c - 'a' + 10);
    }
    return std::nullopt;
}

// The bytes of one record line after its ':'; nullopt on a bad digit or an
// odd digit count.
std::optional<std::vector<uint8_t>> DecodeHexBytes(std::string_view text) {
    // Each byte takes two digits, so an odd count cannot be a record.
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        auto high = HexDigit(text[i]);
        auto low = HexDigit(text[i + 1]);
        if (!high || !low) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(*high << 4 | *low));
    }
    return bytes;
}

// Only the last segment is checked, so data that lands just before an earlier segment, or fills a
// gap, starts a new segment rather than merging.
void AppendData(std::vector<HexSegment>& segments, uint32_t address, const uint8_t* data,
                size_t count) {
    // A record with no data adds no empty segment.
    if (count == 0) {
        return;
    }
    if (!segments.empty()) {
        HexSegment& last = segments.back();
        if (last.address + static_cast<uint32_t>(last.bytes.size()) == address) {
            last.bytes.insert(last.bytes.end(), data, data + count);
            return;
        }
    }
    segments.push_back({address, std::vector<uint8_t>(data, data + count)});
}

}  // namespace

bool ReadIntelHex(std::istream& in, std::vector<HexSegment>& segments, std::string& error) {
    segments.clear();
    uint32_t base = 0;       // from an extended address record
    bool segmented = false;  // type 02 addressing: offsets wrap within 64 KiB
    std::string line;
    uint64_t offset = 0;  // of the line being read
    // `offset` counts the bytes before the line, taking each line to end in one line feed; a
    // carriage return is still counted because it is part of `line`.
    for (int number = 1; std::getline(in, line); ++number, offset += line.size() + 1) {
        auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(number) + " (offset " + std::to_string(offset) +
                    "): " + what;
            return false;
        };
        std::string_view text(line);
        // Trailing carriage returns and blanks are dropped, so Windows line endings are accepted.
        while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) {
            text.remove_suffix(1);
        }
        if (text.empty()) {
            continue;
        }
        if (text[0] != ':') {
            return fail("a record must start with ':'");
        }
        auto bytes = DecodeHexBytes(text.substr(1));
        if (!bytes) {
            return fail("malformed record: an even number of hexadecimal digits must follow ':'");
        }
        if (bytes->size() < 5) {
            return fail("malformed record: " + std::to_string(bytes->size()) +
                        " bytes, fewer than the 5 of an empty record");
        }
        const std::vector<uint8_t>& r = *bytes;
        const size_t count = r[0];
        // A record is its count byte, two address bytes, a type byte, the data and a checksum
        // byte, hence count + 5.
        if (r.size() != count + 5) {
            return fail("record length does not match its byte count (" + std::to_string(count) +
                        " data bytes announced, " + std::to_string(r.size() - 5) + " present)");
        }
        // All bytes, the checksum included, must sum to 0 modulo 256: for :00000001FF, 0x00 + 0x00
        // + 0x00 + 0x01 + 0xFF = 0x100, which is 0.
        uint8_t sum = 0;
        for (uint8_t b : r) {
            sum = static_cast<uint8_t>(sum + b);
        }
        if (sum != 0) {
            return fail("checksum mismatch (the record's bytes sum to " + std::to_string(sum) +
                        " modulo 256, not 0)");
        }
        const uint16_t offset = static_cast<uint16_t>(r[1] << 8 | r[2]);
        const uint8_t type = r[3];
        const uint8_t* data = r.data() + 4;
        // Only the address records use this, and they are required below to hold exactly two
        // bytes.
        const uint16_t value = count >= 2 ? static_cast<uint16_t>(data[0] << 8 | data[1]) : 0;
        switch (type) {
            case HEX_DATA:
                // Segment addressing wraps within 64 KiB: a record at offset 0xFFF0 with 0x20
                // bytes puts 0x10 bytes at base + 0xFFF0 and the other 0x10 at base.
                if (segmented && offset + count > 0x10000) {
                    const size_t first = 0x10000 - offset;
                    AppendData(segments, base + offset, data, first);
                    AppendData(segments, base, data + first, count - first);
                } else {
                    AppendData(segments, base + offset, data, count);
                }
                break;
            case HEX_END_OF_FILE:
                return true;
            case HEX_EXTENDED_SEGMENT:
            case HEX_EXTENDED_LINEAR:
                if (count != 2) {
                    return fail("an extended address record holds two bytes");
                }
                segmented = type == HEX_EXTENDED_SEGMENT;
                // Type 02 shifts by 4 and type 04 by 16, so a value of 0x1000 gives base 0x10000
                // as a segment and 0x10000000 as a linear address.
                base = segmented ? uint32_t{value} << 4 : uint32_t{value} << 16;
                break;
            case HEX_START_SEGMENT:
            // Start addresses place no data and are not kept.
            case HEX_START_LINEAR:
                break;
            default:
                return fail("unknown record type " + std::to_string(type));
        }
    }
    // The stream ended without the end-of-file record.
    error = "no end-of-file record (:00000001FF) after " + std::to_string(offset) + " bytes";
    return false;
}

}  // namespace ostrel
