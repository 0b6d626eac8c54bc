// batch: the Batch Program window's script, firmware table and log, with up
// to --parallel units at once (each on its own link and socket), a journal,
// resuming and dry runs. The walk, the units and their plans are the
// window's (app::BatchRun); this file prints and keeps the journal.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "app/BatchLogFile.h"
#include "app/BatchRun.h"
#include "app/UpgradeRun.h"
#include "cli/BatchJournal.h"
#include "cli/CliContext.h"
#include "cli/TrustedFirmware.h"

namespace ostrel::cli {

namespace {

constexpr int MOST_PARALLEL = 256;
constexpr uint32_t LIVE_INTERVAL_MS = 250;
// Units are upgraded unless their version is installed, as the window's
// "Skip if firmware already installed" box does by default.
constexpr bool SKIP_IF_INSTALLED = true;

bool ParseParallel(const std::string& text, int& parallel) {
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    parallel = std::stoi(text);
    return parallel >= 1 && parallel <= MOST_PARALLEL;
}

class BatchPrinter {
  public:
    BatchPrinter(CliContext& context, bool dryRun)
        : context_(context),
          environment_(context.Environment),
          output_(context.Output),
          dryRun_(dryRun),
          interruptsAtStart_(context.Environment.Interrupted.load()) {}

    int Parallel = 1;
    BatchJournal* Journal = nullptr;
    std::set<std::pair<int, std::string>> DoneEarlier;
    app::BatchLogFile* Log = nullptr;
    // The firmware files read and judged before the first unit.
    const app::BatchFirmware* Firmware = nullptr;

    int Run(std::vector<std::string> script, const std::filesystem::path& folder,
            const std::string& scriptPath);

  private:
    bool Interrupted() const { return environment_.Interrupted.load() != interruptsAtStart_; }
    void LogLine(const std::string& text);
    app::UnitUpgrade Upgrade(app::BatchUnit& unit, CZelkManager& link, const std::string& file,
                             bool skip);
    void UnitDone(app::BatchUnit& unit);
    void ShowRunning(const std::list<std::unique_ptr<app::BatchUnit>>& running);
    void JournalEvent(const app::BatchUnit& unit, Json event);

