// batch: the Batch Program window's script, firmware table and log, with up
// to --parallel units at once (each on its own link and socket), a journal,
// resuming and dry runs.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <set>
#include <thread>

#include "cli/BatchJournal.h"
#include "cli/CliContext.h"
#include "cli/EngineRunner.h"
#include "programming/BatchProgrammer.h"
#include "programming/BatchScript.h"
#include "programming/ProgThread.h"
#include "programming/VersionRules.h"

namespace ostrel::cli {

namespace {

constexpr int MOST_PARALLEL = 256;
constexpr uint32_t SCHEDULE_INTERVAL_MS = 50;
constexpr uint32_t LIVE_INTERVAL_MS = 250;
constexpr const char* END_OF_SCRIPT = "End of batch file";
// Units are upgraded unless their version is installed, as the window's
// "Skip if firmware already installed" box does by default.
constexpr bool SKIP_IF_INSTALLED = true;

struct Unit {
    int Line = 0;
    std::string Address;
    std::string Password;
    std::atomic<int> Stage{-1};
    std::atomic<int> Percent{-1};
    std::atomic<bool> Finished{false};
    // Written by the unit's thread until Finished.
    int Result = BATCH_UNIT_FAILED;
    std::vector<std::string> Log;  // the log lines after the address
    std::string Plan;              // dry run: what would happen
    std::string PlanResult;        // dry run: "upgrade", "skip" or "refused"
    std::thread Thread;
};

std::string UnitResultName(int result) {
    switch (result) {
        case BATCH_UNIT_SUCCESS:
            return "success";
        case BATCH_UNIT_SKIPPED:
            return "skipped";
        case BATCH_UNIT_CANCELLED:
            return "cancelled";
        default:
            return "failed";
    }
}

bool ParseParallel(const std::string& text, int& parallel) {
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    parallel = std::stoi(text);
    return parallel >= 1 && parallel <= MOST_PARALLEL;
}

class BatchRun {
  public:
    BatchRun(CliContext& context, std::filesystem::path folder, bool dryRun)
        : context_(context),
          environment_(context.Environment),
          output_(context.Output),
          folder_(std::move(folder)),
          dryRun_(dryRun),
          interruptsAtStart_(context.Environment.Interrupted.load()) {}

    int Parallel = 1;
    BatchJournal* Journal = nullptr;
    std::set<std::pair<int, std::string>> DoneEarlier;
    std::ofstream* Log = nullptr;

    int Run(const std::vector<std::string>& script, const std::string& scriptPath);

  private:
    bool Interrupted() const { return environment_.Interrupted.load() != interruptsAtStart_; }
    void LogLine(const std::string& text);
    void Launch(Unit& unit);
    void RunUnit(Unit& unit);
    UpgradeOutcome Upgrade(Unit& unit, CZelkManager& link, const std::string& file, bool skip);
    UpgradeOutcome Plan(Unit& unit, CZelkManager& link, UnitPrompter& prompter,
                        const std::string& file, bool skip);
    void Reap(Unit& unit);
    void ShowRunning();
    void JournalEvent(const Unit& unit, Json event);

