#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "link/ZelkManager.h"
#include "platform/Clock.h"

namespace ostrel::cli {

// The name of a programming stage in progress events ("erase", "program", ...).
std::string StageName(int stage);
// "complete", "skipped", "failed" or "cancelled" for a final stage.
std::string ResultName(int stage);

// How a programming run ended.
struct EngineRun {
    int Stage = 0;                   // the last stage (10 or more when the run finished)
    bool Interrupted = false;        // stopped by Ctrl+C before it finished
    std::vector<std::string> Lines;  // the engine's status lines, markers left out
};

// Watches a run: every status line as it comes, every change of stage or
// percentage.
struct EngineWatch {
    std::function<void(const std::string& line)> OnLine;
    std::function<void(int stage, int percent)> OnProgress;
    // Called once the worker has been asked to stop after a Ctrl+C.
    std::function<void()> OnStop;
};

// Runs the programming worker on `link` (logged in already) to its end,
// polling it on `watchClock`. A Ctrl+C (`interrupted` rising) asks the worker
// to stop: it ends after the current stage.
EngineRun RunEngine(CZelkManager& link, const std::string& filePath, bool skipIfInstalled,
                    bool noRestart, Clock& watchClock, std::atomic<int>& interrupted,
                    const EngineWatch& watch);

// What a run stopped in `stage` has left on the appliance, for the operator.
std::string StoppedStateText(int stage, const std::vector<std::string>& lines);

// Progress of the page writes: "12.5 blocks/s, 0:41 left".
std::string RateText(int percent, int pages, uint32_t elapsedMs);

}  // namespace ostrel::cli
