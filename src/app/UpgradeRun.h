#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/ResultCode.h"
#include "app/RetryPolicy.h"
#include "link/ZelkManager.h"
#include "platform/ChangeSignal.h"
#include "programming/ProgStages.h"

namespace ostrel {
class CProgThread;
}  // namespace ostrel

namespace ostrel::app {

// How an upgrade ended.
enum class UpgradeResult { Complete, Skipped, Failed, Cancelled };

// "complete", "skipped", "failed" or "cancelled".
std::string ResultName(UpgradeResult result);
// The result a final stage (STAGE_COMPLETE or later) stands for.
UpgradeResult ResultOfStage(int stage);
// The name of a stage in progress reports ("erase", "program", ...); a final
// stage is named by its result.
std::string StageName(int stage);
// Whether a status line is the engine's closing line ("Programming
// complete", "Programming failed", ...). "Programming failed" also comes as
// an ordinary line after a failed write; it is then the failure's reason.
bool IsClosingLine(const std::string& line);

// What a run stopped in `stage` (below STAGE_COMPLETE) has left on the
// appliance, for the operator; `lines` are the run's status lines.
std::string StoppedStateText(int stage, const std::vector<std::string>& lines);

// The typed end of an upgrade.
struct UpgradeOutcome {
    UpgradeResult Result = UpgradeResult::Failed;
    // The final stage, or the stage a stop cut short (or would have run next).
    int Stage = STAGE_START;
    // The last stage the engine worked in (below STAGE_COMPLETE): where a
    // failed run failed.
    int WorkStage = STAGE_START;
    // Ended by a stop request before a final stage (Result is Cancelled).
    bool Stopped = false;
    // The engine found the file's version installed (its skip decision).
    bool AlreadyInstalled = false;
    // Failed or cancelled: why, in the operator's words. After a stop, what
    // the stop has left on the appliance (StoppedStateText).
    std::string Reason;
    // The engine's status lines, its internal markers left out.
    std::vector<std::string> Lines;
    // The stable code of how it ended (UpgradeEndCode); Ok when complete or
    // skipped.
    ResultCode Code = ResultCode::Internal;
};

// A firmware file read and checked before anything is sent.
struct FirmwareFileCheck {
    bool Usable = false;
    size_t Pages = 0;
    uint32_t Version = 0;
    int Layout = 0;  // LayoutKind
    // When not usable: the operator's message ("Fatal Error: Bad file",
    // "Failed to open file '...'", "Failed to load binary image").
    std::string Reason;
};
FirmwareFileCheck CheckFirmwareFile(const std::string& path);
// The same from bytes read already.
FirmwareFileCheck CheckFirmwareBytes(const std::string& bytes);

// What a front wants to hear of a run. Every call comes on the thread that
// calls Poll (or RunToEnd); each member may be left empty.
struct UpgradeObserver {
    // Every status line in order; `marker` for the engine's internal markers
    // ("<ProgThread Started>"), which only a full log shows.
    std::function<void(const std::string& line, bool marker)> OnLine;
    // The stage or the engine's percentage (-1: none) changed; also once
    // before the engine starts.
    std::function<void(int stage, int percent)> OnProgress;
    // RunToEnd has passed a stop request on to the engine.
    std::function<void()> OnStopRequested;
    // The run has ended (once).
    std::function<void(const UpgradeOutcome& outcome)> OnFinished;
    // When set, RunToEnd sleeps on this signal instead of its own, and the
    // engine notifies it: whoever makes `stopWanted` turn true notifies it
    // too, and the stop is passed on at once instead of at the next look.
    ChangeSignal* Wake = nullptr;
};

struct UpgradeOptions {
    std::string FilePath;
    bool SkipIfInstalled = false;
    bool Restart = true;  // restart into the new firmware afterwards
    // The file's bytes as they were read and checked (LoadVerifiedFirmware):
    // when set, the engine programs these and never opens FilePath.
    std::shared_ptr<const std::string> FileBytes{};
    // How the engine's own logins are tried (before the loader starts, and
    // to find a loader whose start went unacknowledged).
    RetryPolicy Retries{};
};

// One upgrade of the appliance `link` is logged in to: starts the
// programming engine on its own thread (which owns the link until the run is
// over), and turns what it sees of it into status lines, progress and a
// typed outcome for the observer.
//
// An image the appliance does not validate is written once more before the
// run counts as failed: block acknowledgements name no block, so on a lossy
// link a late one can stand in for the next block's, and only the
// appliance's own image check sees that. The engine then runs its stages
// again from the start, on the flash loader's session; its first closing
// line is replaced by UPGRADING_AGAIN. A run is complete only when the
// appliance has validated the image it holds.
//
// Two ways to drive it: a polled front (the window) calls Start, then Poll
// from its timer (Poll never waits), and to end early RequestStop, waits in
// its own way until WorkerRunning() is false, then Stop. A blocking front
// (the command line) calls RunToEnd.
class UpgradeRun {
  public:
    // How often RunToEnd looks at the engine's progress when it has nothing
    // else to show: often enough for a smooth progress bar.
    static constexpr uint32_t WATCH_INTERVAL_MS = 50;
    // How often an image is written in all when the appliance does not
    // validate it.
    static constexpr int WRITES_ON_FAILED_VALIDATION = 2;
    // The status line between a failed validation and the next write.
    static constexpr const char* UPGRADING_AGAIN =
        "The appliance did not validate the image: programming it again";

