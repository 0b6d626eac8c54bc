/*
 * Drives one firmware upgrade. It starts a CProgThread engine on its own thread with the run's
 * options, then repeatedly reads the engine's atomic stage and percentage and drains its queued
 * status lines into the outcome and the observer, until a final stage or the worker's end settles
 * the outcome once. A failed run whose reason is VALIDATION_FAILED gets a fresh engine (up to
 * WRITES_ON_FAILED_VALIDATION writes in all), with its closing line replaced by UPGRADING_AGAIN.
 * engine_ is swapped only under engineLock_, so CurrentReason can be asked from other threads.
 * Stage and result naming, stop-state text, firmware checks and a write-rate meter sit beside it.
 */
#include "app/UpgradeRun.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "firmware/Firmware.h"
#include "programming/ProgThread.h"

namespace ostrel::app {

namespace {
// Used only when the image gives no failure message of its own.
constexpr const char* LOAD_FAILED = "Failed to load binary image";
// Matched as whole strings only: a line with any extra text is not a closing line.
constexpr const char* CLOSING_LINES[] = {"Programming complete", "Programming failed",
                                         "Programming cancelled", "Programming skipped"};
}  // namespace

std::string ResultName(UpgradeResult result) {
    switch (result) {
        case UpgradeResult::Complete:
            return "complete";
        case UpgradeResult::Skipped:
            return "skipped";
        case UpgradeResult::Failed:
            return "failed";
        case UpgradeResult::Cancelled:
            // Falls out to the return below, so a value outside the four enumerators also reads
            // "cancelled" and every path returns.
            break;
    }
    return "cancelled";
}

// Every stage that is not one of the three listed, in-progress stages included, maps to Cancelled;
// Settle asks only for stages at or past STAGE_COMPLETE.
UpgradeResult ResultOfStage(int stage) {
    switch (stage) {
        case STAGE_COMPLETE:
            return UpgradeResult::Complete;
        case STAGE_SKIPPED:
            return UpgradeResult::Skipped;
        case STAGE_FAILED:
            return UpgradeResult::Failed;
        default:
            return UpgradeResult::Cancelled;
    }
}

std::string StageName(int stage) {
    switch (stage) {
        case STAGE_START:
            return "start";
        case STAGE_LOADING:
            return "loading";
        case STAGE_START_LOADER:
            return "start-loader";
        case STAGE_ERASE:
            return "erase";
        case STAGE_PROGRAM:
            return "program";
        case STAGE_VALIDATE:
            return "validate";
        case STAGE_RESTART:
            return "restart";
        default:
            // STAGE_COMPLETE, STAGE_SKIPPED and STAGE_FAILED are named by their result; any other
            // unlisted value reads "cancelled".
            return ResultName(ResultOfStage(stage));
    }
}

bool IsClosingLine(const std::string& line) {
    // A linear search of the four closing lines with exact string comparison.
    return std::find(std::begin(CLOSING_LINES), std::end(CLOSING_LINES), line) !=
           std::end(CLOSING_LINES);
}

std::string StoppedStateText(int stage, const std::vector<std::string>& lines) {
    // True when the exact line "Loader Running" appears anywhere among the lines; only the three
    // earliest stages depend on it, and the later ones assume the loader runs.
    const bool loaderRunning =
        std::find(lines.begin(), lines.end(), "Loader Running") != lines.end();
    // A stop ends the stage in progress: `stage` is the one it cut short,
    // or the one that would have run next when it came between stages.
    switch (stage) {
        case STAGE_START:
        case STAGE_LOADING:
        case STAGE_START_LOADER:
            return loaderRunning
                       ? "nothing was erased, but the appliance runs its flash loader: restart it"
                       : "nothing was erased: the appliance is unchanged";
        case STAGE_ERASE:
            return "the flash may be partly erased and the appliance runs its flash loader: run "
                   "the upgrade again";
        case STAGE_PROGRAM:
            return "the flash is erased or partly written and the appliance runs its flash "
                   "loader: run the upgrade again";
        case STAGE_VALIDATE:
            return "the new firmware is written but not validated and the appliance runs its "
                   "flash loader: run the upgrade again";
        // Covers STAGE_RESTART and any stage not listed above.
        default:
            return "the new firmware is written and valid but the appliance was not restarted: "
                   "restart it";
    }
}

namespace {

// What an image loaded (or not) from a file or from bytes tells.
FirmwareFileCheck CheckLoadedImage(const CFirmware& image, bool loaded) {
    FirmwareFileCheck check;
    // A load that reports success but yields no pages is unusable too. The image's own message is
    // preferred; LOAD_FAILED is used when it is empty, and Reason stays empty on success.
    if (!loaded || image.PageCount() == 0) {
        check.Reason = image.FailureMessage().empty() ? LOAD_FAILED : image.FailureMessage();
        return check;
    }
    check.Usable = true;
    check.Pages = image.PageCount();
    check.Version = image.Version;
    check.Layout = image.GetLayoutKind();
    return check;
}

}  // namespace

// Nothing of the loaded image outlives the call; only the summary in FirmwareFileCheck is
// returned.
FirmwareFileCheck CheckFirmwareFile(const std::string& path) {
    CFirmware image;  // shows nothing: the reason is returned
    const bool loaded = image.LoadFile(path);
    return CheckLoadedImage(image, loaded);
}

FirmwareFileCheck CheckFirmwareBytes(const std::string& bytes) {
    CFirmware image;  // shows nothing: the reason is returned
    const bool loaded = image.LoadBytes(bytes);
    return CheckLoadedImage(image, loaded);
}

// The one-appliance scope is taken at construction, before any engine exists, and held until the
// run is destroyed.
UpgradeRun::UpgradeRun(CZelkManager& link, UpgradeOptions options, UpgradeObserver observer)
    : link_(link),
      oneAppliance_(link),
      options_(std::move(options)),
      observer_(std::move(observer)) {}

UpgradeRun::~UpgradeRun() {
    // The engine holds pointers to running_ and to the change signal, so its thread is stopped and
    // joined before those members go away.
    if (engine_) {
        engine_->RequestStop();
        engine_->Join();
    }
}

bool UpgradeRun::Start() {
    // A second call only reports whether an engine exists; after a run settled without any engine
    // (RunToEnd's failed start) it returns false.
    if (engine_ || finished_) {
        return engine_ != nullptr;
    }
    return StartEngine();
}

bool UpgradeRun::StartEngine() {
    auto engine = std::make_unique<CProgThread>(link_);
    engine->FilePath = options_.FilePath;
    engine->FileBytes = options_.FileBytes;
    // The engine takes ints: NoRestart is the inverse of Restart.
    engine->SkipIfInstalled = options_.SkipIfInstalled ? 1 : 0;
    engine->NoRestart = options_.Restart ? 0 : 1;
    engine->LoginTries = options_.Retries.Tries();
    // The per-try wait is derived from the link's login timeout by the retry policy.
    engine->LoginWaitMs = options_.Retries.WaitPerTry(CZelkManager::LOGIN_TIMEOUT_MS);
    // The engine's thread writes and signals through these pointers, which the destructor's join
    // keeps valid.
    engine->RunningFlag = &running_;
    engine->Changed = &Signal();
    // The start is reported before the engine runs: on a fast link it may
    // finish before the first look at its stage.
    Report(engine->Stage.load(), engine->Percent.load());
    // Set before the thread starts so WorkerRunning is true from the moment the engine can run; it
    // is reset if the start fails.
    running_.store(1);
    // In place before it runs: its messages may ask for CurrentReason at once.
    SetEngine(std::move(engine));
    try {
        engine_->Start();
    } catch (const std::system_error&) {
        running_.store(0);
        SetEngine(nullptr);
        return false;
    }
    // Counts only engines that started: 1 after the first write, 2 after one rewrite.
    ++writes_;
    return true;
}

bool UpgradeRun::ShouldWriteAgain(int stage) const {
    // Needs engine_ set. With WRITES_ON_FAILED_VALIDATION 2, the first engine (writes_ 1) may be
    // followed by one more, and the second (writes_ 2) may not. A stop request or any other
    // failure reason rules a rewrite out.
    return stage == STAGE_FAILED && !stopRequested_ && writes_ < WRITES_ON_FAILED_VALIDATION &&
           engine_->Reason() == CProgThread::VALIDATION_FAILED;
}

// The engine has queued its closing line and has nothing left to do. Its
// lines are passed on without that line (the run goes on), then the next
// engine starts.
bool UpgradeRun::WriteAgain() {
    std::string line;
    std::vector<std::string> lines;
    // Every queued line is collected first, so the closing line, the last one, can be held back.
    while (engine_->GetStatusLine(line)) {
        lines.push_back(line);
    }
    std::string closing;
    // When the last line is not a closing line, nothing is held back and closing stays empty.
    if (!lines.empty() && IsClosingLine(lines.back())) {
        closing = lines.back();
        lines.pop_back();
    }
    lines.push_back(UPGRADING_AGAIN);
    for (const auto& text : lines) {
        TakeLine(text);
    }
    // The old engine's thread ends before the next engine starts on the same link.
    engine_->RequestStop();
    engine_->Join();
    // The finished engine stays when no next one can start: the run then
    // settles with its reason.
    std::unique_ptr<CProgThread> previous = SetEngine(nullptr);
    // StartEngine reports the new engine's first stage and raises writes_.
    if (!StartEngine()) {
        // The old engine is put back so Poll goes on to settle its failed stage; UPGRADING_AGAIN
        // has already been passed on, so the held-back closing line follows it.
        SetEngine(std::move(previous));
        TakeLine(closing);
        return false;
    }
    return true;
}

int UpgradeRun::Stage() const {
    // Read without engineLock_, unlike CurrentReason.
    return engine_ ? engine_->Stage.load() : STAGE_START;
}

int UpgradeRun::Percent() const {
    return engine_ ? engine_->Percent.load() : -1;
}

bool UpgradeRun::AlreadyInstalled() const {
    return engine_ && engine_->AlreadyInstalled.load() != 0;
}

std::string UpgradeRun::CurrentReason() const {
    // Keeps SetEngine from replacing the engine in the middle of the call.
    std::lock_guard lock(engineLock_);
    return engine_ ? engine_->Reason() : std::string();
}

std::unique_ptr<CProgThread> UpgradeRun::SetEngine(std::unique_ptr<CProgThread> engine) {
    std::lock_guard lock(engineLock_);
    // The replaced engine goes back to the caller, so it is destroyed, if at all, after the lock
    // is released.
    std::swap(engine_, engine);
    return engine;
}

void UpgradeRun::Drain() {
    std::string line;
    // Takes only the lines queued so far; later ones wait for the next look.
    while (engine_->GetStatusLine(line)) {
        TakeLine(line);
    }
}

void UpgradeRun::TakeLine(const std::string& line) {
    // Lines starting with '<' are internal markers: the observer gets them, flagged, but the
    // outcome's Lines does not. An empty line counts as ordinary.
    const bool marker = !line.empty() && line[0] == '<';
    if (!marker) {
        outcome_.Lines.push_back(line);
    }
    if (observer_.OnLine) {
        observer_.OnLine(line, marker);
    }
}

void UpgradeRun::Report(int stage, int percent) {
    // Repeats are dropped. Since shownPercent_ starts at -2, the first call passes unless it is
    // exactly (-1, -2).
    if (stage == shownStage_ && percent == shownPercent_) {
        return;
    }
    shownStage_ = stage;
    shownPercent_ = percent;
    if (observer_.OnProgress) {
        observer_.OnProgress(stage, percent);
    }
}

bool UpgradeRun::Poll() {
    if (!engine_ || finished_) {
        return false;
    }
    // The stage first: a final stage is published after its closing line,
    // so the lines taken next include it.
    const int stage = engine_->Stage.load();
    // Checked before draining so that WriteAgain can still hold back the failed engine's closing
    // line.
    if (ShouldWriteAgain(stage) && WriteAgain()) {
        return true;
    }
    Drain();
    Report(stage, engine_->Percent.load());
    // Final stages are STAGE_COMPLETE and above.
    if (stage >= STAGE_COMPLETE) {
        Settle(stage);
        // The engine has nothing left to do; let its thread end.
        engine_->RequestStop();
        return false;
    }
    if (!WorkerRunning()) {
        // Stopped before a final stage.
        engine_->Join();
        Drain();
        const int last = engine_->Stage.load();
        Report(last, engine_->Percent.load());
        Settle(last);
        return false;
    }
    return true;
}

void UpgradeRun::RequestStop() {
    // Besides reaching the engine, this also rules out any rewrite of the image.
    stopRequested_ = true;
    if (engine_) {
        engine_->RequestStop();
    }
}

void UpgradeRun::Stop() {
    if (!engine_) {
        return;
    }
    engine_->RequestStop();
    engine_->Join();
    // Only joins when Poll has already settled; otherwise settles with the stage the engine ended
    // in.
    if (!finished_) {
        const int stage = engine_->Stage.load();
        Drain();
        Report(stage, engine_->Percent.load());
        Settle(stage);
    }
}

const UpgradeOutcome& UpgradeRun::RunToEnd(const std::function<bool()>& stopWanted,
                                           uint32_t lookIntervalMs) {
    // When no engine can start, the outcome carries an Internal code and OnFinished is not called,
    // since Settle never runs.
    if (!Started() && !finished_ && !Start()) {
        outcome_.Reason = "The programming worker could not be started";
        outcome_.Code = ResultCode::Internal;
        finished_ = true;
        return outcome_;
    }
    ChangeSignal& signal = Signal();
    // The count is carried from wait to wait, so each wait is measured against the changes already
    // looked at.
    uint64_t seen = signal.Changes();
    while (Poll()) {
        // A stop is asked once: stopRequested_ keeps both the request and OnStopRequested from
        // repeating.
        if (!stopRequested_ && stopWanted && stopWanted()) {
            RequestStop();
            if (observer_.OnStopRequested) {
                observer_.OnStopRequested();
            }
        }
        seen = signal.WaitPast(seen, lookIntervalMs);
    }
    // Joins the engine's thread; the outcome was normally settled by Poll already.
    Stop();
    return outcome_;
}

void UpgradeRun::Settle(int stage) {
    if (finished_) {
        return;
    }
    finished_ = true;
    outcome_.Stage = stage;
    // A stopped run worked in the stage it stopped in; for a final stage the engine tells where it
    // last worked.
    outcome_.WorkStage = stage < STAGE_COMPLETE ? stage : engine_->WorkStage.load();
    outcome_.AlreadyInstalled = AlreadyInstalled();
    outcome_.Stopped = stage < STAGE_COMPLETE;
    outcome_.Result = outcome_.Stopped ? UpgradeResult::Cancelled : ResultOfStage(stage);
    if (outcome_.Stopped) {
        outcome_.Reason = StoppedStateText(stage, outcome_.Lines);
    } else if (outcome_.Result == UpgradeResult::Failed ||
               outcome_.Result == UpgradeResult::Cancelled) {
        // Reached for a failure, or for a final stage that ResultOfStage does not name.
        outcome_.Reason = engine_->Reason();
        // An engine that named no reason: its line before the closing one.
        const auto& lines = outcome_.Lines;
        if (outcome_.Reason.empty() && lines.size() >= 2) {
            // For example, lines ending "Erase timeout", "Programming failed" give the reason
            // "Erase timeout".
            outcome_.Reason = lines[lines.size() - 2];
        }
        if (outcome_.Reason.empty()) {
            // With no lines this is "Programming failed"; with exactly one line it is that line.
            outcome_.Reason = lines.empty() ? "Programming failed" : lines.back();
        }
    }
    // Every ending gets a code, stopped ones included.
    outcome_.Code = UpgradeEndCode(stage, outcome_.Stopped, engine_->Failure.load(), link_);
    if (observer_.OnFinished) {
        observer_.OnFinished(outcome_);
    }
}

bool AwaitApplianceAfterUpgrade(CZelkManager& link) {
    // The scope lasts only for the wait and is released on return.
    CZelkManager::OneApplianceScope oneAppliance(link);
    return link.Reconnect(AFTER_UPGRADE_WAIT_MS);
}

void WriteRateMeter::Observe(int stage, int percent, uint32_t tick) {
    // Only the writing stage with a real percentage counts; the first such look fixes the start
    // point.
    if (stage != STAGE_PROGRAM || percent < 0) {
        return;
    }
    if (!started_) {
        started_ = true;
        startPercent_ = percent;
        startTick_ = tick;
    }
    percent_ = percent;
    tick_ = tick;
}

std::string WriteRateMeter::Text() const {
    // Unsigned subtraction keeps the elapsed time right across one wrap of the tick counter.
    const uint32_t elapsedMs = tick_ - startTick_;
    if (!started_ || percent_ <= startPercent_ || pages_ == 0 || elapsedMs == 0) {
        return "";
    }
    const double pages = static_cast<double>(pages_);
    // For example, 500 pages going from 10% at tick 1000 to 30% at tick 9000: 100 pages written in
    // 8000 ms is 12.5 blocks/s. The remaining 350 pages need 28 s, giving "12.5 blocks/s, 0:28
    // left".
    const double written = (percent_ - startPercent_) * pages / 100.0;
    const double rate = written * 1000.0 / elapsedMs;
    const double left = (100 - percent_) * pages / 100.0 / rate;
    // Rounded to the nearest second.
    const int seconds = static_cast<int>(left + 0.5);
    char text[64];
    std::snprintf(text, sizeof text, "%.1f blocks/s, %d:%02d left", rate, seconds / 60,
                  seconds % 60);
    return text;
}

}  // namespace ostrel::app
