#pragma once

#include <optional>

#include "link/BlockWriteAttempts.h"
#include "link/Frame.h"
#include "link/ZelkManager.h"
#include "platform/SocketPump.h"

namespace ostrel {

// The block writes of an image as a sequence of steps, each taken when the
// link's socket has a datagram or a wait has run out: by the link's own
// thread waiting on its socket, or by a SocketPump waiting on many links'
// sockets at once. BlockWriteAttempts decides when a block goes again and
// how long each send waits. Like every wait of the link, a step comes at
// least once per poll slice, and the writes end at the first after a stop
// request.
//
// Acknowledgements do not name their block, so one that is already waiting
// when a block goes out (a duplicate, or a late answer to an earlier send)
// would pass for this block's answer even if this request were lost. Each
// send therefore starts with an empty socket. One that arrives later still
// can: the appliance's image check at validation is what catches that.
class CZelkManager::BlockWrites : public SocketPump::Work {
  public:
    // `blocks` and `written` must outlive the writes.
    BlockWrites(CZelkManager& link, const std::vector<FlashBlock>& blocks,
                const std::function<void(size_t written)>& written);

    int Handle() const override { return link_.socket_->ReadinessHandle(); }
    // `readable`: a datagram may be waiting (one is received, if any).
    std::optional<uint32_t> Step(bool readable) override;

    // How many blocks were acknowledged.
    size_t Written() const { return done_; }

  private:
    enum class Phase {
        Deciding,     // the block goes (again), or its outcome is known
        Waiting,      // for the acknowledgement of the last send
        LateAnswers,  // after a resend: answers to earlier sends may come
        Done,
    };
    void StartBlock();
    void EndBlock();
    // What is left of a wait of `ms` that began at `start`, in at most one
    // poll slice; 0 when it is over (or a stop was requested).
    uint32_t SliceLeft(uint32_t start, uint32_t ms);

    CZelkManager& link_;
    const std::vector<FlashBlock>& blocks_;
    const std::function<void(size_t)>& written_;
    size_t done_ = 0;
    Phase phase_ = Phase::Done;
    CDataStream request_{0};
    CDataStream reply_{REPLY_CAPACITY};
    std::optional<BlockWriteAttempts> attempts_;
    uint32_t pauseStart_ = 0;
    uint32_t pauseMs_ = 0;
};

}  // namespace ostrel