    CliContext& context_;
    CliEnvironment& environment_;
    CliOutput& output_;
    std::filesystem::path folder_;
    bool dryRun_;
    int interruptsAtStart_;
    std::list<std::unique_ptr<Unit>> running_;
    Json units_ = Json::array();
    int success_ = 0;
    int failed_ = 0;
    int skipped_ = 0;
    int cancelled_ = 0;
    int doneEarlier_ = 0;
    uint32_t lastLive_ = 0;
};

void BatchRun::LogLine(const std::string& text) {
    output_.Text(text);
    output_.Event({{"event", "log"}, {"line", text}});
    if (Log != nullptr && Log->is_open()) {
        *Log << text << '\n';
        Log->flush();
    }
}

void BatchRun::JournalEvent(const Unit& unit, Json event) {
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

UpgradeOutcome BatchRun::Upgrade(Unit& unit, CZelkManager& link, const std::string& file,
                                 bool skip) {
    if (Interrupted()) {
        return {true, false, false};
    }
    EngineWatch watch;
    watch.OnStop = environment_.OnStopRequested;
    watch.OnProgress = [&](int stage, int percent) {
        unit.Stage = stage;
        unit.Percent = percent;
        if (stage < STAGE_COMPLETE) {
            output_.Event({{"event", "progress"},
                           {"address", unit.Address},
                           {"stage", StageName(stage)},
                           {"percent", std::max(percent, 0)}});
        }
    };
    const EngineRun run = RunEngine(link, file, skip, false, environment_.WatchClock,
                                    environment_.Interrupted, watch);
    return {run.Interrupted, run.Stage == STAGE_SKIPPED, run.Stage == STAGE_COMPLETE};
}

UpgradeOutcome BatchRun::Plan(Unit& unit, CZelkManager& link, UnitPrompter& prompter,
                              const std::string& file, bool skip) {
    auto refused = [&](const std::string& why) {
        unit.PlanResult = "refused";
        unit.Plan = why;
        return UpgradeOutcome{};
    };
    CProgThread engine(link);
    engine.FilePath = file;
    if (!engine.LoadImage()) {
        const auto messages = prompter.Messages();
        return refused(messages.empty() ? "Failed to load binary image" : messages.back());
    }
    const int kind = engine.Image.GetLayoutKind();
    const bool application = kind != LAYOUT_LOW && kind != LAYOUT_TOP_PAGE;
    const std::string version = FormatVersion(engine.Image.Version);
    if (application && skip && engine.IsSameVersionInstalled()) {
        unit.PlanResult = "skip";
        unit.Plan = "V" + version + " is installed";
        return {false, true, false};
    }
    const std::string installed = link.FirmwareVersion;
    if (!engine.CheckCompatibility()) {
        const auto messages = prompter.Messages();
        return refused(messages.empty() ? "refused" : messages.back());
    }
    unit.PlanResult = "upgrade";
    unit.Plan = (application ? "V" + installed : std::string("boot loader")) + " -> V" + version +
                " from " + file;
    return {false, false, true};
}

void BatchRun::RunUnit(Unit& unit) {
    UnitPrompter prompter(context_.Prompter);
    CZelkManager link(environment_.Transports, environment_.LinkClock, prompter);
    link.ProgramFolder = folder_;
    UpgradeRunner runner = [&](const std::string& file, bool skip) {
        return dryRun_ ? Plan(unit, link, prompter, file, skip) : Upgrade(unit, link, file, skip);
    };
    unit.Result =
        RunBatchUnit(link, folder_, context_.Port, unit.Address, unit.Password, SKIP_IF_INSTALLED,
                     runner, [&](const std::string& text) { unit.Log.push_back(text); });
    if (dryRun_ && unit.PlanResult.empty()) {
        unit.PlanResult = "refused";
        unit.Plan = unit.Log.empty() ? "no firmware file for its version" : unit.Log.back();
    }
    unit.Finished = true;
}

void BatchRun::Launch(Unit& unit) {
    JournalEvent(unit, {{"event", "start"}});
    output_.Event(
        {{"event", "unit"}, {"line", unit.Line}, {"address", unit.Address}, {"state", "start"}});
    unit.Thread = std::thread([this, &unit] { RunUnit(unit); });
}

void BatchRun::Reap(Unit& unit) {
    unit.Thread.join();
    Json entry = {{"line", unit.Line}, {"address", unit.Address}};
    if (dryRun_) {
        entry["result"] = unit.PlanResult;
        entry["plan"] = unit.Plan;
        output_.Text(unit.Address + ": " + unit.PlanResult + ": " + unit.Plan);
        output_.Event({{"event", "unit"},
                       {"line", unit.Line},
                       {"address", unit.Address},
                       {"state", "planned"},
                       {"result", unit.PlanResult},
                       {"plan", unit.Plan}});
        units_.push_back(entry);
        return;
    }
    LogLine(unit.Address);
    for (const auto& text : unit.Log) {
        LogLine(text);
    }
    switch (unit.Result) {
        case BATCH_UNIT_SUCCESS:
            ++success_;
            break;
        case BATCH_UNIT_SKIPPED:
            ++skipped_;
            break;
        case BATCH_UNIT_CANCELLED:
            ++cancelled_;
            break;
        default:
            ++failed_;
            break;
    }
    const std::string result = UnitResultName(unit.Result);
    entry["result"] = result;
    JournalEvent(unit, {{"event", "done"}, {"result", result}, {"log", unit.Log}});
    output_.Event({{"event", "unit"},
                   {"line", unit.Line},
                   {"address", unit.Address},
                   {"state", "done"},
                   {"result", result}});
    units_.push_back(entry);
}

void BatchRun::ShowRunning() {
    if (!output_.IsLive() || TicksSince(environment_.WatchClock, lastLive_) < LIVE_INTERVAL_MS) {
        return;
    }
    lastLive_ = environment_.WatchClock.Tick();
    std::string text;
    for (const auto& unit : running_) {
        if (!text.empty()) {
            text += '\n';
        }
        const int stage = unit->Stage.load();
        const int percent = unit->Percent.load();
        text += unit->Address + "  " + (stage < 0 ? std::string("logging in") : StageName(stage));
        if (percent >= 0) {
            text += " " + std::to_string(percent) + "%";
        }
    }
    output_.Live(text);
}

int BatchRun::Run(const std::vector<std::string>& script, const std::string& scriptPath) {
    if (Journal != nullptr && !dryRun_) {
        Journal->Append({{"event", "batch"}, {"script", scriptPath}, {"parallel", Parallel}});
    }
    size_t next = 0;
    int number = 0;
    while (next < script.size() || !running_.empty()) {
        // Start what may start.
        while (!Interrupted() && next < script.size() &&
               static_cast<int>(running_.size()) < Parallel) {
            const BatchLine line = ParseBatchLine(script[next++]);
            ++number;
            if (!line.IsAppliance) {
                if (!dryRun_) {
                    LogLine(line.Text);
                }
                continue;
            }
            if (DoneEarlier.count({number, line.Address}) != 0) {
                ++doneEarlier_;
                output_.Note(line.Address + ": done in an earlier run");
                units_.push_back(
                    {{"line", number}, {"address", line.Address}, {"result", "done-earlier"}});
                continue;
            }
            auto unit = std::make_unique<Unit>();
            unit->Line = number;
            unit->Address = line.Address;
            unit->Password = line.Password;
            Launch(*unit);
            running_.push_back(std::move(unit));
        }
        if (Interrupted() && next < script.size()) {
            next = script.size();
        }
        // Collect what has finished, in order of finishing.
        for (auto it = running_.begin(); it != running_.end();) {
            if ((*it)->Finished.load()) {
                Reap(**it);
                it = running_.erase(it);
            } else {
                ++it;
            }
        }
        if (running_.empty()) {
            continue;
        }
        ShowRunning();
        environment_.WatchClock.Sleep(SCHEDULE_INTERVAL_MS);
    }

    const bool interrupted = Interrupted();
    if (!interrupted && !dryRun_) {
        LogLine(END_OF_SCRIPT);
    }
    Json fields;
    if (dryRun_) {
        fields["dryRun"] = true;
    } else {
        fields["success"] = success_;
        fields["failed"] = failed_;
        fields["skipped"] = skipped_;
        fields["cancelled"] = cancelled_;
        fields["doneEarlier"] = doneEarlier_;
        output_.Note("Successful updates : " + std::to_string(success_) + ", Failed updates : " +
                     std::to_string(failed_) + ", Skipped updates : " + std::to_string(skipped_));
    }
    fields["units"] = units_;
    if (interrupted) {
        return context_.Fail(EXIT_FAILED,
                             "Interrupted: the units not started are left for --resume", fields);
    }
    if (failed_ > 0) {
        return context_.Fail(EXIT_UNITS_FAILED, std::to_string(failed_) + " unit(s) failed",
                             fields);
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
    std::error_code ignored;
    std::ifstream scriptFile;
    if (std::filesystem::is_regular_file(scriptPath, ignored)) {
        scriptFile.open(scriptPath);
    }
    if (!scriptFile.is_open()) {
        return context.Fail(EXIT_USAGE, "cannot read '" + scriptPath + "'");
    }
    std::vector<std::string> script;
    for (std::string line; std::getline(scriptFile, line);) {
        script.push_back(line);
    }

    // The firmware table's folders and BatchLog.txt are beside the script.
    const std::filesystem::path folder = std::filesystem::absolute(scriptPath).parent_path();
    BatchRun run(context, folder, dryRun);
    run.Parallel = parallel;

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
    std::ofstream log;
    if (!dryRun) {
        const auto logPath = folder / CBatchProgrammer::LOG_FILE_NAME;
        log.open(logPath, resume ? std::ios::out | std::ios::app : std::ios::out | std::ios::trunc);
        if (!log.is_open()) {
            context.Output.Message("Failed to create log file '" + logPath.string() + "'");
        }
        run.Log = &log;
    }
    return run.Run(script, std::filesystem::absolute(scriptPath).string());
}

}  // namespace ostrel::cli
