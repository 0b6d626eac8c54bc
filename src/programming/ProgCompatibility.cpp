// The rules that decide, before anything is erased, whether the loaded image
// may go onto the appliance that is connected now.
#include <cctype>

#include "link/ZelkManager.h"
#include "programming/ProgThread.h"
#include "programming/VersionRules.h"

namespace ostrel {

bool CProgThread::CheckCompatibility() {
    int kind = Image.GetLayoutKind();
    uint32_t version = Image.Version;
    // Refresh the identity texts; an appliance that does not answer is
    // refused silently (the login has shown its own message, if any).
    if (!Link->Reconnect(2000)) {
        SetReason(Link->LastError.empty() ? "Failed To Connect To Ostrel device"
                                          : Link->LastError);
        return false;
    }
    switch (RuleFor(DetectHardwareFamily(Link->ModelName), kind)) {
        case CompatibilityRule::Refused: {
            const std::string message = "The selected firmware is not compatible with " +
                                        ModelWord(Link->ModelName) + " hardware";
            SetReason(message);
            Link->GetPrompter().ShowMessage(message, APPLICATION_TITLE, MessageButtons::Ok,
                                            MessageIcon::Error);
            return false;
        }
        case CompatibilityRule::RuleA:
            if (!RuleAAllows(version, Link->FirmwareVersion)) {
                Refuse("Cannot replace the current Tavrolin (V" + Link->FirmwareVersion +
                       ") with V" + FormatVersion(version));
                return false;
            }
            return true;
        case CompatibilityRule::RuleB:
            switch (ApplyRuleB(version, Link->FirmwareVersion, Link->LoaderVersion)) {
                case RuleBOutcome::Allowed:
                    return true;
                case RuleBOutcome::FirmwareNotCompatible:
                    Refuse("The selected file is not compatible with Tavrolin V" +
                           Link->FirmwareVersion);
                    return false;
                case RuleBOutcome::LoaderNotReplaceable:
                    Refuse("Cannot replace bootloader V" + Link->LoaderVersion + " with V" +
                           FormatVersion(version));
                    return false;
            }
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
    return ParseVersionText(Link->FirmwareVersion) == Image.Version;
}

bool CProgThread::CheckLoaderInstalled() {
    const std::string& loader = Link->LoaderVersion;
    if (loader.empty() || !std::isdigit(static_cast<unsigned char>(loader.back()))) {
        return true;
    }
    if (ParseVersionText(loader) != Image.Version) {
        return true;
    }
    std::string message = "Bootloader V" + loader + " is already installed.";
    AddStatusLine(message);
    Link->GetPrompter().ShowMessage(message, APPLICATION_TITLE, MessageButtons::Ok,
                                    MessageIcon::Information);
    SetStage(STAGE_COMPLETE);
    return false;
}

}  // namespace ostrel
