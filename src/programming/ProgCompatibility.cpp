// The rules that decide, before anything is erased, whether the loaded image
// may go onto the appliance that is connected now.
#include "link/ZelkManager.h"
#include "programming/ProgThread.h"
#include "programming/UpgradeDecision.h"

namespace ostrel {

bool CProgThread::CheckCompatibility() {
    // Refresh the identity texts; an appliance that does not answer is
    // refused silently (the login has shown its own message, if any).
    if (!LogInAgain()) {
        SetReason(Link->LastError.empty() ? "Failed To Connect To Ostrel device" : Link->LastError);
        Failure.store(ProgFailure::Login);
        return false;
    }
    const CompatibilityVerdict verdict = JudgeCompatibility(
        {Link->ModelName, Link->FirmwareVersion, Link->LoaderVersion, Link->RunningImage},
        LoadedImage().GetLayoutKind(), LoadedImage().Version);
    if (verdict.Allowed) {
        return true;
    }
    Failure.store(ProgFailure::Refused);
    if (verdict.Hardware) {
        SetReason(verdict.Message);
        Link->GetPrompter().ShowMessage(verdict.Message, APPLICATION_TITLE, MessageButtons::Ok,
                                        MessageIcon::Error);
    } else {
        Refuse(verdict.Message);
    }
    return false;
}

// A version refusal: the line goes into the queue and the stage is chosen
// before the operator is told, as the operator may take a while to answer.
void CProgThread::Refuse(const std::string& message) {
    AddFailureLine(message);
    SetStage(STAGE_FAILED);
    Link->GetPrompter().ShowMessage(message, APPLICATION_TITLE, MessageButtons::Ok,
                                    MessageIcon::None);
}

bool CProgThread::IsSameVersionInstalled() {
    return IsFirmwareInstalled(Link->FirmwareVersion, Link->RunningImage, LoadedImage().Version);
}

bool CProgThread::CheckLoaderInstalled() {
    if (!IsLoaderInstalled(Link->LoaderVersion, LoadedImage().Version)) {
        return true;
    }
    const std::string message = LoaderInstalledText(Link->LoaderVersion);
    AddStatusLine(message);
    Link->GetPrompter().ShowMessage(message, APPLICATION_TITLE, MessageButtons::Ok,
                                    MessageIcon::Information);
    SetStage(STAGE_COMPLETE);
    return false;
}

}  // namespace ostrel
