#pragma once

#include <cstdint>
#include <optional>

#include "link/BlockAckTimeout.h"

namespace ostrel {

// When one flash block goes out again and how long each send waits for its
// acknowledgement. Holds no socket and reads no clock: whoever drives the
// exchange (the link's own blocking loop, or a SocketPump that drives many
// links) tells it the tick of each event, so both follow the same rules.
//
// Each send waits for its acknowledgement as long as the BlockAckTimeout says
// (the measured round-trip time, doubled on every resend up to 5000 ms); a
// NAK ends the wait at once. The last of the SENDS sends waits for whatever
// is left of TOTAL_MS, so a block that is never acknowledged still costs ten
// sends and 50 s, and a slow appliance still has that long to answer.
class BlockWriteAttempts {
  public:
    static constexpr int SENDS = 10;
    // However the waits between resends are cut, a block is given up on only
    // after its sends and this long since its first send: ten waits of
    // 5000 ms.
    static constexpr uint32_t TOTAL_MS = SENDS * BlockAckTimeout::CEILING_MS;

    BlockWriteAttempts(BlockAckTimeout& timeout, uint32_t now) : timeout_(timeout), first_(now) {}

    // Whether the block goes (again) now: it has not been acknowledged, no
    // stop was requested, sends are left and, after the first, time is left.
    bool SendDue(uint32_t now, bool stopped) const;
    // The block went out at `now`.
    void Sent(uint32_t now);
    // The tick of the last send and how long its wait lasts from there.
    uint32_t LastSend() const { return lastSend_; }
    uint32_t Window() const { return window_; }
    // The last send is still waiting for its acknowledgement or refusal.
    bool Waiting() const { return !written_ && !refused_; }
    // A valid reply with this code came for the last send.
    void Answered(uint16_t code);
    // The last send's wait is over (answered, refused, run out or stopped):
    // an acknowledgement of a first send is measured (Karn's rule), a send
    // left unanswered backs the time-out off.
    void WaitEnded(uint32_t now);
    bool Written() const { return written_; }

    // A block acknowledged after a wait ran out. On a lossy link the answer
    // usually belongs to the last send and comes within the measured time:
    // the earlier sends were lost or their answers were, and nothing more is
    // on its way. An answer that took longer says the appliance is slower
    // than measured, and then the answers to the earlier sends may still
    // come, the last of them up to the round trip that this answer suggests
    // after the last send (measured from the first). Before the next block
    // goes out they are waited for (this long, at most 5 s) and dropped, so
    // none of them can pass for its answer. Nothing when no such wait is due.
    std::optional<uint32_t> LateAnswerWait(uint32_t now) const;

  private:
    BlockAckTimeout& timeout_;
    const uint32_t first_;
    uint32_t lastSend_ = 0;
    uint32_t window_ = 0;
    int sends_ = 0;
    bool unanswered_ = false;  // a send's wait ran out
    bool written_ = false;
    bool refused_ = false;
};

}  // namespace ostrel
