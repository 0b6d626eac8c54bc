/*
 * Writes and reads the frame header and the tagged fields described in Frame.h. All values go
 * through CDataStream, so they are big-endian and are dropped when the stream is full.
 */
#include "link/Frame.h"

namespace ostrel {

void PutFrameHeader(CDataStream& stream, uint16_t code, uint32_t sessionId) {
    stream.PutU32(FRAME_MAGIC);
    stream.PutU16(code);
    stream.PutU32(sessionId);
}

bool GetFrameHeader(CDataStream& stream, FrameHeader& header) {
    // Clearing first matters because the stream's gets shift into the old value. The && chain
    // stops at the first missing field, leaving later fields 0.
    header = FrameHeader{};
    return stream.GetU32(header.magic) && stream.GetU16(header.code) &&
           stream.GetU32(header.sessionId);
}

void PutTagU16(CDataStream& stream, uint16_t tag, uint16_t value) {
    stream.PutU16(tag);
    stream.PutU16(value);
}

void PutTagU32(CDataStream& stream, uint16_t tag, uint32_t value) {
    stream.PutU16(tag);
    stream.PutU32(value);
}

void PutTagText(CDataStream& stream, uint16_t tag, const std::string& text) {
    stream.PutU16(tag);
    stream.PutString(text);
}

}  // namespace ostrel