    UpgradeRun(CZelkManager& link, UpgradeOptions options, UpgradeObserver observer = {});
    // Stops the engine and waits for its thread.
    ~UpgradeRun();
    UpgradeRun(const UpgradeRun&) = delete;
    UpgradeRun& operator=(const UpgradeRun&) = delete;

    // Starts the engine. False (nothing runs) when no thread could be made.
    bool Start();
    // One look: new status lines, progress and, once, the end. True while
    // the run goes on.
    bool Poll();
    // Asks the engine to stop: it ends the stage in progress.
    void RequestStop();
    // Ends the engine (asking it to stop if it still runs) and waits for its
    // thread; then takes what is left and settles the outcome.
    void Stop();
    // Runs to the end. It looks at the engine as soon as it has a new status
    // line, a new stage or has ended, and otherwise every `lookIntervalMs`
    // (real time) for its percentage and for `stopWanted`; when that turns
    // true the engine is asked to stop.
    const UpgradeOutcome& RunToEnd(const std::function<bool()>& stopWanted,
                                   uint32_t lookIntervalMs = WATCH_INTERVAL_MS);

    bool Started() const { return engine_ != nullptr; }
    // The engine's thread has not ended yet.
    bool WorkerRunning() const { return running_.load() != 0; }
    bool Finished() const { return finished_; }
    bool StopRequested() const { return stopRequested_; }
    // How often the engine has been started (2 after a failed validation).
    int Writes() const { return writes_; }
    // The outcome, once Finished.
    const UpgradeOutcome& Outcome() const { return outcome_; }
    // The engine's stage and percentage now (STAGE_START, -1 before Start).
    int Stage() const;
    int Percent() const;
    // The engine found the file's version installed.
    bool AlreadyInstalled() const;
    // The engine's reason so far ("" while none); any thread may ask.
    std::string CurrentReason() const;

  private:
    // Creates and starts an engine; false when no thread could be made.
    bool StartEngine();
    // Puts `engine` in place; returns the one it replaced.
    std::unique_ptr<CProgThread> SetEngine(std::unique_ptr<CProgThread> engine);
    void Drain();
    // One status line to the outcome and the observer.
    void TakeLine(const std::string& line);
    void Report(int stage, int percent);
    void Settle(int stage);
    // After the engine ended in `stage`: whether the image is to be written
    // once more, and doing so.
    bool ShouldWriteAgain(int stage) const;
    bool WriteAgain();

    CZelkManager& link_;
    // An upgrade changes one appliance: while the run exists, the link takes
    // answers only from the appliance's own address (the engine's logins,
    // the loader boot and every reply).
    CZelkManager::OneApplianceScope oneAppliance_;
    UpgradeOptions options_;
    UpgradeObserver observer_;
    // Replaced only through SetEngine, under engineLock_, because other
    // threads (the engine's own, through its prompter) ask CurrentReason.
    std::unique_ptr<CProgThread> engine_;
    mutable std::mutex engineLock_;
    std::atomic<int> running_{0};
    // What the engine tells RunToEnd's wait, unless the observer brings its
    // own (Signal()).
    ChangeSignal changed_;
    ChangeSignal& Signal() { return observer_.Wake != nullptr ? *observer_.Wake : changed_; }
    bool finished_ = false;
    bool stopRequested_ = false;
    int writes_ = 0;
    int shownStage_ = -1;
    int shownPercent_ = -2;
    UpgradeOutcome outcome_;
};

// After an upgrade that restarted the appliance into its new firmware, the
// appliance may still be on its way back (the engine's own wait may have
// ended early on a lossy link): keeps logging in for up to
// AFTER_UPGRADE_WAIT_MS, taking answers only from its own address. True once
// it answers.
inline constexpr uint32_t AFTER_UPGRADE_WAIT_MS = CZelkManager::LONGEST_RESTART_MS;
bool AwaitApplianceAfterUpgrade(CZelkManager& link);

// Measures the writing rate: "12.5 blocks/s, 0:41 left" for an image of
// `pages` pages, from looks at the engine's stage and percentage on a clock.
// Says nothing until the percentage has moved on from the first look in the
// writing stage, so no rate is shown before it can be measured.
class WriteRateMeter {
  public:
    explicit WriteRateMeter(size_t pages) : pages_(pages) {}
    void Observe(int stage, int percent, uint32_t tick);
    std::string Text() const;

  private:
    size_t pages_;
    bool started_ = false;
    int startPercent_ = 0;
    uint32_t startTick_ = 0;
    int percent_ = 0;
    uint32_t tick_ = 0;
};

}  // namespace ostrel::app
