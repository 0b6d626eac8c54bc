/*
 * Tracks one block's sends through Sent, Answered and WaitEnded. It feeds acknowledgements of
 * first sends to the shared BlockAckTimeout and backs that time-out off after unanswered waits.
 */
#include "link/BlockWriteAttempts.h"

#include <algorithm>

#include "link/Frame.h"

namespace ostrel {

namespace {
uint32_t Elapsed(uint32_t since, uint32_t now) {
    return now - since;  // wraps like the tick itself
}
}  // namespace

bool BlockWriteAttempts::SendDue(uint32_t now, bool stopped) const {
    return sends_ < SENDS && !written_ && !stopped &&
           (sends_ == 0 || Elapsed(first_, now) < TOTAL_MS);
}

void BlockWriteAttempts::Sent(uint32_t now) {
    lastSend_ = now;
    ++sends_;
    refused_ = false;
    const uint32_t passed = Elapsed(first_, now);
    // The last send waits for all that is left of TOTAL_MS; earlier sends wait the current
    // time-out, but never past that total.
    const uint32_t total = passed < TOTAL_MS ? TOTAL_MS - passed : 0;
    window_ = sends_ == SENDS ? total : std::min(timeout_.WaitMs(), total);
}

void BlockWriteAttempts::Answered(uint16_t code) {
    // A code that is neither ACK nor NAK leaves both flags false, so the wait goes on.
    written_ = code == AckCode(CMD_WRITE_BLOCK);
    refused_ = code == NakCode(CMD_WRITE_BLOCK);
}

void BlockWriteAttempts::WaitEnded(uint32_t now) {
    if (written_ && sends_ == 1) {
        timeout_.Measured(Elapsed(lastSend_, now));
    } else if (!written_ && !refused_) {
        timeout_.BackOff();
        unanswered_ = true;
    }
}

std::optional<uint32_t> BlockWriteAttempts::LateAnswerWait(uint32_t now) const {
    if (!written_ || !unanswered_) {
        return std::nullopt;
    }
    const uint32_t sinceLast = Elapsed(lastSend_, now);
    const uint32_t measured = timeout_.MeasuredMs();
    if (sinceLast <= measured) {
        return std::nullopt;
    }
    const uint32_t roundTrip = Elapsed(first_, now);
    // This is the time from the first to the last send plus the measured time-out: with sends at 0
    // and 2000, a measured 200 and a call at 2500, it is 2500 - 500 + 200 = 2200 ms.
    return std::min(BlockAckTimeout::CEILING_MS, roundTrip - sinceLast + measured);
}

}  // namespace ostrel
