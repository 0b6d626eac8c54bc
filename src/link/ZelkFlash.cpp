// Flash loader boot, erase, block writes and validation, issued by the
// programming engine from its own thread.
#include <algorithm>
#include <climits>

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
constexpr int BLOCK_SENDS = 10;
// However the waits between resends are cut, a block is given up on only
// after its sends and this long since its first send: ten waits of 5000 ms.
constexpr uint32_t BLOCK_TOTAL_MS = BLOCK_SENDS * BlockAckTimeout::CEILING_MS;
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

// Each send waits for its acknowledgement as long as blockAckTimeout_ says
// (the measured round-trip time, doubled on every resend up to 5000 ms); a
// NAK ends the wait at once. The last of the ten sends waits for whatever is
// left of BLOCK_TOTAL_MS, so a block that is never acknowledged still costs
// ten sends and 50 s, and a slow appliance still has that long to answer.
bool CZelkManager::WriteFlashBlock(uint32_t address, const uint8_t* data, uint32_t count) {
    OperationScope operation(*this);
    int capacity =
        static_cast<int>(std::min<uint64_t>(uint64_t{count} + BLOCK_REQUEST_OVERHEAD, INT_MAX));
    CDataStream request(capacity);
    PutFrameHeader(request, CMD_WRITE_BLOCK, sessionId_);
    request.PutU32(address);
    request.PutU32(count);
    request.PutBytes(data, static_cast<int>(std::min<uint32_t>(count, INT_MAX)));

    // Acknowledgements do not name their block, so one that is already
    // waiting when a block goes out (a duplicate, or a late answer to an
    // earlier send) would pass for this block's answer even if this request
    // were lost. Each send therefore starts with an empty socket. One that
    // arrives later still can: the appliance's image check at validation is
    // what catches that.
    const uint32_t firstSend = clock_.Tick();
    uint32_t sent = firstSend;
    int sends = 0;
    bool unanswered = false;  // a send's wait ran out
    bool written = false;
    while (sends < BLOCK_SENDS && !written && !Aborted() &&
           (sends == 0 || TimeLeft(firstSend, BLOCK_TOTAL_MS) > 0)) {
        DropQueuedDatagrams();
        SendFrame(request);
        sent = clock_.Tick();
        ++sends;
        const uint32_t total = TimeLeft(firstSend, BLOCK_TOTAL_MS);
        const uint32_t window =
            sends == BLOCK_SENDS ? total : std::min(blockAckTimeout_.WaitMs(), total);
        CDataStream reply(REPLY_CAPACITY);
        bool refused = false;
        for (uint32_t left = TimeLeft(sent, window); left > 0 && !written && !refused;
             left = TimeLeft(sent, window)) {
            uint16_t code = 0;
            if (!WaitAnyReply(reply, code, left)) {
                continue;
            }
            written = code == AckCode(CMD_WRITE_BLOCK);
            refused = code == NakCode(CMD_WRITE_BLOCK);
        }
        if (written && sends == 1) {
            blockAckTimeout_.Measured(TicksSince(clock_, sent));
        } else if (!written && !refused) {
            blockAckTimeout_.BackOff();
            unanswered = true;
        }
    }
    if (written && unanswered) {
        LetLateAnswersPass(firstSend, sent);
    }
    return written;
}

// A block acknowledged after a wait ran out. On a lossy link the answer
// usually belongs to the last send and comes within the measured time: the
// earlier sends were lost or their answers were, and nothing more is on its
// way. An answer that took longer says the appliance is slower than measured,
// and then the answers to the earlier sends may still come, the last of them
// up to the round trip that this answer suggests after the last send
// (measured from the first). Before the next block goes out they are waited
// for (up to 5 s) and dropped, so none of them can pass for its answer.
void CZelkManager::LetLateAnswersPass(uint32_t firstSend, uint32_t lastSend) {
    const uint32_t sinceLast = TicksSince(clock_, lastSend);
    const uint32_t measured = blockAckTimeout_.MeasuredMs();
    if (sinceLast <= measured) {
        return;
    }
    const uint32_t roundTrip = TicksSince(clock_, firstSend);
    Pause(std::min(BlockAckTimeout::CEILING_MS, roundTrip - sinceLast + measured));
    DropQueuedDatagrams();
}

// A refusal is not told from silence: only the time-out ends a failed wait.
bool CZelkManager::ValidateFirmware() {
    OperationScope operation(*this);
    SendHeaderOnly(CMD_VALIDATE);
    return WaitForReply(AckCode(CMD_VALIDATE), VALIDATE_WAIT_MS);
}

}  // namespace ostrel
