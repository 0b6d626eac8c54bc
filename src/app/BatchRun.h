#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/BatchGuard.h"
#include "app/PlanRefusal.h"
#include "app/ResultCode.h"
#include "app/RetryPolicy.h"
#include "app/UpgradeRecord.h"
#include "link/Frame.h"
#include "link/ZelkManager.h"
#include "platform/ChangeSignal.h"
#include "platform/Clock.h"
#include "platform/SocketPump.h"
#include "programming/BatchScript.h"

namespace ostrel {
class CZelkManager;
}  // namespace ostrel

namespace ostrel::app {

inline constexpr const char* BATCH_LOG_FILE_NAME = "BatchLog.txt";
inline constexpr const char* END_OF_BATCH_SCRIPT = "End of batch file";
inline constexpr uint32_t BATCH_LOGIN_TIMEOUT_MS = CZelkManager::LOGIN_TIMEOUT_MS;
inline constexpr int BATCH_LOGIN_ATTEMPTS = RetryPolicy::DEFAULT_RETRIES + 1;

// Results of one batch unit.
inline constexpr int BATCH_UNIT_SUCCESS = 1;
inline constexpr int BATCH_UNIT_FAILED = 0;
inline constexpr int BATCH_UNIT_SKIPPED = 2;
inline constexpr int BATCH_UNIT_CANCELLED = -1;
// "success", "failed", "skipped" or "cancelled".
std::string UnitResultName(int result);

// How the upgrade of one unit ended, as the batch counts it.
struct UnitUpgrade {
    UnitUpgrade(bool cancelled = false, bool skipped = false, bool finished = false)
        : Cancelled(cancelled), Skipped(skipped), Finished(finished) {}
    bool Cancelled = false;  // the operator (or a stop request) cancelled it
    bool Skipped = false;    // the engine found the file's version installed
    bool Finished = false;   // the engine completed the upgrade
    // Neither: the stage the engine failed in (StageName: "loading",
    // "erase", "program", "validate", ...) and its reason; cancelled: what
    // the stop left on the appliance, when known.
    std::string Stage;
    std::string Error;
    // Neither: its stable code (an upgrader that names none is Internal).
    ResultCode Code = ResultCode::Internal;
};
// The batch's view of an engine run's typed outcome.
UnitUpgrade UnitUpgradeOf(const UpgradeOutcome& outcome);
// Runs the upgrade on the file for the appliance `link` is logged in to.
using UnitUpgrader = std::function<UnitUpgrade(const std::string& filePath, bool skipIfInstalled)>;

// What a batch will do with one appliance, decided from what it said at its
// login: the file chosen from the firmware table in the batch's folder, and
// whether that file is written, skipped as installed, or refused (and why).
// The real run writes the file chosen here, and the engine then applies the
// same rules (programming/UpgradeDecision.h) in the same order.
struct UnitPlan {
    enum Kind { Upgrade, Skip, Refused };
    Kind Result = Refused;
    // Why it was refused.
    PlanRefusal Why = PlanRefusal::NoFile;
    std::string File;  // empty when the version has no file
    // The file's SHA-256 (lowercase hexadecimal) and version ("5.2.0.20"),
    // as read when it was checked; empty when it could not be read.
    std::string FileSha256;
    std::string FileVersion;
    // The file as checked (its version and layout), for the version check
    // after the restart.
    FirmwareFileCheck Check;
    // Upgrade: "V5.2.0.17 -> V5.2.0.30 from FILE"; skip: "V5.2.0.30 is
    // installed"; refused: the reason.
    std::string Text;
};
// "upgrade", "skip" or "refused".
std::string PlanResultName(UnitPlan::Kind kind);

// Where a unit that failed (or, in a dry run, would fail) stopped: its
// login, its plan (no firmware file for its version, a file that cannot be
// used, an upgrade the rules refuse), or a stage of the engine (StageName).
inline constexpr const char* UNIT_STAGE_LOGIN = "login";
inline constexpr const char* UNIT_STAGE_PLAN = "plan";
inline constexpr const char* UNIT_STAGE_UPGRADE = "upgrade";    // the engine named none
inline constexpr const char* UNIT_STAGE_INTERNAL = "internal";  // an unexpected error
// The version check after the restart that ended a complete upgrade.
inline constexpr const char* UNIT_STAGE_RESTART = "restart";

// How a real run keeps its units on record: every unit that reached its
// appliance has its MAC address and serial number read once after its
// login, its version confirmed after a complete upgrade (as `ostrel upgrade`
// does: a mismatch or no answer fails the unit), and one line in the history
// of changes, written and synced before the unit ends.
struct UnitRecording {
    // The history file. Unset, the units are not kept on record at all (no
    // record read, no version check): a walk driven by pretend upgrades.
    std::optional<std::filesystem::path> HistoryPath;
    // The files the batch read and judged before its first unit (who
    // vouched for each); may be null.
    const BatchFirmware* Firmware = nullptr;
};

// What RunBatchUnit learns of a unit besides its result.
struct UnitDetails {
    // Its plan, once it has logged in (Planned).
    UnitPlan Plan;
    bool Planned = false;
    // A failed unit (a refused one in a dry run): where and why, and its
    // stable code.
    std::string FailedStage;
    std::string Error;
    ResultCode Code = ResultCode::Ok;
    // With a recording: the unit logged in, and what its record said (MAC
    // and serial empty when it could not be read).
    bool Reached = false;
    ApplianceBefore Before;
};
// The plan of a logged-in unit. The file it names is judged as the batch read
// it when it started (`firmware`, when given and it read the file): that is
// what the engine programs, and a thousand units need not read and hash it a
// thousand times. A file the batch did not read is read here.
UnitPlan PlanBatchUnit(const CZelkManager& link, const std::filesystem::path& folder,
                       bool skipIfInstalled, const BatchFirmware* firmware = nullptr);

// One appliance of a batch, on `link`: logs in (retries.Tries() attempts,
// BATCH_LOGIN_ATTEMPTS by default, none more after a refused password; the
// password in its device form), plans the
// unit (PlanBatchUnit), and then has the upgrade run (`upgrade`) or, when
// `plan` is given (a dry run), only reports the plan there. Every log line
// after the address goes to `logLine`. Returns a BATCH_UNIT_ result (a dry
// run: BATCH_UNIT_FAILED when the login failed, else BATCH_UNIT_SUCCESS).
// `details`, when given, receives the plan and a failure's stage and
// reason; `onPlanned` hears the plan before any upgrade starts. With
// `recording` (a real run only) the unit is kept on record (UnitRecording);
// a history line that cannot be written is logged as a warning before the
// unit's result line, and the unit goes on.
int RunBatchUnit(CZelkManager& link, const std::filesystem::path& firmwareFolder,
                 const std::string& port, const std::string& address, const std::string& password,
                 bool skipIfInstalled, const UnitUpgrader& upgrade,
                 const std::function<void(const std::string&)>& logLine, UnitPlan* plan = nullptr,
                 const RetryPolicy& retries = RetryPolicy(), UnitDetails* details = nullptr,
                 const std::function<void(const UnitPlan&)>& onPlanned = {},
                 const UnitRecording* recording = nullptr);

// The whole script checked before any unit starts, from its text alone:
// every appliance line names one appliance (NamesOneAppliance: a complete
// IPv4 address without leading zeros, not 0.x.x.x; anything else would make
// its login a broadcast that any appliance may answer), and no appliance is
// named twice (its units would flash it from two sessions at once). False with `error` naming the
// first bad line
// ("line 5: 192.168.1.50 is also on line 2"); a password never appears in it.
bool CheckBatchScript(const std::vector<std::string>& lines, std::string& error);

// What both fronts open a script with: LoadBatchScript, then
// CheckBatchScript (a script that fails it is Refused).
BatchScriptRead ReadBatchScript(const std::string& path, std::vector<std::string>& lines,
                                std::string& error);

// One appliance line of the script while the batch works on it.
struct BatchUnit {
    int Line = 0;  // 1-based line number in the script
    std::string Address;
    std::string Password;
    // The upgrade's progress, for a live view (-1: none yet).
    std::atomic<int> Stage{-1};
    std::atomic<int> Percent{-1};
    std::atomic<bool> Finished{false};
    // Set when the batch must stop this unit (a fatal error elsewhere, or the
    // batch going away): the upgrade hook passes it on to the engine as a
    // stop request, and a unit not yet upgrading ends cancelled.
    std::atomic<bool> Stopping{false};
    // Notified by the unit's engine, and by the batch when it wants the unit
    // to look at a stop request at once (Stop, or the front's stop).
    ChangeSignal Wake;
    // Sets Stopping and wakes the unit to see it.
    void Stop() {
        Stopping = true;
        Wake.Notify();
    }
    // One of the canary units of a guarded batch.
    bool Canary = false;
    // Written by the unit's own thread until Finished.
    int Result = BATCH_UNIT_FAILED;
    std::vector<std::string> Log;  // the log lines after the address
    UnitPlan Plan;                 // once logged in (a dry run's answer)
    // A failed unit (a refused one in a dry run): where and why, and its
    // stable code (UnitDetails).
    std::string FailedStage;
    std::string Error;
    ResultCode Code = ResultCode::Ok;
    // A real run's unit that logged in: its MAC address and serial number
    // ("" when its record could not be read), known before OnUnitPlanned.
    bool Reached = false;
    std::string Mac;
    std::string Serial;
    std::thread Thread;
};

struct BatchSettings {
    std::filesystem::path Folder;  // the firmware table's folders are in it
    std::string Port = MANAGEMENT_PORT;
    bool SkipIfInstalled = true;
    int Parallel = 1;  // units at once (RunAll)
    bool DryRun = false;
    // How each unit's login is tried (BATCH_LOGIN_ATTEMPTS by default).
    RetryPolicy Retries;
    // How a real run keeps its units on record (RunBatchUnit).
    UnitRecording Recording;
    // Canary units and a failure limit (a real run only).
    BatchGuard Guard;
};

// What the batch asks of its front. Every member may be left empty, except
// UseLink and (for a real run) Upgrade.
struct BatchHooks {
    // Runs `work` with a link for the unit: the window's own link, or (units
    // side by side) one of the unit's own. Called on the unit's thread.
    std::function<void(BatchUnit& unit, const std::function<void(CZelkManager&)>& work)> UseLink;
    // The upgrade of a unit on its link. It ends cancelled (through the
    // engine's stop handshake) once unit.Stopping is set.
    std::function<UnitUpgrade(BatchUnit& unit, CZelkManager& link, const std::string& file,
                              bool skipIfInstalled)>
        Upgrade;
    // The lines of BatchLog.txt, in order (none in a dry run), with the
    // address of the unit they belong to ("" for remarks and the end line).
    std::function<void(const std::string& line, const std::string& address)> OnLogLine;
    // Units this run leaves out (--retry-failed: those that did not fail
    // before): passed over without a word, and not counted.
    std::function<bool(int line, const std::string& address)> LeftOut;
    // Units that an earlier run finished (resuming): passed over.
    std::function<bool(int line, const std::string& address)> DoneEarlier;
    std::function<void(int line, const std::string& address)> OnDoneEarlier;
    std::function<void(BatchUnit& unit)> OnUnitStart;
    // The unit has logged in and has its plan (unit.Plan), before its
    // upgrade starts. Called on the unit's thread.
    std::function<void(BatchUnit& unit)> OnUnitPlanned;
    // After the unit has ended and its log lines have been reported.
    std::function<void(BatchUnit& unit)> OnUnitDone;
    // True once no further unit may start (Ctrl+C).
    std::function<bool()> StopWanted;
    // After a cancelled unit: true ends the batch (the window asks).
    std::function<bool(const BatchUnit& unit)> EndAfterCancel;
    // The guard has halted the batch and every unit has ended; called
    // before its line goes to the log.
    std::function<void(const BatchHalt& halt)> OnHalt;
};

// Walks a batch script: remarks are logged, each appliance line becomes a
// unit (RunBatchUnit), and the counters are kept. The window works one line
// per call of ProcessNextLine on its own thread; the command line runs the
// whole script with RunAll, up to Parallel units at once on threads of
// their own. BatchLog.txt gets the same lines either way: with units side
// by side a unit's lines come together, after its address, when it ends.
//
// A guarded batch (BatchSettings::Guard) starts its first Canary units
// first, and the rest only once all of them have ended and none failed; and
// once more units have failed than its failure limit allows (or a canary
// failed) it starts none of the units left, lets those running finish, and
// ends with the line "Batch halted after N failures (limit K)" instead of
// the end-of-script line. A batch whose last unit failed has nothing left
// to halt.
class BatchRun {
  public:
    static constexpr uint32_t SCHEDULE_INTERVAL_MS = 50;
    // How often a running unit's percentage is looked at when its engine has
    // no new line or stage and nobody asked it to stop (BatchUnit::Wake): a
    // thousand units side by side looking as often as one upgrade's progress
    // bar would keep the machine busy with little else.
    static constexpr uint32_t UNIT_LOOK_INTERVAL_MS = 1000;
    // The poll slice of the links of units side by side (RunAll): a stop
    // ends their waits within this long, as a window polling its worker
    // four times a second would see it.
    static constexpr uint32_t UNIT_POLL_SLICE_MS = 250;

