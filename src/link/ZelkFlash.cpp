// Flash loader boot, erase, block writes and validation, issued by the
// programming engine from its own thread.
#include <algorithm>
#include <climits>
#include <system_error>

#include "link/BlockWrites.h"
#include "link/Frame.h"
#include "link/ZelkManager.h"

namespace ostrel {

namespace {
constexpr uint32_t BOOT_QUIET_MS = 5000;
// However often answers renew the quiet window, a boot request is given up
// on this long after it was sent.
constexpr uint32_t BOOT_LONGEST_MS = 15000;
constexpr int ERASE_SENDS = 3;
constexpr uint32_t ERASE_WAIT_MS = 60000;
constexpr uint32_t VALIDATE_WAIT_MS = 15000;
}  // namespace

// Every 0x8006 answer (from whatever program and session) moves the window
// on, so this returns only after 5000 ms without one, or BOOT_LONGEST_MS
// after the send, whichever comes first; the last answer names the loader's
// session. While DeviceAddress is a unicast address only answers from it and
// the management port count, so another host cannot take the upgrade over.
bool CZelkManager::BootLoader() {
    OperationScope operation(*this);
    // Block writes go to the loader from now on: measure its answers afresh.
    blockAckTimeout_.Reset();
    if (!SendRequest(CMD_BOOT_LOADER)) {
        return false;
    }
    const uint32_t sent = LastSendTick;
    bool booted = false;
    auto left = [&] {
        return std::min(TimeLeft(LastSendTick, BOOT_QUIET_MS), TimeLeft(sent, BOOT_LONGEST_MS));
    };
    for (uint32_t wait = left(); wait > 0; wait = left()) {
        AwaitDatagram(wait);
        CDataStream stream(REPLY_CAPACITY);
        std::string from;
        uint16_t code = 0;
        uint32_t session = 0;
        if (!ReceiveAnswer(stream, code, from, true) || code != AckCode(CMD_BOOT_LOADER) ||
            !stream.GetU32(session)) {
            continue;
        }
        sessionId_ = session;
        deviceAddress_ = from;
        booted = true;
        LastSendTick = clock_.Tick();
    }
    return booted && !Aborted();
}

// A NAK ends an attempt early and the request goes again. A stop request
// ends the wait within one poll slice and no further attempt is made.
bool CZelkManager::EraseFlash(uint32_t firstAddress, uint32_t lastAddress) {
    OperationScope operation(*this);
    CDataStream request(FRAME_CAPACITY);
    PutFrameHeader(request, CMD_ERASE_FLASH, sessionId_);
    request.PutU32(firstAddress);
    request.PutU32(lastAddress);

    bool erased = false;
    for (int attempt = 0; attempt < ERASE_SENDS && !erased; ++attempt) {
        SendFrame(request);
        CDataStream reply(REPLY_CAPACITY);
        uint32_t start = clock_.Tick();
        while (AbortRequested == 0 && !erased) {
            if (TimeLeft(start, ERASE_WAIT_MS) == 0) {
                break;
            }
            uint16_t code = 0;
            if (!WaitAnyReply(reply, code, ERASE_WAIT_MS)) {
                continue;
            }
            if (code == AckCode(CMD_ERASE_FLASH)) {
                erased = true;
            } else if (code == NakCode(CMD_ERASE_FLASH)) {
                break;
            }
        }
        if (AbortRequested != 0) {
            break;
        }
    }
    return erased;
}

CDataStream CZelkManager::BlockRequest(uint32_t address, const uint8_t* data,
                                       uint32_t count) const {
    int capacity =
        static_cast<int>(std::min<uint64_t>(uint64_t{count} + BLOCK_REQUEST_OVERHEAD, INT_MAX));
    CDataStream request(capacity);
    PutFrameHeader(request, CMD_WRITE_BLOCK, sessionId_);
    request.PutU32(address);
    request.PutU32(count);
    request.PutBytes(data, static_cast<int>(std::min<uint32_t>(count, INT_MAX)));
    return request;
}

bool CZelkManager::WriteFlashBlock(uint32_t address, const uint8_t* data, uint32_t count) {
    return WriteFlashBlocks({{address, data, count}}, [](size_t) {}) == 1;
}

// The exchange is BlockWrites' steps, taken either by the pump (which then
// waits on this link's socket with the others') or here, where each wait is
// one of this thread's.
size_t CZelkManager::WriteFlashBlocks(const std::vector<FlashBlock>& blocks,
                                      const std::function<void(size_t written)>& written) {
    OperationScope operation(*this);
    BlockWrites work(*this, blocks, written);
    if (pump_ != nullptr && socket_ && socket_->ReadinessHandle() >= 0) {
        try {
            pump_->Drive(work);
            return work.Written();
        } catch (const std::system_error&) {
            // The pump could not take the exchange up: this thread drives
            // it on from where it stands.
        }
    }
    for (auto wait = work.Step(false); wait; wait = work.Step(true)) {
        AwaitDatagram(*wait);
    }
    return work.Written();
}

// A refusal is not told from silence: only the time-out ends a failed wait.
bool CZelkManager::ValidateFirmware() {
    OperationScope operation(*this);
    SendHeaderOnly(CMD_VALIDATE);
    return WaitForReply(AckCode(CMD_VALIDATE), VALIDATE_WAIT_MS);
}

}  // namespace ostrel
