#pragma once

#include <cstdint>

namespace ostrel {

// How long a block write waits for its acknowledgement before it sends the
// block again: the measured round-trip time, smoothed as TCP does (RFC 6298:
// SRTT and RTTVAR, time-out = SRTT + 4 RTTVAR), at least FLOOR_MS more than
// SRTT and at most CEILING_MS, and doubled on every resend up to CEILING_MS.
//
// Only blocks acknowledged at their first send are measured (Karn's rule):
// acknowledgements name no block, so after a resend nobody can tell which
// send an acknowledgement answers. A doubled time-out therefore stays until
// the next measured block, and a link that is slower than measured so far
// reaches a time-out that fits it within a few resends.
class BlockAckTimeout {
  public:
    // Before the first measurement.
    static constexpr uint32_t INITIAL_MS = 1000;
    // The least margin above the smoothed round trip, and so the shortest
    // wait. An appliance programs a 1 KiB page in a few milliseconds and a
    // LAN answers within one; 50 ms is many times that, and the link's poll
    // slice. Less would resend blocks whose answers are merely late on a
    // link that has always answered at the same pace (RTTVAR near 0), and
    // each such resend is a late acknowledgement that the next block could
    // take for its own; more makes each lost datagram cost more than the
    // measurements call for.
    static constexpr uint32_t FLOOR_MS = 50;
    // The longest single wait, as block writes always had.
    static constexpr uint32_t CEILING_MS = 5000;

    // The wait for the next send.
    uint32_t WaitMs() const { return waitMs_; }
    // The wait the measurements call for, without the back-off of resends.
    uint32_t MeasuredMs() const { return measuredMs_; }

    // A block was acknowledged `roundTripMs` after its only send.
    void Measured(uint32_t roundTripMs);
    // A send went unanswered: the next one waits twice as long.
    void BackOff();
    // Forgets the measurements (another appliance, or its loader again).
    void Reset() { *this = BlockAckTimeout(); }

  private:
    static uint32_t Clamp(double ms);

    bool measured_ = false;
    double smoothedMs_ = 0.0;  // SRTT
    double varianceMs_ = 0.0;  // RTTVAR
    uint32_t measuredMs_ = INITIAL_MS;
    uint32_t waitMs_ = INITIAL_MS;
};

}  // namespace ostrel
