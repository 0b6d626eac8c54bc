#include "cli/CliContext.h"

#include "app/AddressInput.h"
#include "app/ChangeHistory.h"
#include "platform/DottedDecimal.h"

namespace ostrel::cli {

int CliContext::Finish(int exitStatus, const Json& fields, const std::string& error) {
    Json result;
    result["ok"] = exitStatus == EXIT_DONE;
    result["command"] = Options.Command;
    if (!Address.empty()) {
        result["address"] = Address;
    }
    if (!AnsweredBy.empty()) {
        result["answeredBy"] = AnsweredBy;
    }
    for (const auto& [key, value] : fields.items()) {
        result[key] = value;
    }
    if (!error.empty()) {
        result["error"] = error;
        Output.Error(error);
    }
    Output.Result(result);
    return exitStatus;
}

std::unique_ptr<CZelkManager> CliContext::MakeLink() {
    return std::make_unique<CZelkManager>(Environment.Transports, Environment.LinkClock, Prompter);
}

bool CliContext::TakeAddress(int& exitStatus) {
    const std::string& text = Options.Arguments.at(0);
    uint32_t address = 0;
    if (HasLeadingZero(text)) {
        exitStatus = Fail(EXIT_USAGE, LeadingZeroMessage(text));
        return false;
    }
    // A broadcast, multicast or 0.x address would log in to whichever
    // appliance answers first.
    if (!ParseIpv4(text, address) || (address >> 24) == 0 || (address >> 24) >= 224) {
        exitStatus = Fail(EXIT_USAGE, "'" + text + "' is not an appliance address (dotted IPv4)");
        return false;
    }
    if (ChangesAppliance()) {
        if (const std::string refusal =
                ChangeTargetRefusal(text, Environment.Interfaces.Interfaces());
            !refusal.empty()) {
            exitStatus = Fail(EXIT_USAGE, refusal);
            return false;
        }
    }
    Address = text;
    return true;
}

bool CliContext::ChangesAppliance() const {
    const CommandEntry* command = FindCommand(Options.Command);
    return command != nullptr && command->changesAppliance;
}

std::filesystem::path CliContext::HistoryPath() const {
    if (!Environment.GetVariable) {
        return app::DefaultHistoryPath();
    }
    return app::HistoryPath(Environment.GetVariable);
}

app::DeviceSession CliContext::Session(CZelkManager& link) const {
    return app::DeviceSession(
        link, true, ChangesAppliance() ? app::SessionUse::Changing : app::SessionUse::Reading,
        Options.Retry);
}

bool CliContext::LogIn(CZelkManager& link, std::string& error) {
    const bool changing = ChangesAppliance();
    app::DeviceSession session = Session(link);
    if (!session.LogIn(Address, Port, Password)) {
        error = session.Failure();
        return false;
    }
    if (!changing) {
        AnsweredBy = session.AnsweredBy();
        if (AnsweredBy != Address) {
            Output.Note(AnsweredBy + " answered for " + Address);
        }
    }
    return true;
}

}  // namespace ostrel::cli
