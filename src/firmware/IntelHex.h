#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace ostrel {

// A run of bytes at consecutive addresses.
struct HexSegment {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
};

// Reads an Intel HEX file: data (00), end of file (01), extended segment
// address (02), start segment address (03, ignored), extended linear address
// (04) and start linear address (05, ignored) records. Adjacent data records
// are merged into one segment; segments keep the file's order, so placing
// them in turn lets later data overwrite earlier. Every record's checksum is
// checked and the end-of-file record is required. On failure returns false
// with `error` naming the line and the fault.
bool ReadIntelHex(std::istream& in, std::vector<HexSegment>& segments, std::string& error);

}  // namespace ostrel
