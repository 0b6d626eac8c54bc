#include "programming/ProgThread.h"

#include <cstdio>

#include "link/LoginRetry.h"
#include "link/ZelkManager.h"
#include "programming/SharedImage.h"
#include "programming/UpgradeDecision.h"

namespace ostrel {

namespace {
constexpr const char* BOOT_LOADER_NOT_CONFIRMED = "The boot-loader upgrade was not confirmed";
// How often the restart into the new firmware is requested while it is not
// acknowledged, within the one wait for its acknowledgement.
constexpr int RESTART_SENDS = 3;
}  // namespace

CProgThread::CProgThread(CZelkManager& link) : Link(&link), Image(link.GetPrompter()) {}

CProgThread::~CProgThread() {
    if (thread_.joinable()) {
        RequestStop();
        thread_.join();
    }
}

void CProgThread::Start() {
    thread_ = std::thread([this] { Run(); });
}

void CProgThread::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

int CProgThread::Run() {
    AddStatusLine("<ProgThread Started>");
    // The owner reads ProgressText without a lock; it only ever holds "" here,
    // so it is written only if someone left text in it before the start.
    if (!ProgressText.empty()) {
        ProgressText.clear();
    }
    int result = 0;
    while (StopRequested.load() == 0) {
        if (stage_ == STAGE_START) {
            result = RunSequence();
        }
        Link->GetClock().Sleep(100);
    }
    exitCode_.store(result);
    ExitInstance();
    return result;
}

int CProgThread::RunSequence() {
    // One link operation for the whole run: no step of it forgets a stop
    // request, and every wait of the link ends within one poll slice of it.
    CZelkManager::OperationScope operation(*Link);
    if (StopRequested.load() != 0) {
        Link->AbortRequested.store(1);
    }
    SetStage(STAGE_START);
    if (StopRequested.load() != 0) {
        return 0;
    }
    // A boot loader image is neither validated nor followed by a restart.
    bool loaderImage = false;
    bool done = false;
    int result = 0;
    while (!done) {
        PerformStage(loaderImage, done, result);
        Link->GetClock().Sleep(1);
        if (StopRequested.load() != 0) {
            break;
        }
    }
    return result;
}

void CProgThread::ExitInstance() {
    Image.FreeBlocks();
    shared_.reset();
    if (RunningFlag != nullptr) {
        RunningFlag->store(0);
    }
    TellOwner();
}

void CProgThread::TellOwner() {
    if (Changed != nullptr) {
        Changed->Notify();
    }
}

void CProgThread::PublishStage() {
    Stage.store(stage_);
    TellOwner();
}

void CProgThread::AddStatusLine(const std::string& line) {
    {
        std::lock_guard lock(statusLock_);
        statusLines_.push_back(line);
    }
    TellOwner();
}

std::string CProgThread::Reason() const {
    std::lock_guard lock(statusLock_);
    return reason_;
}

void CProgThread::SetReason(const std::string& reason) {
    std::lock_guard lock(statusLock_);
    reason_ = reason;
}

void CProgThread::AddFailureLine(const std::string& line) {
    SetReason(line);
    AddStatusLine(line);
}

bool CProgThread::GetStatusLine(std::string& line) {
    std::lock_guard lock(statusLock_);
    if (statusLines_.empty()) {
        return false;
    }
    line = std::move(statusLines_.front());
    statusLines_.pop_front();
    return true;
}

void CProgThread::RequestStop() {
    StopRequested.store(1);
    if (Link != nullptr) {
        Link->AbortRequested.store(1);
    }
}

void CProgThread::SetStage(int stage) {
    stage_ = stage;
    if (stage < STAGE_COMPLETE) {
        WorkStage.store(stage);
        PublishStage();
    }
}

void CProgThread::Finish(const char* closingLine, bool& done) {
    AddStatusLine(closingLine);
    PublishStage();
    done = true;
}

void CProgThread::PerformStage(bool& loaderImage, bool& done, int& result) {
    switch (stage_) {
        case STAGE_START:
            LoadStage(loaderImage);
            break;
        case STAGE_START_LOADER:
            StartLoaderStage(loaderImage);
            break;
        case STAGE_ERASE:
            SetStage(EraseImageRange() ? STAGE_PROGRAM : STAGE_FAILED);
            break;
        case STAGE_PROGRAM:
            if (ProgramBlocks()) {
                AddStatusLine("Flash Programming complete");
                SetStage(loaderImage ? STAGE_COMPLETE : STAGE_VALIDATE);
            } else {
                AddFailureLine("Programming failed");
                SetStage(STAGE_FAILED);
            }
            break;
        case STAGE_VALIDATE:
            if (ValidateImage()) {
                AddStatusLine("Tavrolin Valid");
                SetStage(STAGE_RESTART);
            } else {
                AddFailureLine(VALIDATION_FAILED);
                SetStage(STAGE_FAILED);
            }
            break;
        case STAGE_RESTART:
            if (NoRestart != 0) {
                SetStage(STAGE_COMPLETE);
            } else {
                SetStage(StartNewFirmware() ? STAGE_COMPLETE : STAGE_FAILED);
            }
            break;
        case STAGE_COMPLETE:
            result = 1;
            Finish("Programming complete", done);
            break;
        case STAGE_FAILED:
            Finish("Programming failed", done);
            break;
        case STAGE_CANCELLED:
            Finish("Programming cancelled", done);
            break;
        case STAGE_SKIPPED:
            Finish("Programming skipped", done);
            break;
        default:
            break;
    }
}

void CProgThread::LoadStage(bool& loaderImage) {
    SetStage(STAGE_LOADING);
    if (!LoadImage()) {
        SetStage(STAGE_FAILED);
        return;
    }
    switch (LoadedImage().GetLayoutKind()) {
        case LAYOUT_LOW:
            BootLoaderSteps(loaderImage);
            break;
        case LAYOUT_TOP_PAGE:
            loaderImage = true;
            SetStage(STAGE_START_LOADER);
            break;
        default:
            if (SkipIfInstalled != 0) {
                AlreadyInstalled.store(IsSameVersionInstalled() ? 1 : 0);
            }
            SetStage(AlreadyInstalled.load() != 0 ? STAGE_SKIPPED : STAGE_START_LOADER);
            break;
    }
}

// The CT1 flash loader lives in the first 64 KiB and is rewritten by the
// running Tavrolin firmware itself, so the flash loader is not started and
// must not be what runs now.
void CProgThread::BootLoaderSteps(bool& loaderImage) {
    Prompter& prompter = Link->GetPrompter();
    if (!CheckCompatibility()) {
        SetStage(STAGE_CANCELLED);
        return;
    }
    if (!CheckLoaderInstalled()) {
        return;
    }
    if (IsFlashLoaderRunning(Link->RunningImage)) {
        SetReason(FLASH_LOADER_RUNNING);
        Failure.store(ProgFailure::Refused);
        prompter.Tell(FLASH_LOADER_RUNNING);
        SetStage(STAGE_CANCELLED);
        return;
    }
    Link->GetClock().Sleep(500);
    if (prompter.ShowMessage("You are about to reprogram the boot-loader. Are you sure?",
                             APPLICATION_TITLE, MessageButtons::YesNo,
                             MessageIcon::None) != MessageAnswer::Yes) {
        SetReason(BOOT_LOADER_NOT_CONFIRMED);
        Failure.store(ProgFailure::NotConfirmed);
        SetStage(STAGE_CANCELLED);
        return;
    }
    if (prompter.ShowMessage(
            "Once started this operation must not be interrupted or the unit could cease to "
            "function",
            APPLICATION_TITLE, MessageButtons::Ok, MessageIcon::Warning) != MessageAnswer::Ok) {
        SetReason(BOOT_LOADER_NOT_CONFIRMED);
        Failure.store(ProgFailure::NotConfirmed);
        SetStage(STAGE_CANCELLED);
        return;
    }
    loaderImage = true;
    SetStage(STAGE_ERASE);
}

void CProgThread::StartLoaderStage(bool loaderImage) {
    if (loaderImage && !CheckLoaderInstalled()) {
        return;
    }
    if (!CheckCompatibility()) {
        SetStage(STAGE_FAILED);
        return;
    }
    StartFlashLoader();
}

void CProgThread::StartFlashLoader() {
    AddStatusLine("Booting Flash Loader");
    for (int n = 100; n <= 3000; n += 100) {
        Percent.store(n / 30);
        if (Link->BootLoader() || LoaderFoundRunning()) {
            AddStatusLine("Loader Running");
            SetStage(STAGE_ERASE);
            break;
        }
        if (n == 3000 || StopRequested.load() != 0) {
            AddFailureLine("Failed to run Flash Loader");
            Failure.store(ProgFailure::NoAnswer);
            SetStage(STAGE_FAILED);
            break;
        }
    }
    Percent.store(-1);
}

bool CProgThread::LogInAgain() {
    return ReconnectTrying(*Link, LoginTries, LoginWaitMs);
}

// The appliance answers a loader start from the loader's new session; when
// that answer is lost, it ignores the next start requests, which carry the
// old session. A login finds it in its loader and takes the loader's session.
bool CProgThread::LoaderFoundRunning() {
    if (StopRequested.load() != 0) {
        return false;
    }
    CZelkManager::QuietScope quiet(*Link);
    return LogInAgain() && IsFlashLoaderRunning(Link->RunningImage);
}

namespace {
std::string RangeLine(const char* prefix, uint32_t start, uint32_t end) {
    char text[96];
    std::snprintf(text, sizeof text, "%s between %08x and %08x", prefix, start, end);
    return text;
}
}  // namespace

bool CProgThread::LoadImage() {
    AddStatusLine("Loading and Sorting Data...");
    shared_ = SharedImageOf(FileBytes);
    bool loaded = shared_ != nullptr ||
                  (FileBytes ? Image.LoadBytes(*FileBytes) : Image.LoadFile(FilePath) != 0);
    const CFirmware& image = LoadedImage();
    if (image.PageCount() > 0) {
        AddStatusLine(RangeLine("Binary image loaded", image.FirstAddress(), image.EndAddress()));
        return loaded;
    }
    SetReason(Image.FailureMessage().empty() ? "Failed to load binary image"
                                             : Image.FailureMessage());
    Failure.store(ProgFailure::BadImage);
    AddStatusLine("Failed to load binary image");
    return false;
}

bool CProgThread::EraseImageRange() {
    uint32_t start = LoadedImage().FirstAddress();
    uint32_t end = LoadedImage().EndAddress();
    AddStatusLine(RangeLine("Erasing Flash", start, end));
    bool erased = Link->EraseFlash(start, end);
    if (erased) {
        AddStatusLine("Flash Erased");
    } else {
        AddFailureLine("Flash Erase Failed");
    }
    return erased;
}

bool CProgThread::ProgramBlocks() {
    AddStatusLine("Programming...");
    const size_t count = LoadedImage().PageCount();
    std::vector<CZelkManager::FlashBlock> blocks;
    blocks.reserve(count);
    for (const CBinBlock& page : LoadedImage().Pages()) {
        blocks.push_back({page.Address, page.Data.data(), BIN_BLOCK_SIZE});
    }
    const size_t written = Link->WriteFlashBlocks(
        blocks, [&](size_t done) { Percent.store(static_cast<int>(done * 100 / count)); });
    if (written < count) {
        Percent.store(static_cast<int>((written * 100 + 100) / count));
        return false;
    }
    Percent.store(100);
    return true;
}

bool CProgThread::ValidateImage() {
    AddStatusLine("Validating Tavrolin...");
    return Link->ValidateFirmware();
}

// The restart request goes again while it is unacknowledged: the appliance
// restarts from its loader, whose session the new firmware does not know, so
// a resend that arrives after the restart is ignored. When no acknowledgement
// came at all, the appliance found running its application after the wait has
// restarted all the same (only its answer was lost): it ran its loader before.
bool CProgThread::StartNewFirmware() {
    AddStatusLine("Executing new Tavrolin...");
    bool restarted = Link->RestartResending(RESTART_SENDS);
    const bool back = Link->WaitAndReconnect(CZelkManager::LONGEST_RESTART_MS);
    if (!restarted && back && !IsFlashLoaderRunning(Link->RunningImage)) {
        restarted = true;
    }
    if (!restarted) {
        SetReason("The appliance did not acknowledge the restart");
        Failure.store(ProgFailure::NoAnswer);
    }
    return restarted;
}

}  // namespace ostrel
