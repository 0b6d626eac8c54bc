// How replies leave the appliance: injected faults, delays, the wire log.
#include "Appliance.h"

#include <algorithm>

#include "link/Frame.h"

namespace ostrel::sim {

namespace {

// Appends the value most significant byte first.
void AppendU32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// A reply frame: header, then the parts of the payload in order.
std::vector<uint8_t> Frame(uint16_t code, uint32_t sessionId,
                           std::initializer_list<const std::vector<uint8_t>*> parts) {
    // Layout: 4-byte magic, 2-byte code, 4-byte session id, then the parts, so the session id sits
    // at offsets 6 to 9.
    std::vector<uint8_t> frame;
    AppendU32(frame, FRAME_MAGIC);
    frame.push_back(static_cast<uint8_t>(code >> 8));
    frame.push_back(static_cast<uint8_t>(code));
    AppendU32(frame, sessionId);
    for (const auto* part : parts) {
        frame.insert(frame.end(), part->begin(), part->end());
    }
    return frame;
}

std::vector<uint8_t> Truncated(std::vector<uint8_t> frame, int bytes) {
    if (frame.empty()) {
        return frame;
    }
    // Cuts at least one byte and at most the whole frame: for a 10-byte frame, 0 cuts 1 byte and
    // leaves 9, and 50 cuts all 10.
    size_t cut = std::clamp<size_t>(static_cast<size_t>(std::max(bytes, 1)), 1, frame.size());
    frame.resize(frame.size() - cut);
    return frame;
}

}  // namespace

const CommandFaults& Appliance::FaultsFor(uint16_t command) const {
    auto it = faults_.find(command);
    return it == faults_.end() ? defaultFaults_ : it->second;
}

bool Appliance::Chance(double probability) {
    // A zero probability returns without drawing, so disabled faults leave the random sequence,
    // and with it later session ids, unchanged.
    if (probability <= 0.0) {
        return false;
    }
    return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < probability;
}

void Appliance::SendReply(uint16_t command, const Peer& peer, const Reply& reply) {
    const CommandFaults& faults = FaultsFor(command);
    if (Chance(faults.replyLoss)) {
        return;
    }
    // Extra payload bytes from the faults go into ACKs only; NAKs go out as the command built
    // them.
    bool ack = (reply.code & 0xF000) == ACK_BASE;
    static const std::vector<uint8_t> none;
    std::vector<uint8_t> frame = Frame(
        reply.code, reply.sessionId,
        {ack ? &faults.payloadBefore : &none, &reply.payload, ack ? &faults.payloadAfter : &none});
    // One datagram carries at most MAX_DATAGRAM_PAYLOAD bytes: a longer
    // frame cannot go out whole, so it is not sent at all.
    if (frame.size() > size_t{MAX_DATAGRAM_PAYLOAD}) {
        // The size check comes before every fault, so an oversized reply yields no stray or
        // duplicate either.
        ++oversizedReplies_;
        return;
    }
    uint32_t delay = faults.replyDelayMs;

    if (faults.strayOtherMagic) {
        std::vector<uint8_t> stray = frame;
        // Flipping the first magic byte gives a copy with a foreign magic.
        stray[0] ^= 0xFF;
        Transmit(stray, peer, delay);
    }
    if (faults.strayOtherSession) {
        std::vector<uint8_t> stray = frame;
        uint32_t other = reply.sessionId + 1;
        for (int i = 0; i < 4; ++i) {
            stray[6 + i] = static_cast<uint8_t>(other >> (24 - 8 * i));
        }
        Transmit(stray, peer, delay);
    }
    if (faults.strayTruncated) {
        Transmit(Truncated(frame, faults.truncateBytes), peer, delay);
    }
    // Only the first truncateFirst replies of this command since its faults were set are cut;
    // later ones go out whole.
    int& truncated = truncatedCounts_[command];
    if (truncated < faults.truncateFirst) {
        ++truncated;
        frame = Truncated(std::move(frame), faults.truncateBytes);
    }
    Transmit(frame, peer, delay);
    // The copies are duplicateReplies plus one more with probability replyDuplication, each sent
    // duplicateDelayMs after the original's delay.
    const int copies =
        std::max(0, faults.duplicateReplies) + (Chance(faults.replyDuplication) ? 1 : 0);
    for (int copy = 0; copy < copies; ++copy) {
        Transmit(frame, peer, delay + faults.duplicateDelayMs);
    }
}

void Appliance::Transmit(const std::vector<uint8_t>& datagram, const Peer& peer, uint32_t delayMs) {
    // A zero delay sends at once, still under the caller's lock.
    if (delayMs == 0) {
        SendNow(datagram, peer);
        return;
    }
    ScheduleOwn(delayMs, [this, datagram, peer] { SendNow(datagram, peer); });
}

void Appliance::SendNow(const std::vector<uint8_t>& datagram, const Peer& peer) {
    Log(WireDirection::Sent, peer, datagram.data(), datagram.size());
    environment_.Send(datagram, peer.address, peer.port);
}

void Appliance::Log(WireDirection direction, const Peer& peer, const uint8_t* data, size_t length) {
    // A limit of 0 turns logging off; otherwise the oldest entries are dropped, so the log never
    // exceeds wireLogLimit entries.
    if (settings_.wireLogLimit == 0) {
        return;
    }
    while (wireLog_.size() >= settings_.wireLogLimit) {
        wireLog_.pop_front();
    }
    wireLog_.push_back(
        {environment_.NowMs(), direction, peer.address, peer.port, {data, data + length}});
}

void Appliance::ScheduleOwn(uint32_t delayMs, std::function<void()> action) {
    // Each timer gets its own token so the destructor can cancel what is still pending. The
    // callback takes the lock, forgets its token and runs the action locked, as SendNow and
    // ComeBack expect.
    uint64_t token = nextTimerToken_++;
    timers_[token] = environment_.Schedule(delayMs, [this, token, action = std::move(action)] {
        std::lock_guard lock(mutex_);
        timers_.erase(token);
        action();
    });
}

}  // namespace ostrel::sim
