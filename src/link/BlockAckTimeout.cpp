/*
 * Each measurement updates the RFC 6298 estimate and sets both the measured wait and the current
 * wait to the result; BackOff doubles only the current wait.
 */
#include "link/BlockAckTimeout.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

uint32_t BlockAckTimeout::Clamp(double ms) {
    const double bounded = std::clamp(std::ceil(ms), double{FLOOR_MS}, double{CEILING_MS});
    return static_cast<uint32_t>(bounded);
}

void BlockAckTimeout::Measured(uint32_t roundTripMs) {
    const double sample = roundTripMs;
    if (!measured_) {
        measured_ = true;
        smoothedMs_ = sample;
        varianceMs_ = sample / 2.0;
    } else {
        // RTTVAR uses the old SRTT, so it must be updated before SRTT.
        varianceMs_ = 0.75 * varianceMs_ + 0.25 * std::fabs(smoothedMs_ - sample);
        smoothedMs_ = 0.875 * smoothedMs_ + 0.125 * sample;
    }
    // A first sample of 20 ms gives SRTT 20 and RTTVAR 10, so the wait is 20 + max(50, 40) = 70
    // ms.
    measuredMs_ = Clamp(smoothedMs_ + std::max(double{FLOOR_MS}, 4.0 * varianceMs_));
    waitMs_ = measuredMs_;
}

void BlockAckTimeout::BackOff() {
    waitMs_ = std::min(CEILING_MS, waitMs_ * 2);
}

}  // namespace ostrel
