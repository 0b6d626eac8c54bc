// batch: the Batch Program window's script, firmware table and log, with up
// to --parallel units at once (each on its own link and socket), a journal,
// resuming and dry runs. The walk, the units and their plans are the
// window's (app::BatchRun), the journal's rules are app::BatchJournal's; this
// file parses and prints.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/BatchJournal.h"
#include "app/BatchLogFile.h"
#include "app/BatchParallel.h"
#include "app/BatchRun.h"
#include "app/UpgradeRun.h"
#include "cli/CliContext.h"
#include "cli/TrustedFirmware.h"

namespace ostrel::cli {

namespace {

// ShowRunning redraws the live view at most once per this many milliseconds of WatchClock.
constexpr uint32_t LIVE_INTERVAL_MS = 250;
// Units are upgraded unless their version is installed, as the window's
// "Skip if firmware already installed" box does by default.
constexpr bool SKIP_IF_INSTALLED = true;

// A unit's link talks to the operator through this: its messages name the
// unit's appliance.
class UnitPrompter : public HeadlessPrompter {
  public:
    // The address is kept so that each message the console shows names the unit it concerns.
    UnitPrompter(ConsolePrompter& console, std::string address)
        : console_(console), address_(std::move(address)) {}
    // Only messages are routed; caption and icon are dropped, and the base class's behaviour stays
    // for everything else.
    MessageAnswer ShowMessage(const std::string& text, const std::string& /*caption*/,
                              MessageButtons buttons, MessageIcon /*icon*/) override {
        return console_.ShowMessageAbout(address_, text, buttons);
    }

  private:
    ConsolePrompter& console_;
    std::string address_;
};

// A failed unit's (or a refused plan's) stage, error and code.
void AddFailure(Json& entry, const app::BatchUnit& unit) {
    // The same three fields go into both the summary entry and the unit event; the code is written
    // as its text.
    entry["stage"] = unit.FailedStage;
    entry["error"] = unit.Error;
    entry["code"] = app::ResultCodeText(unit.Code);
}

// Serves as BatchRun's hooks and printer: it turns unit events into text, JSON events, journal
// records and the final result. CommandBatch fills the public fields before calling Run.
class BatchPrinter {
  public:
    BatchPrinter(CliContext& context, bool dryRun)
        : context_(context),
          environment_(context.Environment),
          output_(context.Output),
          dryRun_(dryRun),
          interruptsAtStart_(context.Environment.Interrupted.load()) {}

    // Passed both to the journal's Begin and to the batch settings.
    int Parallel = 1;
    // Null without --journal; Resume and RetryFailed count only when it is set.
    app::BatchJournal* Journal = nullptr;
    bool Resume = false;
    // Only the units the journal shows failed are run (--retry-failed).
    bool RetryFailed = false;
    app::BatchGuard Guard;
    // Null on a dry run.
    app::BatchLogFile* Log = nullptr;
    // The firmware files read and judged before the first unit.
    const app::BatchFirmware* Firmware = nullptr;

    int Run(std::vector<std::string> script, const std::filesystem::path& folder);

  private:
    // Compares against the interrupt count at construction, so interrupts from before the batch do
    // not count.
    bool Interrupted() const { return environment_.Interrupted.load() != interruptsAtStart_; }
    void LogLine(const std::string& text, const std::string& address);
    bool DoneEarlier(int line, const std::string& address);
    app::UnitUpgrade Upgrade(app::BatchUnit& unit, CZelkManager& link, const std::string& file,
                             bool skip);
    void UnitDone(app::BatchUnit& unit);
    void ShowRunning(const std::list<std::unique_ptr<app::BatchUnit>>& running);

