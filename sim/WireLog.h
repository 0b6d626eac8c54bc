#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::sim {

enum class WireDirection { Received, Sent };

// One datagram that reached the appliance or left it, with the time on the
// appliance's clock (virtual time in tests).
struct WireEntry {
    uint64_t timeMs = 0;
    WireDirection direction = WireDirection::Received;
    std::string peerAddress;  // the sender of a received datagram, the target of a sent one
    uint16_t peerPort = 0;
    std::vector<uint8_t> data;
};

// What became of one CMD_WRITE_BLOCK that the appliance carried out (requests
// dropped or refused by an injected fault are not listed).
struct BlockWriteOutcome {
    uint64_t timeMs = 0;
    uint32_t address = 0;
    uint32_t length = 0;
    bool stored = false;     // the bytes are in the flash
    uint16_t replyCode = 0;  // 0x8008 or 0x9008 (what was decided, even if the reply was then lost)
};

}  // namespace ostrel::sim
