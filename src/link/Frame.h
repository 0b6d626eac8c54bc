#pragma once

#include <cstdint>

#include "link/DataStream.h"

namespace ostrel {

// Every management message is one UDP datagram holding one frame:
//   u32 FRAME_MAGIC, u16 command or reply code, u32 session id, payload.
inline constexpr uint32_t FRAME_MAGIC = 0x5AA97BDE;
inline constexpr int FRAME_HEADER_LENGTH = 10;

// Reply codes: ACK_BASE | command = accepted, NAK_BASE | command = refused.
inline constexpr uint16_t ACK_BASE = 0x8000;
inline constexpr uint16_t NAK_BASE = 0x9000;

inline constexpr uint16_t CMD_LOGIN = 1;
inline constexpr uint16_t CMD_GET_CONFIG = 2;
inline constexpr uint16_t CMD_SET_CONFIG = 3;
inline constexpr uint16_t CMD_RESTART = 4;
inline constexpr uint16_t CMD_FACTORY_DEFAULTS = 5;
inline constexpr uint16_t CMD_BOOT_LOADER = 6;
inline constexpr uint16_t CMD_ERASE_FLASH = 7;
inline constexpr uint16_t CMD_WRITE_BLOCK = 8;
inline constexpr uint16_t CMD_VALIDATE = 9;
inline constexpr uint16_t CMD_GET_STATUS = 11;
inline constexpr uint16_t CMD_RECOVERY_BROADCAST = 13;

constexpr uint16_t AckCode(uint16_t command) {
    return static_cast<uint16_t>(ACK_BASE | command);
}
constexpr uint16_t NakCode(uint16_t command) {
    return static_cast<uint16_t>(NAK_BASE | command);
}

// The recovery broadcast carries this value; an appliance obeys the broadcast
// (and returns to factory defaults) only when it matches, so a stray datagram
// with command code 13 cannot reset a fleet.
inline constexpr uint32_t RECOVERY_GUARD = 0x0DE7C0DE;

// Requests are built in streams of this capacity and an appliance takes no
// longer one; a block write uses the block length plus BLOCK_REQUEST_OVERHEAD.
inline constexpr int FRAME_CAPACITY = 1024;
inline constexpr int BLOCK_REQUEST_OVERHEAD = 64;

// The largest payload one UDP datagram over IPv4 carries (65,535 bytes less
// the IP and UDP headers). Replies (login, configuration and status records
// among them) may be that long, and are received into REPLY_CAPACITY bytes:
// one more than the longest, so a reply that fills the buffer can only have
// been cut on its way in.
inline constexpr int MAX_DATAGRAM_PAYLOAD = 65507;
inline constexpr int REPLY_CAPACITY = MAX_DATAGRAM_PAYLOAD + 1;

// The default management port, as a number and as the text a port box or an
// option holds.
inline constexpr uint16_t MANAGEMENT_PORT_NUMBER = 20010;
inline constexpr const char* MANAGEMENT_PORT = "20010";

// Writes a frame header (magic, code, session id) into an empty stream. The
// high byte of a request's code is always 0.
void PutFrameHeader(CDataStream& stream, uint16_t code, uint32_t sessionId);

struct FrameHeader {
    uint32_t magic = 0;
    uint16_t code = 0;
    uint32_t sessionId = 0;
};

// Reads the 10-byte header from the read position. False when the data end
// first; the magic is not judged here.
bool GetFrameHeader(CDataStream& stream, FrameHeader& header);

// Tagged fields: a u16 tag, then a value whose shape the tag alone fixes.
enum class TagShape { U16, U32, Text, Bytes };

void PutTagU16(CDataStream& stream, uint16_t tag, uint16_t value);
void PutTagU32(CDataStream& stream, uint16_t tag, uint32_t value);
void PutTagText(CDataStream& stream, uint16_t tag, const std::string& text);

}  // namespace ostrel
