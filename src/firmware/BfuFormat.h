#pragma once

#include <cstdint>
#include <vector>

#include "link/DataStream.h"

namespace ostrel {

// The binary firmware file (.bfu): a big-endian header, address-tagged
// records and a closing FirmwareCrc of every byte before it.
//
//   Magic, HeaderLength, Version, FamilyFlag, FirstAddress, EndAddress,
//   BlockCount (seven u32), then BlockCount records of
//   type (u16), address (u32), length (u32), payload (length bytes),
//   then the CRC (u32).

inline constexpr uint32_t BFU_MAGIC = 0x8B6DABE6;
// Length of the header fields after Magic and HeaderLength.
inline constexpr uint32_t BINFILE_HEADER_LENGTH = 20;
// Offset of the first record.
inline constexpr uint32_t BFU_RECORDS_OFFSET = 28;
// Type, address and length in front of each payload.
inline constexpr uint32_t BFU_RECORD_HEADER_SIZE = 10;
inline constexpr uint32_t BFU_CRC_SIZE = 4;

// Record types: payload stored as is, or every byte XORed with
// BFU_SCRAMBLE_MASK.
inline constexpr uint16_t REC_PLAIN = 8;
inline constexpr uint16_t REC_SCRAMBLED = 12;
inline constexpr uint8_t BFU_SCRAMBLE_MASK = 0x5A;

// Largest file the reader accepts. Distributed files hold one 1034-byte record
// per 1 KiB page, so a full image of MAX_IMAGE_PAGES pages (64 MiB) needs
// about 65 MiB; twice that leaves room for files with overlapping records
// while refusing anything that could only exhaust memory.
inline constexpr uint64_t BFU_MAX_FILE_SIZE = 128ull * 1024 * 1024;

struct BfuHeader {
    uint32_t Magic = BFU_MAGIC;
    uint32_t HeaderLength = BINFILE_HEADER_LENGTH;
    uint32_t Version = 0;
    uint32_t FamilyFlag = 0;
    uint32_t FirstAddress = 0;
    uint32_t EndAddress = 0;
    uint32_t BlockCount = 0;
};

// Reads the seven header words from the stream's read position; false when
// the stream ends first.
bool ReadBfuHeader(CDataStream& stream, BfuHeader& header);
// Appends the seven header words.
void WriteBfuHeader(std::vector<uint8_t>& out, const BfuHeader& header);
void PutU16BE(std::vector<uint8_t>& out, uint16_t value);
void PutU32BE(std::vector<uint8_t>& out, uint32_t value);

}  // namespace ostrel
