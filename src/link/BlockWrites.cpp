/*
 * Writes a list of flash blocks in turn without blocking. Step runs the current block's phases
 * until it must wait, then returns how long the caller may wait for a readable socket, or nullopt
 * once done. Each block goes from Deciding to Waiting after a send, back to Deciding when the wait
 * ends, and possibly through LateAnswers before EndBlock. Writing stops at the first block that is
 * not acknowledged. All blocks share the link's BlockAckTimeout, so measurements carry from block
 * to block.
 */
#include "link/BlockWrites.h"

#include <algorithm>

namespace ostrel {

CZelkManager::BlockWrites::BlockWrites(CZelkManager& link, const std::vector<FlashBlock>& blocks,
                                       const std::function<void(size_t written)>& written)
    : link_(link), blocks_(blocks), written_(written) {
    if (!blocks_.empty()) {
        StartBlock();
    }
}

void CZelkManager::BlockWrites::StartBlock() {
    const FlashBlock& block = blocks_[done_];
    // The request is built once per block and sent unchanged on every resend.
    request_ = link_.BlockRequest(block.Address, block.Data, block.Size);
    attempts_.emplace(link_.blockAckTimeout_, link_.clock_.Tick());
    phase_ = Phase::Deciding;
}

void CZelkManager::BlockWrites::EndBlock() {
    if (!attempts_->Written()) {
        phase_ = Phase::Done;
        return;
    }
    // The callback gets the number of blocks written so far.
    written_(++done_);
    if (done_ == blocks_.size()) {
        phase_ = Phase::Done;
        return;
    }
    StartBlock();
}

uint32_t CZelkManager::BlockWrites::SliceLeft(uint32_t start, uint32_t ms) {
    // Capped at the poll slice, so Step hands control back at least that often.
    return std::min(link_.TimeLeft(start, ms), link_.pollSliceMs_);
}

std::optional<uint32_t> CZelkManager::BlockWrites::Step(bool readable) {
    Clock& clock = link_.clock_;
    for (;;) {
        switch (phase_) {
            case Phase::Waiting: {
                if (readable) {
                    // A readable socket is read once per call; later passes through the loop must
                    // not read again.
                    readable = false;
                    reply_.Clear();
                    uint16_t code = 0;
                    if (link_.ReceiveReply(reply_, code)) {
                        attempts_->Answered(code);
                    }
                }
                const uint32_t left = SliceLeft(attempts_->LastSend(), attempts_->Window());
                if (left > 0 && attempts_->Waiting()) {
                    return left;
                }
                attempts_->WaitEnded(clock.Tick());
                phase_ = Phase::Deciding;
                break;
            }
            case Phase::Deciding:
                if (attempts_->SendDue(clock.Tick(), link_.Aborted())) {
                    // Queued datagrams are dropped before each send so that a stale reply cannot
                    // pass for this send's answer.
                    link_.DropQueuedDatagrams();
                    link_.SendFrame(request_);
                    attempts_->Sent(clock.Tick());
                    phase_ = Phase::Waiting;
                } else if (const auto wait = attempts_->LateAnswerWait(clock.Tick())) {
                    pauseStart_ = clock.Tick();
                    pauseMs_ = *wait;
                    phase_ = Phase::LateAnswers;
                } else {
                    EndBlock();
                }
                break;
            case Phase::LateAnswers: {
                if (readable) {
                    // Dropped as it comes: the end of the wait would drop it.
                    readable = false;
                    link_.DropQueuedDatagrams();
                }
                const uint32_t left = SliceLeft(pauseStart_, pauseMs_);
                if (left > 0) {
                    return left;
                }
                // Whatever arrived during the last slice is dropped before the next block starts.
                link_.DropQueuedDatagrams();
                EndBlock();
                break;
            }
            case Phase::Done:
                return std::nullopt;
        }
    }
}

}  // namespace ostrel