    CliContext& context_;
    CliEnvironment& environment_;
    CliOutput& output_;
    bool dryRun_;
    int interruptsAtStart_;
    Json units_ = Json::array();
    uint32_t lastLive_ = 0;
};

void BatchPrinter::LogLine(const std::string& text) {
    output_.Text(text);
    output_.Event({{"event", "log"}, {"line", text}});
    if (Log != nullptr) {
        Log->Line(text);
    }
}

void BatchPrinter::JournalEvent(const app::BatchUnit& unit, Json event) {
    if (Journal == nullptr || dryRun_) {
        return;
    }
    Json line = {{"event", event["event"]}, {"line", unit.Line}, {"address", unit.Address}};
    for (const auto& [key, value] : event.items()) {
        line[key] = value;
    }
    if (!Journal->Append(line)) {
        output_.Message("Failed to write the journal");
    }
}

app::UnitUpgrade BatchPrinter::Upgrade(app::BatchUnit& unit, CZelkManager& link,
                                       const std::string& file, bool skip) {
    auto stopWanted = [this, &unit] { return Interrupted() || unit.Stopping.load(); };
    if (stopWanted()) {
        return {true, false, false};
    }
    app::UpgradeObserver observer;
    observer.OnStopRequested = environment_.OnStopRequested;
    observer.OnProgress = [&](int stage, int percent) {
        unit.Stage = stage;
        unit.Percent = percent;
        if (stage < STAGE_COMPLETE) {
            output_.Event({{"event", "progress"},
                           {"address", unit.Address},
                           {"stage", app::StageName(stage)},
                           {"percent", std::max(percent, 0)}});
        }
    };
    app::UpgradeOptions options;
    options.FilePath = file;
    options.FileBytes = Firmware != nullptr ? Firmware->BytesFor(file) : nullptr;
    options.SkipIfInstalled = skip;
    app::UpgradeRun run(link, options, observer);
    const app::UpgradeOutcome& outcome = run.RunToEnd(environment_.WatchClock, stopWanted);
    return {outcome.Stopped, outcome.Result == app::UpgradeResult::Skipped,
            outcome.Result == app::UpgradeResult::Complete};
}

void BatchPrinter::UnitDone(app::BatchUnit& unit) {
    Json entry = {{"line", unit.Line}, {"address", unit.Address}};
    if (dryRun_) {
        const std::string result = app::PlanResultName(unit.Plan.Result);
        entry["result"] = result;
        entry["plan"] = unit.Plan.Text;
        output_.Text(unit.Address + ": " + result + ": " + unit.Plan.Text);
        output_.Event({{"event", "unit"},
                       {"line", unit.Line},
                       {"address", unit.Address},
                       {"state", "planned"},
                       {"result", result},
                       {"plan", unit.Plan.Text}});
        units_.push_back(entry);
        return;
    }
    const std::string result = app::UnitResultName(unit.Result);
    entry["result"] = result;
    JournalEvent(unit, {{"event", "done"}, {"result", result}, {"log", unit.Log}});
    output_.Event({{"event", "unit"},
                   {"line", unit.Line},
                   {"address", unit.Address},
                   {"state", "done"},
                   {"result", result}});
    units_.push_back(entry);
}

void BatchPrinter::ShowRunning(const std::list<std::unique_ptr<app::BatchUnit>>& running) {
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
        text +=
            unit->Address + "  " + (stage < 0 ? std::string("logging in") : app::StageName(stage));
        if (percent >= 0) {
            text += " " + std::to_string(percent) + "%";
        }
    }
    output_.Live(text);
}

int BatchPrinter::Run(std::vector<std::string> script, const std::filesystem::path& folder,
                      const std::string& scriptPath) {
    if (Journal != nullptr && !dryRun_) {
        Journal->Append({{"event", "batch"}, {"script", scriptPath}, {"parallel", Parallel}});
    }
    app::BatchSettings settings;
    settings.Folder = folder;
    settings.Port = context_.Port;
    settings.SkipIfInstalled = SKIP_IF_INSTALLED;
    settings.Parallel = Parallel;
    settings.DryRun = dryRun_;
    settings.Retries = context_.Options.Retry;

    app::BatchHooks hooks;
    hooks.UseLink = [this, &folder](app::BatchUnit&,
                                    const std::function<void(CZelkManager&)>& work) {
        CZelkManager link(environment_.Transports, environment_.LinkClock, context_.Prompter);
        link.ProgramFolder = folder;
        work(link);
    };
    hooks.Upgrade = [this](app::BatchUnit& unit, CZelkManager& link, const std::string& file,
                           bool skip) { return Upgrade(unit, link, file, skip); };
    hooks.OnLogLine = [this](const std::string& text) { LogLine(text); };
    hooks.DoneEarlier = [this](int line, const std::string& address) {
        return DoneEarlier.count({line, address}) != 0;
    };
    hooks.OnDoneEarlier = [this](int line, const std::string& address) {
        output_.Note(address + ": done in an earlier run");
        units_.push_back({{"line", line}, {"address", address}, {"result", "done-earlier"}});
    };
    hooks.OnUnitStart = [this](app::BatchUnit& unit) {
        JournalEvent(unit, {{"event", "start"}});
        output_.Event({{"event", "unit"},
                       {"line", unit.Line},
                       {"address", unit.Address},
                       {"state", "start"}});
    };
    hooks.OnUnitDone = [this](app::BatchUnit& unit) { UnitDone(unit); };
    hooks.StopWanted = [this] { return Interrupted(); };

    app::BatchRun run(std::move(script), settings, hooks);
    run.RunAll(environment_.WatchClock,
               [this](const std::list<std::unique_ptr<app::BatchUnit>>& running) {
                   ShowRunning(running);
               });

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
    if (interrupted) {
        return context_.Fail(EXIT_FAILED,
                             "Interrupted: the units not started are left for --resume", fields);
    }
    if (run.FailedCount() > 0) {
        return context_.Fail(EXIT_UNITS_FAILED,
                             std::to_string(run.FailedCount()) + " unit(s) failed", fields);
    }
    return context_.Finish(EXIT_DONE, fields);
}

}  // namespace

int CommandBatch(CliContext& context) {
    const std::string scriptPath = context.Options.Arguments[0];
    int parallel = 1;
    if (context.Options.Has("parallel") &&
        !ParseParallel(context.Options.Value("parallel"), parallel)) {
        return context.Fail(EXIT_USAGE, "--parallel needs a number from 1 to 256");
    }
    const bool dryRun = context.Options.Has("dry-run");
    const bool resume = context.Options.Has("resume");
    if (resume && !context.Options.Has("journal")) {
        return context.Fail(EXIT_USAGE, "--resume needs --journal FILE");
    }
    std::vector<std::string> script;
    std::string error;
    switch (app::ReadBatchScript(scriptPath, script, error)) {
        case BatchScriptRead::Read:
            break;
        case BatchScriptRead::Unreadable:
            return context.Fail(EXIT_USAGE, "cannot read '" + scriptPath + "'");
        case BatchScriptRead::Refused:
            return context.Fail(EXIT_USAGE, error);
    }

    // The firmware table's folders and BatchLog.txt are beside the script.
    const std::filesystem::path folder = std::filesystem::absolute(scriptPath).parent_path();
    app::BatchFirmware firmware;
    if (int status = EXIT_DONE; !TakeBatchFirmware(context, folder, firmware, status)) {
        return status;
    }
    BatchPrinter run(context, dryRun);
    run.Parallel = parallel;
    run.Firmware = &firmware;

    BatchJournal journal;
    if (context.Options.Has("journal")) {
        const std::string journalPath = context.Options.Value("journal");
        if (resume) {
            run.DoneEarlier = BatchJournal::DoneUnits(journalPath);
        }
        std::string error;
        if (!dryRun && !journal.Open(journalPath, error)) {
            return context.Fail(EXIT_USAGE, error);
        }
        run.Journal = &journal;
    }
    app::BatchLogFile log;
    if (!dryRun) {
        std::string message;
        if (!log.Open(folder, resume, message)) {
            context.Output.Message(message);
        }
        run.Log = &log;
    }
    return run.Run(std::move(script), folder, std::filesystem::absolute(scriptPath).string());
}

}  // namespace ostrel::cli
