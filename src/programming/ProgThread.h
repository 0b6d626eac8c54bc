#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "firmware/Firmware.h"
#include "link/ZelkManager.h"
#include "platform/ChangeSignal.h"
#include "programming/ProgStages.h"

namespace ostrel {

// The worker that puts a firmware image onto one appliance: load the .bfu
// file, decide whether it may be written, start the flash loader, erase,
// write every page, validate, restart. It runs on its own std::thread and
// uses the link exclusively while it runs; the owner watches Stage, Percent
// and the status line queue, and stops it with RequestStop.
//
// Owner protocol: set Link, FilePath, RunningFlag (pointing at an int the
// owner has set to 1), SkipIfInstalled and NoRestart; call Start(). When the
// run is over or the operator cancels: RequestStop(), then wait until the
// running flag reads 0 (or Join()). The object must outlive its thread.
class CProgThread {
  public:
    // The status line, and the reason, of a run whose image the appliance
    // did not validate.
    static constexpr const char* VALIDATION_FAILED = "Validation failed";

    explicit CProgThread(CZelkManager& link);
    ~CProgThread();
    CProgThread(const CProgThread&) = delete;
    CProgThread& operator=(const CProgThread&) = delete;

    // --- Set by the owner before Start ---
    std::string FilePath;
    // When set: the file's bytes, read and checked by the owner; the worker
    // loads these and does not open FilePath.
    std::shared_ptr<const std::string> FileBytes;
    std::string CaptionText;  // put before the percentage in the dialog's caption; empty
    int SkipIfInstalled = 0;
    int NoRestart = 0;
    // How the engine's own logins (before the loader starts, and to find a
    // loader whose start was not acknowledged) are tried: up to LoginTries
    // times while no answer comes, each waiting LoginWaitMs. Once by default.
    int LoginTries = 1;
    uint32_t LoginWaitMs = CZelkManager::LOGIN_TIMEOUT_MS;
    CZelkManager* Link;
    std::atomic<int>* RunningFlag = nullptr;
    // When set: notified after every status line, published stage and the
    // worker's end, so the owner can sleep until there is something to see.
    ChangeSignal* Changed = nullptr;

    // --- Read by the owner while the worker runs ---
    std::atomic<int> AlreadyInstalled{0};
    std::atomic<int> StopRequested{0};
    // The published stage. A final stage appears here only after its closing
    // status line has been queued, so an owner that drains the queue and then
    // sees a final stage has every line.
    std::atomic<int> Stage{STAGE_START};
    // The last stage below STAGE_COMPLETE the sequence entered: the one a
    // failure or a stop ended, which the final stage no longer tells.
    std::atomic<int> WorkStage{STAGE_START};
    std::atomic<int> Percent{-1};
    // Why the run failed or was cancelled (None while there is no reason).
    std::atomic<ProgFailure> Failure{ProgFailure::None};
    std::string ProgressText;  // emptied when the worker starts; stays empty

    // The image the engine loaded itself (from FilePath, or FileBytes that
    // no other engine shares); see LoadedImage.
    CFirmware Image;
    // The image being programmed: Image, or the copy that the engines
    // programming the same FileBytes share (SharedImageOf).
    const CFirmware& LoadedImage() const { return shared_ ? *shared_ : Image; }

    // Starts the worker thread running Run().
    void Start();
    // Waits for the worker thread to end (after RequestStop).
    void Join();
    // The worker's exit code once it has ended: 1 for a run through
    // STAGE_COMPLETE, else 0.
    int ExitCode() const { return exitCode_.load(); }

    int Run();
    int RunSequence();
    void ExitInstance();

    void AddStatusLine(const std::string& line);
    bool GetStatusLine(std::string& line);

    // Why the run failed or was cancelled, in the operator's words ("Flash
    // Erase Failed", "Cannot replace the current Tavrolin ..."): set before
    // the status line or message that tells it, so an owner that sees that
    // line can tell it apart; "" while there is none. Any thread may read it.
    std::string Reason() const;

    // Ends the run and the thread: every wait of the link (loader start,
    // erase, block writes, validation, restart wait) ends within one poll
    // slice through the link's AbortRequested, the current stage fails, and
    // the sequence ends without a closing line.
    void RequestStop();

    // --- Stage actions ---
    bool LoadImage();
    bool EraseImageRange();
    bool ProgramBlocks();
    bool ValidateImage();
    bool StartNewFirmware();

    // --- Compatibility rules ---
    bool CheckCompatibility();
    bool IsSameVersionInstalled();
    bool CheckLoaderInstalled();

  private:
    // The stage the sequence is in. Non-final values are published at once;
    // final ones by the step that queues the closing line.
    void SetStage(int stage);
    void PublishStage();
    void TellOwner();
    void PerformStage(bool& loaderImage, bool& done, int& result);
    void LoadStage(bool& loaderImage);
    void BootLoaderSteps(bool& loaderImage);
    void StartLoaderStage(bool loaderImage);
    void StartFlashLoader();
    // After a loader start that was not acknowledged: logs in again and
    // tells whether the appliance runs its flash loader (the start arrived,
    // its acknowledgement did not).
    bool LoaderFoundRunning();
    bool LogInAgain();
    void Finish(const char* closingLine, bool& done);
    void Refuse(const std::string& message);
    void SetReason(const std::string& reason);
    // A failure told by a status line: the line is also the reason.
    void AddFailureLine(const std::string& line);

    int stage_ = STAGE_START;
    std::atomic<int> exitCode_{0};
    mutable std::mutex statusLock_;
    std::deque<std::string> statusLines_;
    std::string reason_;
    std::thread thread_;
    std::shared_ptr<const CFirmware> shared_;
};

}  // namespace ostrel