    BatchRun(std::vector<std::string> script, BatchSettings settings, BatchHooks hooks);
    ~BatchRun();
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    // One script line, its unit run to its end on the caller's thread (its
    // lines reported as they come). True while the batch goes on; false once
    // it has ended (end of the script, or EndAfterCancel said so).
    bool ProcessNextLine();
    // Runs every line that is left, looking every SCHEDULE_INTERVAL_MS on
    // `watchClock`; `onLook` sees the running units at each look. A unit's
    // failure, an exception escaping its work included, ends that unit
    // only. When an exception escapes the walk itself (a hook of the front),
    // the units in flight are stopped (Stopping), waited for and reported
    // (OnUnitDone, as cancelled when the stop cut them short) before it
    // goes on to the caller.
    void RunAll(
        Clock& watchClock,
        const std::function<void(const std::list<std::unique_ptr<BatchUnit>>&)>& onLook = {});
    // Ends the batch where it stands; no line is read any more.
    void End() { ended_ = true; }

    bool Ended() const { return ended_; }
    // RunAll stopped starting units because StopWanted said so.
    bool Stopped() const { return stopped_; }
    // The guard halted the batch (why: Halt()).
    bool Halted() const { return halted_; }
    const BatchHalt& Halt() const { return halt_; }
    int SuccessCount() const { return success_; }
    int FailedCount() const { return failed_; }
    int SkippedCount() const { return skipped_; }
    int CancelledCount() const { return cancelled_; }
    int DoneEarlierCount() const { return doneEarlier_; }

