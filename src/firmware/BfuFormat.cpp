/*
 * Reads and writes the seven-word big-endian .bfu header, and supplies the big-endian writers that
 * the file builder also uses for records and the CRC.
 */
#include "firmware/BfuFormat.h"

namespace ostrel {

bool ReadBfuHeader(CDataStream& stream, BfuHeader& header) {
    // The fields are listed in file order, so the loop reads Magic first and BlockCount last. Each
    // field is zeroed just before its read, so if the stream ends there, that field holds 0.
    uint32_t* fields[] = {&header.Magic,      &header.HeaderLength, &header.Version,
                          &header.FamilyFlag, &header.FirstAddress, &header.EndAddress,
                          &header.BlockCount};
    for (uint32_t* field : fields) {
        *field = 0;
        if (!stream.GetU32(*field)) {
            return false;
        }
    }
    return true;
}

void WriteBfuHeader(std::vector<uint8_t>& out, const BfuHeader& header) {
    for (uint32_t field : {header.Magic, header.HeaderLength, header.Version, header.FamilyFlag,
                           header.FirstAddress, header.EndAddress, header.BlockCount}) {
        PutU32BE(out, field);
    }
}

void PutU16BE(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void PutU32BE(std::vector<uint8_t>& out, uint32_t value) {
    // The high half goes first, so 0x12345678 becomes the bytes 12 34 56 78.
    PutU16BE(out, static_cast<uint16_t>(value >> 16));
    PutU16BE(out, static_cast<uint16_t>(value));
}

}  // namespace ostrel
