/*
 * Walks a batch script unit by unit: each appliance line is checked, logged in to, planned against
 * the firmware folder, upgraded through a hook, optionally put on record, and counted.
 * RunBatchUnit handles one appliance and is also used for a single device outside the script;
 * BatchRun owns the script position, the counters, and the canary and failure-limit guard.
 * ProcessNextLine runs one line at a time on the caller's thread, while RunAll keeps up to
 * Parallel units on their own threads and reaps them as they finish. Both share next_, ended_ and
 * the counters, and everything the front sees comes through BatchHooks.
 */
#include "app/BatchRun.h"

#include <exception>
#include <map>

#include "app/AddressInput.h"
#include "app/ResultCodeOf.h"
#include "app/Sha256.h"
#include "app/UpgradeRecord.h"
#include "app/UpgradeRun.h"
#include "link/Sha.h"
#include "link/ZelkManager.h"
#include "platform/DottedDecimal.h"
#include "platform/TextDecoding.h"
#include "programming/BatchFirmwareTable.h"
#include "programming/BatchScript.h"
#include "programming/UpgradeDecision.h"
#include "programming/VersionRules.h"

namespace ostrel::app {

namespace {

constexpr const char* RETRYING = " - Retrying..";
constexpr const char* NO_FILE = "no firmware file for its version";
constexpr const char* UNEXPECTED = "Unexpected error: ";

std::string LineLabel(size_t index) {
    return "line " + std::to_string(index + 1) + ": ";
}

// A bad address as the operator is shown it: its digits and dots, and
// "..." for the rest, which may be a password that no separator split off
// ("192.168.1.50<no-break space>secret").
std::string ShownAddress(const std::string& address) {
    const size_t end = address.find_first_not_of("0123456789.");
    return end == std::string::npos ? address : address.substr(0, end) + "...";
}

// Rethrows the caught exception only to read its message; anything not derived from std::exception
// is reported as "unknown".
std::string ExceptionText(std::exception_ptr caught) {
    try {
        std::rethrow_exception(caught);
    } catch (const std::exception& error) {
        return DecodeExternalText(error.what());
    } catch (...) {
    }
    return "unknown";
}

// Logs in with up to retries.Tries() attempts (BATCH_LOGIN_ATTEMPTS by
// default), logging each failure.
bool LogInUnit(CZelkManager& link, const std::string& port, const std::string& address,
               const std::string& password, const RetryPolicy& retries,
               const std::function<void(const std::string&)>& log) {
    // A TryTimeoutMs of zero leaves the link's answer wait as it is.
    if (retries.TryTimeoutMs != 0) {
        link.SetAnswerWait(retries.TryTimeoutMs);
    }
    int attemptsLeft = retries.Tries();
    for (;;) {
        {
            CZelkManager::QuietScope quiet(link);
            link.Connect(address, port, DevicePasswordText(password),
                         retries.WaitPerTry(BATCH_LOGIN_TIMEOUT_MS));
        }
        if (link.IsConnected()) {
            return true;
        }
        // The failure text is read from LastError after the quiet scope has closed, and is logged
        // once per attempt below.
        std::string text = link.LastError;
        // A refused password will not be accepted on a second try.
        if (!LoginMayBeRetried(link)) {
            attemptsLeft = 0;
        } else if (--attemptsLeft > 0) {
            text += RETRYING;
        }
        log(text);
        if (attemptsLeft == 0) {
            return false;
        }
    }
}

// The typed outcome a unit's upgrade stands for, for its history line.
UpgradeOutcome OutcomeOf(const UnitUpgrade& upgrade) {
    UpgradeOutcome outcome;
    // Cancelled outranks skipped, which outranks finished, so a cancelled upgrade is recorded as
    // cancelled whatever its other flags say.
    outcome.Result = upgrade.Cancelled  ? UpgradeResult::Cancelled
                     : upgrade.Skipped  ? UpgradeResult::Skipped
                     : upgrade.Finished ? UpgradeResult::Complete
                                        : UpgradeResult::Failed;
    outcome.Stopped = upgrade.Cancelled;
    outcome.Reason = upgrade.Error;
    return outcome;
}

// Appends the unit's history line; "" when it went in, else the warning.
std::string RecordUnit(const UnitRecording& recording, const std::string& address,
                       const ApplianceBefore& before, const UnitPlan& plan,
                       const UnitUpgrade& upgrade, const VersionConfirmation& confirmation) {
    // Uses the firmware read before the first unit when there is one; otherwise only the path goes
    // in, and the plan's SHA-256 fills in an empty hash below.
    const VerifiedFirmware* read =
        recording.Firmware != nullptr ? recording.Firmware->Find(plan.File) : nullptr;
    VerifiedFirmware firmware;
    if (read != nullptr) {
        firmware = *read;
    } else {
        firmware.Path = plan.File;
    }
    HistoryEntry entry =
        UpgradeHistoryEntry(address, before, firmware, OutcomeOf(upgrade), confirmation);
    if (entry.FileSha256.empty()) {
        entry.FileSha256 = plan.FileSha256;
    }
    std::string error;
    // A failed append does not fail the unit; the caller logs the returned warning.
    if (ChangeHistory(*recording.HistoryPath).Append(entry, error)) {
        return "";
    }
    return "warning: " + error;
}

}  // namespace

// Checks every appliance line before anything runs and stops at the first problem: a leading zero,
// text that is not one IPv4 address, or an address already seen. Lines that are not appliance
// lines are passed over.
bool CheckBatchScript(const std::vector<std::string>& lines, std::string& error) {
    error.clear();
    std::map<std::string, size_t> seen;
    for (size_t index = 0; index < lines.size(); ++index) {
        const BatchLine line = ParseBatchLine(lines[index]);
        if (!line.IsAppliance) {
            continue;
        }
        if (HasLeadingZero(line.Address)) {
            error = LineLabel(index) + LeadingZeroMessage(line.Address);
            return false;
        }
        if (!NamesOneAppliance(line.Address)) {
            error = LineLabel(index) + "\"" + ShownAddress(line.Address) +
                    "\" is not an appliance's IPv4 address (four numbers from 0 to 255, the "
                    "first not 0, such as 192.168.0.98)";
            return false;
        }
        const auto [earlier, added] = seen.emplace(line.Address, index);
        if (!added) {
            error = LineLabel(index) + line.Address + " is also on line " +
                    std::to_string(earlier->second + 1);
            return false;
        }
    }
    return true;
}

BatchScriptRead ReadBatchScript(const std::string& path, std::vector<std::string>& lines,
                                std::string& error) {
    const BatchScriptRead read = LoadBatchScript(path, lines, error);
    if (read != BatchScriptRead::Read) {
        return read;
    }
    // A refused script leaves `lines` empty, so none of it can be run by mistake.
    if (!CheckBatchScript(lines, error)) {
        lines.clear();
        return BatchScriptRead::Refused;
    }
    return BatchScriptRead::Read;
}

// Any other value, including an unknown one, is named "failed".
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

// The stage is kept only for a real failure, and the error for a failure or a cancel; a skip or a
// completion carries neither.
UnitUpgrade UnitUpgradeOf(const UpgradeOutcome& outcome) {
    UnitUpgrade unit;
    unit.Cancelled = outcome.Stopped;
    unit.Skipped = outcome.Result == UpgradeResult::Skipped;
    unit.Finished = outcome.Result == UpgradeResult::Complete;
    if (!unit.Cancelled && !unit.Skipped && !unit.Finished) {
        unit.Stage = StageName(outcome.WorkStage);
    }
    if (!unit.Skipped && !unit.Finished) {
        unit.Error = outcome.Reason;
    }
    unit.Code = outcome.Code;
    return unit;
}

// Refused and any value outside the three cases both fall through to "refused".
std::string PlanResultName(UnitPlan::Kind kind) {
    switch (kind) {
        case UnitPlan::Upgrade:
            return "upgrade";
        case UnitPlan::Skip:
            return "skip";
        case UnitPlan::Refused:
            break;
    }
    return "refused";
}

UnitPlan PlanBatchUnit(const CZelkManager& link, const std::filesystem::path& folder,
                       bool skipIfInstalled, const BatchFirmware* firmware) {
    UnitPlan plan;
    const auto relative = BatchFirmwareFile(link.FirmwareVersion, link.ModelName);
    // A model and version with no entry in the firmware table leave plan.File empty, which
    // RunBatchUnit fails at the plan stage.
    if (!relative) {
        plan.Text = NO_FILE;
        return plan;
    }
    plan.File = (folder / *relative).string();
    const VerifiedFirmware* read = firmware != nullptr ? firmware->Find(plan.File) : nullptr;
    // Firmware read up front is used only when its bytes are held; otherwise the file is checked
    // from disk now, and hashed below.
    const bool wasRead = read != nullptr && read->Bytes != nullptr;
    const FirmwareFileCheck image = wasRead ? read->Check : CheckFirmwareFile(plan.File);
    if (!image.Usable) {
        plan.Why = PlanRefusal::BadFile;
        plan.Text = image.Reason;
        return plan;
    }
    plan.FileVersion = FormatVersion(image.Version);
    plan.Check = image;
    if (wasRead) {
        plan.FileSha256 = read->Sha256;
    } else if (std::string reason; !FileSha256(plan.File, plan.FileSha256, reason)) {
        plan.Why = PlanRefusal::BadFile;
        plan.Text = "Failed to open file '" + plan.File + "'";
        return plan;
    }
    const UpgradeDecision decision =
        DecideUpgrade({link.ModelName, link.FirmwareVersion, link.LoaderVersion, link.RunningImage},
                      image.Layout, image.Version, skipIfInstalled);
    const std::string version = FormatVersion(image.Version);
    // A rules refusal sets only Why and Text; Skip, LoaderInstalled and Write also set Result.
    plan.Why = PlanRefusal::None;
    switch (decision.Verdict) {
        case UpgradeVerdict::Refused:
            plan.Why = PlanRefusal::Rules;
            plan.Text = decision.Reason;
            break;
        case UpgradeVerdict::Skip:
            plan.Result = UnitPlan::Skip;
            plan.Text = "V" + version + " is installed";
            break;
        case UpgradeVerdict::LoaderInstalled:
            // The engine completes at once, writing nothing.
            plan.Result = UnitPlan::Upgrade;
            plan.Text = LoaderInstalledText(link.LoaderVersion);
            break;
        case UpgradeVerdict::Write:
            plan.Result = UnitPlan::Upgrade;
            plan.Text =
                (decision.Application ? "V" + link.FirmwareVersion : std::string("boot loader")) +
                " -> V" + version + " from " + plan.File;
            break;
    }
    return plan;
}

// Runs one appliance: logs in, plans, hands the file to `upgrade`, confirms and records the
// result, and returns a BATCH_UNIT_ code. With `plan` set it is a dry run: it stops after
// planning, copies the plan out and returns success even for a refused plan, whose refusal is
// written to `details`.
int RunBatchUnit(CZelkManager& link, const std::filesystem::path& firmwareFolder,
                 const std::string& port, const std::string& address, const std::string& password,
                 bool skipIfInstalled, const UnitUpgrader& upgrade,
                 const std::function<void(const std::string&)>& logLine, UnitPlan* plan,
                 const RetryPolicy& retries, UnitDetails* details,
                 const std::function<void(const UnitPlan&)>& onPlanned,
                 const UnitRecording* recording) {
    UnitDetails unused;
    // Callers that pass no details still give failed() somewhere to write.
    UnitDetails& report = details != nullptr ? *details : unused;
    auto failed = [&report](const char* stage, const std::string& error, ResultCode code) {
        report.FailedStage = stage;
        report.Error = error;
        report.Code = code;
        return BATCH_UNIT_FAILED;
    };
    // A unit is changed: only the appliance at its address may answer.
    CZelkManager::OneApplianceScope oneAppliance(link);
    std::string lastLine;
    // Keeps the last logged line, so a failed login can report the link's final error as the
    // unit's reason.
    auto log = [&](const std::string& text) {
        lastLine = text;
        logLine(text);
    };
    if (!LogInUnit(link, port, address, password, retries, log)) {
        if (plan != nullptr) {
            plan->Result = UnitPlan::Refused;
            plan->Text = lastLine;
        }
        // lastLine is empty only when no attempt logged anything; the message then names the
        // address that did not answer.
        return failed(UNIT_STAGE_LOGIN, lastLine.empty() ? "No answer from " + address : lastLine,
                      LoginFailureCode(link));
    }
    // Only a real run with a recording reads the appliance's state beforehand; a dry run reads
    // nothing and records nothing.
    const bool recorded = recording != nullptr && plan == nullptr;
    if (recorded) {
        report.Reached = true;
        report.Before = ReadApplianceBefore(link);
    }
    report.Plan = PlanBatchUnit(link, firmwareFolder, skipIfInstalled,
                                recording != nullptr ? recording->Firmware : nullptr);
    report.Planned = true;
    const UnitPlan& planned = report.Plan;
    if (onPlanned) {
        onPlanned(planned);
    }
    if (plan != nullptr) {
        *plan = planned;
        if (planned.Result == UnitPlan::Refused) {
            // failed() is called here only to fill in the details; the dry run still returns
            // success.
            failed(UNIT_STAGE_PLAN, planned.Text, CodeOf(planned.Why));
        }
        return BATCH_UNIT_SUCCESS;
    }
    // An empty File means the table had no entry; a file that fails its checks still has a path
    // and goes on to the engine.
    if (planned.File.empty()) {
        return failed(UNIT_STAGE_PLAN, planned.Text, CodeOf(planned.Why));
    }
    // A file the plan refused still goes to the engine, which refuses it in
    // its own words (and with its own message boxes in the window).
    UnitUpgrade outcome = upgrade ? upgrade(planned.File, skipIfInstalled) : UnitUpgrade{};
    if (recorded) {
        // A complete upgrade restarted the appliance (a batch always asks
        // for the restart): it must now run the file's version.
        VersionConfirmation confirmation;
        if (outcome.Finished) {
            confirmation = ConfirmVersionAfterUpgrade(link, planned.Check, true);
            // A version that does not match turns the completed upgrade into a failure at the
            // restart stage, with the confirmation's text as its error.
            if (confirmation.Failed()) {
                outcome.Finished = false;
                outcome.Stage = UNIT_STAGE_RESTART;
                outcome.Error = confirmation.Text;
                outcome.Code = CodeOf(confirmation);
                logLine(confirmation.Text);
            }
        }
        // Every upgrade that reached the appliance is on record, however it
        // ended, before the unit counts as ended.
        if (!outcome.Skipped && recording->HistoryPath) {
            // A failed history append only adds a warning line; the unit's result is unchanged.
            const std::string warning =
                RecordUnit(*recording, address, report.Before, planned, outcome, confirmation);
            if (!warning.empty()) {
                logLine(warning);
            }
        }
    }
    // Cancelled is checked before skipped and finished, the same order OutcomeOf uses for the
    // record.
    if (outcome.Cancelled) {
        logLine("Cancelled");
        return BATCH_UNIT_CANCELLED;
    }
    if (outcome.Skipped) {
        logLine("Skipped");
        return BATCH_UNIT_SKIPPED;
    }
    if (outcome.Finished) {
        logLine("Success");
        return BATCH_UNIT_SUCCESS;
    }
    logLine("Failed");
    // A failure with no stage or no error falls back to the upgrade stage and "Programming
    // failed".
    return failed(outcome.Stage.empty() ? UNIT_STAGE_UPGRADE : outcome.Stage.c_str(),
                  outcome.Error.empty() ? std::string("Programming failed") : outcome.Error,
                  outcome.Code);
}

BatchRun::BatchRun(std::vector<std::string> script, BatchSettings settings, BatchHooks hooks)
    : script_(std::move(script)), settings_(std::move(settings)), hooks_(std::move(hooks)) {
    // A dry run changes nothing, and nothing is guarded.
    if (!settings_.DryRun) {
        // The failure limit is worked out from the number of units in the script; a negative
        // Canary count starts no canaries.
        failureLimit_ = settings_.Guard.MaxFailures.For(CountScriptUnits(script_));
        canaryToStart_ = std::max(0, settings_.Guard.Canary);
    }
}

// Every unit is told to stop before any is joined, so one slow unit does not delay the stop of the
// others.
BatchRun::~BatchRun() {
    for (auto& unit : running_) {
        unit->Stop();
    }
    for (auto& unit : running_) {
        if (unit->Thread.joinable()) {
            unit->Thread.join();
        }
    }
}

void BatchRun::Log(const std::string& line, const std::string& address) {
    // A dry run sends nothing through the hook; its results are in each unit's plan.
    if (!settings_.DryRun && hooks_.OnLogLine) {
        hooks_.OnLogLine(line, address);
    }
}

void BatchRun::Count(const BatchUnit& unit) {
    // A finished canary frees its place, and one failed canary is enough to halt. Any result other
    // than success, skipped or cancelled counts as failed.
    if (unit.Canary) {
        --canaryRunning_;
        canaryFailed_ = canaryFailed_ || unit.Result == BATCH_UNIT_FAILED;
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
}

std::unique_ptr<BatchUnit> BatchRun::NextUnit(bool& more) {
    // `more` is false once the run has ended or the script is used up. A null unit with `more`
    // true means the line was not a unit to run now, and the caller simply asks again.
    more = !ended_ && next_ < script_.size();
    if (!more) {
        return nullptr;
    }
    // next_ moves first, so each line is taken exactly once; `number` is that line's 1-based
    // number.
    const int number = static_cast<int>(++next_);
    const BatchLine line = ParseBatchLine(script_[next_ - 1]);
    if (!line.IsAppliance) {
        Log(line.Text);
        return nullptr;
    }
    if (hooks_.LeftOut && hooks_.LeftOut(number, line.Address)) {
        return nullptr;
    }
    if (hooks_.DoneEarlier && hooks_.DoneEarlier(number, line.Address)) {
        ++doneEarlier_;
        if (hooks_.OnDoneEarlier) {
            hooks_.OnDoneEarlier(number, line.Address);
        }
        return nullptr;
    }
    auto unit = std::make_unique<BatchUnit>();
    unit->Line = number;
    unit->Address = line.Address;
    unit->Password = line.Password;
    // The first Canary units actually taken become canaries; lines left out or done earlier use
    // none of them.
    if (canaryToStart_ > 0) {
        --canaryToStart_;
        ++canaryRunning_;
        unit->Canary = true;
    }
    return unit;
}

bool BatchRun::HaltDue() const {
    // A negative failureLimit_ means no limit; with a limit of 2, the third failure halts the
    // batch.
    return canaryFailed_ || (failureLimit_ >= 0 && failed_ > failureLimit_);
}

bool BatchRun::UnitsLeft() const {
    // A halt is declared only when an appliance line is still ahead; after the last unit the batch
    // simply ends.
    for (size_t index = next_; index < script_.size(); ++index) {
        if (ParseBatchLine(script_[index]).IsAppliance) {
            return true;
        }
    }
    return false;
}

void BatchRun::EndHalted() {
    halt_.Failures = failed_;
    // A canary halt reports limit 0 and the canary count; a limit halt reports canary 0.
    halt_.Limit = canaryFailed_ ? 0 : failureLimit_;
    halt_.Canary = canaryFailed_ ? settings_.Guard.Canary : 0;
    if (hooks_.OnHalt) {
        hooks_.OnHalt(halt_);
    }
    Log(halt_.LogLine());
}

// Runs one unit on the link that UseLink lends it. With reportLive each line is logged at once;
// otherwise lines stay in unit.Log until Reap writes them as one block.
void BatchRun::RunUnit(BatchUnit& unit, bool reportLive) {
    auto logLine = [&](const std::string& text) {
        unit.Log.push_back(text);
        if (reportLive) {
            Log(text, unit.Address);
        }
    };
    UnitDetails details;
    // Units are kept on record when the run has a history to keep them in;
    // a walk without one (a test of the walk itself) reads no record and
    // checks no version.
    const UnitRecording* recording =
        settings_.Recording.HistoryPath ? &settings_.Recording : nullptr;
    auto work = [&](CZelkManager& link) {
        if (!reportLive) {
            // A unit side by side with others runs on its own thread; its
            // block writes share the batch's pump with the others'.
            link.SetPollSlice(UNIT_POLL_SLICE_MS);
            link.UseSocketPump(&blockPump_);
        }
        UnitUpgrader upgrade = [&](const std::string& file, bool skip) {
            return hooks_.Upgrade ? hooks_.Upgrade(unit, link, file, skip) : UnitUpgrade{};
        };
        // Called once the unit has its plan, before the upgrade, so the front sees the unit's
        // file, mac and serial while it is still running.
        auto planned = [&](const UnitPlan& plan) {
            unit.Plan = plan;
            unit.Reached = details.Reached;
            unit.Mac = details.Before.Mac;
            unit.Serial = details.Before.Serial;
            if (hooks_.OnUnitPlanned) {
                hooks_.OnUnitPlanned(unit);
            }
        };
        // In a dry run the plan is written straight into unit.Plan.
        unit.Result = RunBatchUnit(link, settings_.Folder, settings_.Port, unit.Address,
                                   unit.Password, settings_.SkipIfInstalled, upgrade, logLine,
                                   settings_.DryRun ? &unit.Plan : nullptr, settings_.Retries,
                                   &details, planned, recording);
        unit.FailedStage = details.FailedStage;
        unit.Error = details.Error;
        unit.Code = details.Code;
    };
    try {
        // Without a UseLink hook no work runs, but the unit is still marked finished below.
        if (hooks_.UseLink) {
            hooks_.UseLink(unit, work);
        }
    } catch (...) {
        // Whatever went wrong ends this unit only: the engine (if it ran)
        // has been stopped and waited for while the stack unwound.
        unit.Result = BATCH_UNIT_FAILED;
        // The inner try keeps a failure in building or logging the message from escaping the
        // unit's thread.
        try {
            unit.FailedStage = UNIT_STAGE_INTERNAL;
            unit.Code = ResultCode::Internal;
            unit.Error = UNEXPECTED + ExceptionText(std::current_exception());
            logLine(unit.Error);
            logLine("Failed");
        } catch (...) {
        }
    }
    // Set last: in a parallel run this is what RunAllUnits polls before it joins and reaps the
    // unit.
    unit.Finished = true;
}

// One line per call on the caller's thread; returns false when the script ends, when the operator
// ends the batch after a cancel, or when the guard halts it.
bool BatchRun::ProcessNextLine() {
    bool more = false;
    std::unique_ptr<BatchUnit> unit = NextUnit(more);
    if (!more) {
        if (!ended_) {
            Log(END_OF_BATCH_SCRIPT);
            ended_ = true;
        }
        return false;
    }
    // A line that was not a unit to run still counts as progress.
    if (!unit) {
        return true;
    }
    Log(unit->Address, unit->Address);
    if (hooks_.OnUnitStart) {
        hooks_.OnUnitStart(*unit);
    }
    RunUnit(*unit, true);
    if (!settings_.DryRun) {
        Count(*unit);
    }
    if (hooks_.OnUnitDone) {
        hooks_.OnUnitDone(*unit);
    }
    if (unit->Result == BATCH_UNIT_CANCELLED && hooks_.EndAfterCancel &&
        hooks_.EndAfterCancel(*unit)) {
        ended_ = true;
        return false;
    }
    if (HaltDue() && UnitsLeft()) {
        halted_ = true;
        ended_ = true;
        EndHalted();
        return false;
    }
    return true;
}

// Joins first, so the unit's fields are no longer being written, then logs its address and
// buffered lines together so that parallel units' output does not interleave.
void BatchRun::Reap(BatchUnit& unit) {
    unit.Thread.join();
    if (!settings_.DryRun) {
        Log(unit.Address, unit.Address);
        for (const auto& text : unit.Log) {
            Log(text, unit.Address);
        }
        Count(unit);
    }
    if (hooks_.OnUnitDone) {
        hooks_.OnUnitDone(unit);
    }
}

void BatchRun::RunAll(
    Clock& watchClock,
    const std::function<void(const std::list<std::unique_ptr<BatchUnit>>&)>& onLook) {
    // Any exception from the walk stops and reaps every running unit before it is passed on, so no
    // thread is left joinable.
    try {
        RunAllUnits(watchClock, onLook);
    } catch (...) {
        StopRunningUnits();
        throw;
    }
}

void BatchRun::StopRunningUnits() noexcept {
    // Marks the run stopped and ended, so nothing more starts and no end or halt line is written
    // afterwards.
    stopped_ = true;
    ended_ = true;
    for (auto& unit : running_) {
        unit->Stop();
    }
    // Units are reaped in start order; the front of the list is popped even when reporting it
    // threw.
    while (!running_.empty()) {
        BatchUnit& unit = *running_.front();
        try {
            Reap(unit);
        } catch (...) {
            // The front could not report it; the next unit still gets its turn.
            if (unit.Thread.joinable()) {
                unit.Thread.join();
            }
        }
        running_.pop_front();
    }
}

void BatchRun::RunAllUnits(
    Clock& watchClock,
    const std::function<void(const std::list<std::unique_ptr<BatchUnit>>&)>& onLook) {
    const int parallel = std::max(1, settings_.Parallel);
    auto stopWanted = [&] { return hooks_.StopWanted && hooks_.StopWanted(); };
    bool more = !ended_ && next_ < script_.size();
    bool stopSeen = false;
    // Loops until nothing is left to start and nothing is still running.
    while (more || !running_.empty()) {
        // Start what may start.
        while (more && static_cast<int>(running_.size()) < parallel) {
            if (stopWanted()) {
                stopped_ = true;
                more = false;
                break;
            }
            if (HaltDue() && UnitsLeft()) {
                halted_ = true;
                more = false;
                break;
            }
            if (CanaryHolds()) {
                break;
            }
            std::unique_ptr<BatchUnit> unit = NextUnit(more);
            // A line that yields no unit takes no slot; the loop tries the next line at once.
            if (!unit) {
                continue;
            }
            if (hooks_.OnUnitStart) {
                hooks_.OnUnitStart(*unit);
            }
            BatchUnit* started = unit.get();
            // The unit is in running_ before its thread starts, so the list owns it for the
            // thread's whole life.
            running_.push_back(std::move(unit));
            started->Thread = std::thread([this, started] { RunUnit(*started, false); });
        }
        // The running units are woken once per stop, not on every round.
        if (!stopSeen && stopWanted()) {
            // The running units see the front's stop themselves; woken,
            // they see it now.
            stopSeen = true;
            for (auto& unit : running_) {
                unit->Wake.Notify();
            }
        }
        // Once a stop has been seen, no further line is taken.
        if (more && stopSeen) {
            stopped_ = true;
            more = false;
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
        // Nothing is running, so the loop goes round at once without sleeping, either to start
        // more units or to end.
        if (running_.empty()) {
            continue;
        }
        if (onLook) {
            onLook(running_);
        }
        // Polls every SCHEDULE_INTERVAL_MS, and onLook sees the running units on each round.
        watchClock.Sleep(SCHEDULE_INTERVAL_MS);
    }
    // A stop that came after the last unit had started still counts: that
    // unit was stopped, and the script is not done.
    if (stopWanted()) {
        stopped_ = true;
    }
    // A stopped run writes neither the halt line nor the end line; a halted run writes its halt
    // here, only after every running unit has been reaped.
    if (!stopped_ && !ended_) {
        if (halted_) {
            EndHalted();
        } else {
            Log(END_OF_BATCH_SCRIPT);
        }
    }
    ended_ = true;
}

}  // namespace ostrel::app
