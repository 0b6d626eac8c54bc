/*
 * Turns successive looks at the programming worker (stage, worker percentage, tick) into one bar
 * percentage and a time-left text. Each stage in ORDER owns a share of the bar, and the percentage
 * is (shares of earlier stages + current share × fraction within the stage) × 100 / sum of shares.
 * The fraction comes from the worker's percentage while writing, and otherwise from the time spent
 * in the stage. Observe keeps the largest value seen, so the bar does not move back.
 */
#include "ui/UpgradeProgress.h"

#include <algorithm>
#include <cstdio>

#include "programming/ProgStages.h"

namespace ostrel {

namespace {

// A stage's share of the bar and, for stages the worker gives no percentage
// for, how long it usually takes.
struct StageShare {
    int share;
    uint32_t usualMs;
};

// With the restart the shares sum to 2+10+10+58+5+15 = 100; without it, to 85. STAGE_START uses
// the loading entry, and any unlisted stage adds nothing.
StageShare ShareOf(int stage, bool restart) {
    switch (stage) {
        case STAGE_START:
        case STAGE_LOADING:
            return {2, 1000};
        case STAGE_START_LOADER:
            return {10, 5000};
        case STAGE_ERASE:
            return {10, 8000};
        case STAGE_PROGRAM:
            return {58, 0};
        case STAGE_VALIDATE:
            return {5, 3000};
        case STAGE_RESTART:
            return {restart ? 15 : 0, 20000};
        default:
            return {0, 0};
    }
}

// STAGE_START has no place of its own here; it counts as STAGE_LOADING.
constexpr int ORDER[] = {STAGE_LOADING, STAGE_START_LOADER, STAGE_ERASE,
                         STAGE_PROGRAM, STAGE_VALIDATE,     STAGE_RESTART};

// A stage without a percentage of its own moves by the time spent in it:
// half its share after its usual time, ever closer to the end but never there.
constexpr double TIME_FRACTION_LIMIT = 0.95;

// Example: 8000 ms in a stage whose usual time is 8000 gives 0.5, and 24000 ms gives 0.75. The
// result is capped at 0.95.
double TimeFraction(uint32_t inStageMs, uint32_t usualMs) {
    double t = inStageMs;
    return std::min(t / (t + usualMs), TIME_FRACTION_LIMIT);
}

// Relies on every end state being numbered at or above STAGE_COMPLETE.
bool IsFinal(int stage) {
    return stage >= STAGE_COMPLETE;
}

}  // namespace

UpgradeProgress::UpgradeProgress(bool restartAfterwards) : restart_(restartAfterwards) {}

void UpgradeProgress::Observe(int stage, int workerPercent, uint32_t tick) {
    // The stage's start tick changes only when a new stage is seen, so repeated looks measure the
    // time spent in it.
    if (stage != stage_) {
        stage_ = stage;
        stageTick_ = tick;
    }
    lastTick_ = tick;
    if (stage == STAGE_PROGRAM && workerPercent >= 0) {
        // The first writing percentage becomes the baseline, so the rate ignores what was written
        // before this look.
        if (!writingSeen_) {
            writingSeen_ = true;
            writingStartPercent_ = workerPercent;
            writingStartTick_ = tick;
        }
        writingPercent_ = workerPercent;
    }
    // Unsigned subtraction keeps the span right across a wrap of the tick.
    const uint32_t inStage = static_cast<uint32_t>(tick - stageTick_);
    percent_ = std::max(percent_, ComputedPercent(stage, workerPercent, inStage));
}

int UpgradeProgress::ComputedPercent(int stage, int workerPercent, uint32_t inStageMs) const {
    if (stage == STAGE_COMPLETE || stage == STAGE_SKIPPED) {
        return 100;
    }
    if (IsFinal(stage)) {
        return percent_;  // a failed or cancelled run stays where it was
    }
    const StageShare current = ShareOf(stage, restart_);
    double fraction = 0;
    const double ofWorker = std::clamp(workerPercent, 0, 100) / 100.0;
    switch (stage) {
        case STAGE_PROGRAM:
            fraction = ofWorker;
            break;
        case STAGE_START_LOADER:
            // The worker counts the loader's attempts; the first answer
            // usually takes a few seconds.
            fraction = std::max(std::min(ofWorker, TIME_FRACTION_LIMIT),
                                TimeFraction(inStageMs, current.usualMs));
            break;
        default:
            fraction = TimeFraction(inStageMs, current.usualMs);
            break;
    }
    int total = 0;
    int before = 0;
    bool reached = false;
    for (int each : ORDER) {
        const int share = ShareOf(each, restart_).share;
        total += share;
        // Example with restart, in the erase stage after 8000 ms: before = 2+10 = 12, fraction
        // 0.5, giving 12 + 10×0.5 = 17 of 100.
        if (each == stage || (stage == STAGE_START && each == STAGE_LOADING)) {
            reached = true;
        }
        if (!reached) {
            before += share;
        }
    }
    // Example without restart, writing at 50%: before is 22 and the total 85, so (22 + 29) × 100 /
    // 85 = 60.
    return static_cast<int>((before + current.share * fraction) * 100 / total);
}

std::string UpgradeProgress::TimeLeftText() const {
    if (stage_ == STAGE_PROGRAM && writingSeen_ && writingPercent_ > writingStartPercent_ &&
        writingPercent_ < 100) {
        // Example: from 20% to 40% in 60000 ms is 3000 ms per percent; with 60% left that gives
        // 180000 ms, shown as "3 min 00 s".
        const double spent = static_cast<uint32_t>(lastTick_ - writingStartTick_);
        const double perPercent = spent / (writingPercent_ - writingStartPercent_);
        const auto left = static_cast<uint32_t>(perPercent * (100 - writingPercent_));
        return "About " + DurationText(left) + " left to write";
    }
    if (stage_ == STAGE_RESTART && restart_) {
        const uint32_t inStage = static_cast<uint32_t>(lastTick_ - stageTick_);
        // Once the longest restart time has passed, the countdown holds at zero.
        const uint32_t left =
            inStage >= LONGEST_RESTART_STAGE_MS ? 0 : LONGEST_RESTART_STAGE_MS - inStage;
        return "Restarting: back within " + DurationText(left);
    }
    return {};
}

std::string UpgradeProgress::DurationText(uint32_t ms) {
    // Seconds are rounded up: 1001 ms shows as "2 s", and 65000 ms as "1 min 05 s".
    const uint32_t seconds = ms / 1000 + (ms % 1000 != 0 ? 1 : 0);
    char text[32];
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "%u s", seconds);
    } else {
        std::snprintf(text, sizeof text, "%u min %02u s", seconds / 60, seconds % 60);
    }
    return text;
}

}  // namespace ostrel
