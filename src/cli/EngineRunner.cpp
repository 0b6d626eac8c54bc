/*
 * Gives names to the programming stages, runs the programming worker to its end and describes what
 * a stopped run leaves behind. RunEngine starts a CProgThread on an already logged-in link and
 * then polls it every WATCH_INTERVAL_MS on the given clock. On each pass it drains the worker's
 * status lines into the EngineRun and the EngineWatch callbacks, and reports any change of stage
 * or percentage. A change in the shared interrupt counter makes it ask the worker to stop once.
 * StoppedStateText and RateText turn a run's final stage, status lines and page count into
 * operator text.
 */
#include "cli/EngineRunner.h"

#include <algorithm>
#include <cstdio>

#include "programming/ProgThread.h"

namespace ostrel::cli {

namespace {
// Polling period of the watch loop: a stage or percentage change reaches OnProgress at most about
// this long after the worker makes it.
constexpr uint32_t WATCH_INTERVAL_MS = 50;
}  // namespace

// Stage numbers without a case of their own, including final ones, fall through to ResultName.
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
            return ResultName(stage);
    }
}

// Any stage other than complete, skipped or failed reads "cancelled", including an unlisted
// in-progress number.
std::string ResultName(int stage) {
    switch (stage) {
        case STAGE_COMPLETE:
            return "complete";
        case STAGE_SKIPPED:
            return "skipped";
        case STAGE_FAILED:
            return "failed";
        default:
            return "cancelled";
    }
}

// EngineRun.Lines keeps every status line except those starting with '<'; Interrupted is true only
// if the stop request came before the run reached a final stage.
EngineRun RunEngine(CZelkManager& link, const std::string& filePath, bool skipIfInstalled,
                    bool noRestart, Clock& watchClock, std::atomic<int>& interrupted,
                    const EngineWatch& watch) {
    EngineRun run;
    // The worker gets a pointer to this flag through RunningFlag, and the loop ends as soon as it
    // reads 0, even if the stage is not final.
    std::atomic<int> running{1};
    CProgThread engine(link);
    engine.FilePath = filePath;
    engine.SkipIfInstalled = skipIfInstalled ? 1 : 0;
    engine.NoRestart = noRestart ? 1 : 0;
    engine.RunningFlag = &running;

    // Only a change from this snapshot counts as Ctrl+C, so presses made before this run began do
    // not stop it.
    const int interruptsBefore = interrupted.load();
    int shownStage = -1;
    int shownPercent = -2;
    // Empties the worker's status queue on each call; lines beginning with '<' are skipped, so
    // neither Lines nor OnLine ever sees them.
    auto drain = [&] {
        std::string line;
        while (engine.GetStatusLine(line)) {
            if (!line.empty() && line[0] == '<') {
                continue;
            }
            run.Lines.push_back(line);
            if (watch.OnLine) {
                watch.OnLine(line);
            }
        }
    };
    // The start is reported before the worker runs: on a fast link it may
    // finish before the first look at its stage.
    shownStage = engine.Stage.load();
    shownPercent = engine.Percent.load();
    if (watch.OnProgress) {
        watch.OnProgress(shownStage, shownPercent);
    }
    engine.Start();
    for (;;) {
        // The stage is read before draining, so the lines drained in a pass reach OnLine before
        // the progress event for that stage.
        const int stage = engine.Stage.load();
        drain();
        const int percent = engine.Percent.load();
        if ((stage != shownStage || percent != shownPercent) && watch.OnProgress) {
            watch.OnProgress(stage, percent);
        }
        shownStage = stage;
        shownPercent = percent;
        // Stages from STAGE_COMPLETE upward are final results, so the loop stops on any of them.
        if (stage >= STAGE_COMPLETE || running.load() == 0) {
            break;
        }
        // Only the first change sends RequestStop and OnStop; further presses during the same run
        // do nothing more.
        if (!run.Interrupted && interrupted.load() != interruptsBefore) {
            run.Interrupted = true;
            engine.RequestStop();
            if (watch.OnStop) {
                watch.OnStop();
            }
        }
        watchClock.Sleep(WATCH_INTERVAL_MS);
    }
    // The stop request is also sent on the normal exit paths before Join, and the last drain
    // collects lines written after the final poll.
    engine.RequestStop();
    engine.Join();
    drain();
    run.Stage = engine.Stage.load();
    // A Ctrl+C that came too late to cut the run short is not reported as an interruption.
    if (run.Stage >= STAGE_COMPLETE) {
        run.Interrupted = false;
    }
    return run;
}

std::string StoppedStateText(int stage, const std::vector<std::string>& lines) {
    // Only an exact "Loader Running" line counts; it decides the text for stops before the erase
    // stage.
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
        default:
            return "the new firmware is written and valid but the appliance was not restarted: "
                   "restart it";
    }
}

// Returns an empty string until there is progress, pages and elapsed time, which also keeps the
// divisions from dividing by zero.
std::string RateText(int percent, int pages, uint32_t elapsedMs) {
    if (percent <= 0 || pages <= 0 || elapsedMs == 0) {
        return "";
    }
    // Example: 50 percent of 200 pages after 8000 ms gives 100 pages done and a rate of 12.5
    // pages/s, then (200-100)/12.5+0.5 = 8.5, which truncates to 8 and prints "12.5 blocks/s, 0:08
    // left".
    const double done = static_cast<double>(percent) * pages / 100.0;
    const double rate = done * 1000.0 / elapsedMs;
    const int left = rate > 0 ? static_cast<int>((pages - done) / rate + 0.5) : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f blocks/s, %d:%02d left", rate, left / 60, left % 60);
    return text;
}

}  // namespace ostrel::cli