    // The unit's work on a link: RunBatchUnit with the hooks.
    void RunUnit(BatchUnit& unit, bool reportLive);

  private:
    // The next appliance unit, or null for a remark or a unit done earlier
    // (both dealt with); `more` false at the end of the script.
    std::unique_ptr<BatchUnit> NextUnit(bool& more);
    void Log(const std::string& line, const std::string& address = {});
    void Count(const BatchUnit& unit);
    void Reap(BatchUnit& unit);
    // The guard: whether the units left must wait for the canaries, and
    // whether the batch must halt now (there being units left to start).
    bool CanaryHolds() const { return canaryToStart_ == 0 && canaryRunning_ > 0; }
    bool HaltDue() const;
    bool UnitsLeft() const;
    // Ends a halted batch once no unit runs: the hook and the log line.
    void EndHalted();
    void RunAllUnits(
        Clock& watchClock,
        const std::function<void(const std::list<std::unique_ptr<BatchUnit>>&)>& onLook);
    // Stops the units in flight, waits for them and reports them; what the
    // front's hooks throw meanwhile is dropped.
    void StopRunningUnits() noexcept;

    std::vector<std::string> script_;
    BatchSettings settings_;
    BatchHooks hooks_;
    size_t next_ = 0;
    bool ended_ = false;
    bool stopped_ = false;
    int success_ = 0;
    int failed_ = 0;
    int skipped_ = 0;
    int cancelled_ = 0;
    int doneEarlier_ = 0;
    // The guard's state.
    int failureLimit_ = -1;  // -1: none
    int canaryToStart_ = 0;
    int canaryRunning_ = 0;
    bool canaryFailed_ = false;
    bool halted_ = false;
    BatchHalt halt_;
    std::list<std::unique_ptr<BatchUnit>> running_;
    // Drives the block writes of the units side by side (one thread for
    // all of them instead of a wake-up of each unit's thread per block).
    SocketPump blockPump_;
};

}  // namespace ostrel::app
