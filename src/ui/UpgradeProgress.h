#pragma once

#include <cstdint>
#include <string>

#include "link/ZelkManager.h"

namespace ostrel {

// The upgrade dialog's overall progress, from what it sees of the programming
// worker at each look: the stage, the worker's own percentage (-1: none) and
// the link's tick.
//
// Each stage owns a share of the bar, sized by how long it usually lasts.
// Inside a stage the bar follows the worker's percentage where there is one
// (writing, the flash loader's attempts) and otherwise the time spent there,
// approaching the end of the stage's share without reaching it, and the
// restart wait also counts down from the longest it may take. The bar never
// goes back and reaches 100 only when the run is complete.
class UpgradeProgress {
  public:
    // The longest the restart stage may last: the restart's acknowledgement,
    // the pause before the first login and the logins.
    static constexpr uint32_t LONGEST_RESTART_STAGE_MS = CZelkManager::RESET_REPLY_MS +
                                                         CZelkManager::RECONNECT_PAUSE_MS +
                                                         CZelkManager::LONGEST_RESTART_MS;

    // `restartAfterwards`: the run ends with the restart into the new
    // firmware (its share of the bar is left out otherwise).
    explicit UpgradeProgress(bool restartAfterwards);

    // One look at the worker.
    void Observe(int stage, int workerPercent, uint32_t tick);

    // 0 to 100.
    int Percent() const { return percent_; }

    // What is left, or "" when nothing useful can be said: while writing,
    // "About 1 min 05 s left to write" from the measured rate of pages; in
    // the restart wait, "Restarting: back within 1 min 28 s", counting down.
    std::string TimeLeftText() const;

    // How the dialog writes a span of time: "45 s", "1 min 05 s".
    static std::string DurationText(uint32_t ms);

  private:
    int ComputedPercent(int stage, int workerPercent, uint32_t inStageMs) const;

    bool restart_;
    int percent_ = 0;
    int stage_ = -1;
    uint32_t stageTick_ = 0;  // when this stage was first seen
    uint32_t lastTick_ = 0;
    // The first look in the writing stage with a percentage, and the latest.
    bool writingSeen_ = false;
    int writingStartPercent_ = 0;
    uint32_t writingStartTick_ = 0;
    int writingPercent_ = 0;
};

}  // namespace ostrel