    CliContext& context_;
    CliEnvironment& environment_;
    CliOutput& output_;
    bool dryRun_;
    int interruptsAtStart_;
    Json units_ = Json::array();
    // Entries for the final result's "units" array, in completion order.
    int refused_ = 0;  // dry run: units the real run would fail
    uint32_t lastLive_ = 0;
};

void BatchPrinter::LogLine(const std::string& text, const std::string& address) {
    // Each log line goes to the text output, to an event carrying its address when there is one,
    // and to the batch log file.
    output_.Text(text);
    Json event = {{"event", "log"}};
    if (!address.empty()) {
        event["address"] = address;
    }
    event["line"] = text;
    output_.Event(event);
    if (Log != nullptr) {
        Log->Line(text);
    }
}

bool BatchPrinter::DoneEarlier(int line, const std::string& address) {
    // Only a resumed run with a journal skips units.
    if (Journal == nullptr || !Resume) {
        return false;
    }
    switch (Journal->DoneEarlier(line, address)) {
        case app::BatchJournal::Earlier::Done:
            return true;
        case app::BatchJournal::Earlier::FirmwareChanged:
            // A changed firmware file makes the unit run again, with a note saying so.
            output_.Note(address + ": its firmware file changed since an earlier run; done again",
                         address);
            return false;
        case app::BatchJournal::Earlier::NotDone:
        // A unit that failed or never finished is run again without a note.
        case app::BatchJournal::Earlier::Failed:
            break;
    }
    return false;
}

app::UnitUpgrade BatchPrinter::Upgrade(app::BatchUnit& unit, CZelkManager& link,
                                       const std::string& file, bool skip) {
    auto stopWanted = [this, &unit] { return Interrupted() || unit.Stopping.load(); };
    // Checked before the run is built, so an interrupted or stopping unit never takes the link's
    // appliance scope or starts an engine.
    if (stopWanted()) {
        app::UnitUpgrade cancelled;
        cancelled.Cancelled = true;
        return cancelled;
    }
    app::UpgradeObserver observer;
    observer.OnStopRequested = environment_.OnStopRequested;
    // RunToEnd waits on the unit's own signal, so setting Stopping and notifying it stops the run
    // at once.
    observer.Wake = &unit.Wake;
    observer.OnProgress = [&](int stage, int percent) {
        unit.Stage = stage;
        unit.Percent = percent;
        // Final stages are reported by UnitDone instead. The event shows -1 as 0, while
        // unit.Percent keeps -1 so ShowRunning leaves the percentage out.
        if (stage < STAGE_COMPLETE) {
            output_.Event({{"event", "progress"},
                           {"address", unit.Address},
                           {"stage", app::StageName(stage)},
                           {"percent", std::max(percent, 0)}});
        }
    };
    app::UpgradeOptions options;
    options.FilePath = file;
    // The bytes judged before the first unit are programmed; when none are held for this file, the
    // engine opens FilePath itself.
    options.FileBytes = Firmware != nullptr ? Firmware->BytesFor(file) : nullptr;
    options.SkipIfInstalled = skip;
    options.Retries = context_.Options.Retry;
    app::UpgradeRun run(link, options, observer);
    // RunToEnd joins the engine's thread before returning, so the run can be destroyed here.
    return app::UnitUpgradeOf(run.RunToEnd(stopWanted, app::BatchRun::UNIT_LOOK_INTERVAL_MS));
}

void BatchPrinter::UnitDone(app::BatchUnit& unit) {
    Json entry = {{"line", unit.Line}, {"address", unit.Address}};
    // A dry run records the plan only: nothing goes to the journal, and refused plans are counted
    // for the final result.
    if (dryRun_) {
        const std::string result = app::PlanResultName(unit.Plan.Result);
        entry["result"] = result;
        entry["plan"] = unit.Plan.Text;
        Json event = {{"event", "unit"},    {"line", unit.Line}, {"address", unit.Address},
                      {"state", "planned"}, {"result", result},  {"plan", unit.Plan.Text}};
        if (unit.Plan.Result == app::UnitPlan::Refused) {
            ++refused_;
            AddFailure(entry, unit);
            AddFailure(event, unit);
        }
        output_.Text(unit.Address + ": " + result + ": " + unit.Plan.Text);
        output_.Event(event);
        units_.push_back(entry);
        return;
    }
    // A real unit prints no text line of its own; its progress has already reached the text output
    // through the log lines.
    const std::string result = app::UnitResultName(unit.Result);
    entry["result"] = result;
    if (Journal != nullptr) {
        Journal->Done(unit);
    }
    Json event = {{"event", "unit"},
                  {"line", unit.Line},
                  {"address", unit.Address},
                  {"state", "done"},
                  {"result", result}};
    if (unit.Result == app::BATCH_UNIT_FAILED) {
        AddFailure(entry, unit);
        AddFailure(event, unit);
    }
    output_.Event(event);
    units_.push_back(entry);
}

void BatchPrinter::ShowRunning(const std::list<std::unique_ptr<app::BatchUnit>>& running) {
    // Nothing is drawn without a live output, or sooner than LIVE_INTERVAL_MS after the last
    // drawing.
    if (!output_.IsLive() || TicksSince(environment_.WatchClock, lastLive_) < LIVE_INTERVAL_MS) {
        return;
    }
    lastLive_ = environment_.WatchClock.Tick();
    std::string text;
    for (const auto& unit : running) {
        if (!text.empty()) {
            text += '\n';
        }
        const int stage = unit->Stage.load();
        const int percent = unit->Percent.load();
        // One line per running unit: the address, then the stage, or "logging in" for a negative
        // stage.
        text +=
            unit->Address + "  " + (stage < 0 ? std::string("logging in") : app::StageName(stage));
        // For example, a unit writing at 42% reads "program 42%" after its address.
        if (percent >= 0) {
            text.append(" ").append(std::to_string(percent)).append("%");
        }
    }
    output_.Live(text);
}

int BatchPrinter::Run(std::vector<std::string> script, const std::filesystem::path& folder) {
    // The journal is begun before any unit on a real run; if that fails, nothing has been started.
    if (Journal != nullptr && !dryRun_ && !Journal->Begin(Parallel)) {
        return context_.Fail(app::ResultCode::FileError,
                             Journal->Failure() + "; no unit was started");
    }
    app::BatchSettings settings;
    settings.Folder = folder;
    settings.Port = context_.Port;
    settings.SkipIfInstalled = SKIP_IF_INSTALLED;
    settings.Parallel = Parallel;
    settings.DryRun = dryRun_;
    settings.Retries = context_.Options.Retry;
    settings.Recording.HistoryPath = context_.HistoryPath();
    settings.Recording.Firmware = Firmware;
    settings.Guard = Guard;

    app::BatchHooks hooks;
    hooks.UseLink = [this, &folder](app::BatchUnit& unit,
                                    const std::function<void(CZelkManager&)>& work) {
        // Each unit gets its own prompter, transports and link, built here and destroyed when its
        // work returns.
        UnitPrompter prompter(context_.Prompter, unit.Address);
        // With --source-port, at the port of this unit's place among those
        // running at once.
        const auto transports = context_.UnitTransports();
        CZelkManager link(*transports, environment_.LinkClock, prompter);
        link.ProgramFolder = folder;
        work(link);
    };
    hooks.Upgrade = [this](app::BatchUnit& unit, CZelkManager& link, const std::string& file,
                           bool skip) { return Upgrade(unit, link, file, skip); };
    hooks.OnLogLine = [this](const std::string& text, const std::string& address) {
        LogLine(text, address);
    };
    if (RetryFailed && Journal != nullptr) {
        // With --retry-failed, every unit not recorded as failed is left out.
        hooks.LeftOut = [this](int line, const std::string& address) {
            return Journal->DoneEarlier(line, address) != app::BatchJournal::Earlier::Failed;
        };
    }
    hooks.DoneEarlier = [this](int line, const std::string& address) {
        return DoneEarlier(line, address);
    };
    hooks.OnHalt = [this](const app::BatchHalt& halt) {
        if (Journal != nullptr) {
            Journal->Halt(halt);
        }
    };
    hooks.OnDoneEarlier = [this](int line, const std::string& address) {
        output_.Note(address + ": done in an earlier run", address);
        units_.push_back({{"line", line}, {"address", address}, {"result", "done-earlier"}});
    };
    hooks.OnUnitPlanned = [this](app::BatchUnit& unit) {
        if (Journal != nullptr && !dryRun_) {
            Journal->Start(unit);
        }
    };
    hooks.OnUnitStart = [this](app::BatchUnit& unit) {
        output_.Event({{"event", "unit"},
                       {"line", unit.Line},
                       {"address", unit.Address},
                       {"state", "start"}});
    };
    hooks.OnUnitDone = [this](app::BatchUnit& unit) { UnitDone(unit); };
    // A journal that can no longer be written starts no further unit; the
    // units in flight finish.
    hooks.StopWanted = [this] {
        // A failed journal also stops new units, so no unit runs without its record.
        return Interrupted() || (Journal != nullptr && Journal->Failed());
    };

    app::BatchRun run(std::move(script), settings, hooks);
    run.RunAll(environment_.WatchClock,
               [this](const std::list<std::unique_ptr<app::BatchUnit>>& running) {
                   ShowRunning(running);
               });

    // Read right after the walk, before the result is built.
    const bool interrupted = run.Stopped();
    Json fields;
    if (dryRun_) {
        fields["dryRun"] = true;
    } else {
        fields["success"] = run.SuccessCount();
        fields["failed"] = run.FailedCount();
        fields["skipped"] = run.SkippedCount();
        fields["cancelled"] = run.CancelledCount();
        fields["doneEarlier"] = run.DoneEarlierCount();
        output_.Note("Successful updates : " + std::to_string(run.SuccessCount()) +
                     ", Failed updates : " + std::to_string(run.FailedCount()) +
                     ", Skipped updates : " + std::to_string(run.SkippedCount()));
    }
    fields["units"] = units_;
    // The first matching ending wins: journal failure, interrupt, halt, dry-run refusals, failed
    // units, then success.
    if (Journal != nullptr && Journal->Failed()) {
        return context_.Fail(app::ResultCode::FileError,
                             Journal->Failure() + "; no further unit was started", fields);
    }
    if (interrupted) {
        return context_.Fail(app::ResultCode::Cancelled,
                             "Interrupted: the units not started are left for --resume", fields);
    }
    if (run.Halted()) {
        return context_.Fail(app::ResultCode::Halted, run.Halt().Text(), fields);
    }
    if (refused_ > 0) {
        return context_.Fail(app::ResultCode::UnitsFailed,
                             std::to_string(refused_) + " unit(s) would fail", fields);
    }
    if (run.FailedCount() > 0) {
        return context_.Fail(app::ResultCode::UnitsFailed,
                             std::to_string(run.FailedCount()) + " unit(s) failed", fields);
    }
    // The counts and units array are returned even on success.
    return context_.Finish(EXIT_DONE, fields);
}

}  // namespace

int CommandBatch(CliContext& context) {
    // Everything below is checked in order, before the first unit runs: parallelism, open-file
    // limit, source ports, journal options, canary, failure limit, script, firmware.
    const std::string scriptPath = context.Options.Arguments[0];
    int parallel = 1;
    if (context.Options.Has("parallel") &&
        !app::ParseParallel(context.Options.Value("parallel"), parallel)) {
        return context.Fail(app::ResultCode::Usage, app::ParallelUsage());
    }
    if (std::string error; !app::AllowOpenFilesForParallel(parallel, error)) {
        return context.Fail(app::ResultCode::Refused, error);
    }
    if (int status = EXIT_DONE; !context.ReserveSourcePorts(parallel, status)) {
        return status;
    }
    const bool dryRun = context.Options.Has("dry-run");
    const bool retryFailed = context.Options.Has("retry-failed");
    // Retrying the failed units goes on from the journal as resuming does.
    const bool resume = context.Options.Has("resume") || retryFailed;
    if (resume && !context.Options.Has("journal")) {
        return context.Fail(app::ResultCode::Usage, retryFailed
                                                        ? "--retry-failed needs --journal FILE"
                                                        : "--resume needs --journal FILE");
    }
    app::BatchGuard guard;
    std::string guardError;
    // A canary of 0 is refused like an unparseable one.
    if (context.Options.Has("canary") &&
        (!app::ParseCanaryCount(context.Options.Value("canary"), guard.Canary, guardError) ||
         guard.Canary == 0)) {
        return context.Fail(app::ResultCode::Usage, "--canary needs a number of units from 1 up");
    }
    if (context.Options.Has("max-failures") &&
        !app::ParseFailureLimit(context.Options.Value("max-failures"), guard.MaxFailures,
                                guardError)) {
        return context.Fail(app::ResultCode::Usage, "--max-failures: " + guardError);
    }
    std::vector<std::string> script;
    if (int status = EXIT_DONE; !context.ReadScript(scriptPath, script, status)) {
        return status;
    }

    // The firmware table's folders and BatchLog.txt are beside the script.
    const std::filesystem::path folder = std::filesystem::absolute(scriptPath).parent_path();
    app::BatchFirmware firmware;
    // The firmware table's files are read and judged here, once for the whole batch.
    if (int status = EXIT_DONE; !TakeBatchFirmware(context, folder, firmware, status)) {
        return status;
    }
    BatchPrinter run(context, dryRun);
    run.Parallel = parallel;
    run.Firmware = &firmware;
    run.Guard = guard;

    app::BatchJournal journal;
    if (context.Options.Has("journal")) {
        std::string error;
        // The journal is told whether this is a resumed or dry run.
        if (!journal.Open(context.Options.Value("journal"), scriptPath, folder, resume, dryRun,
                          error)) {
            return context.Fail(app::ResultCode::BadFile, error);
        }
        run.Journal = &journal;
        run.Resume = resume;
        run.RetryFailed = retryFailed;
    }
    app::BatchLogFile log;
    if (!dryRun) {
        std::string message;
        // A log file that cannot be opened is only reported; the batch goes on with the log still
        // attached.
        if (!log.Open(folder, resume, message)) {
            context.Output.Message(message);
        }
        run.Log = &log;
    }
    return run.Run(std::move(script), folder);
}

}  // namespace ostrel::cli
