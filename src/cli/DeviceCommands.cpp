// info, status, restart and factory-reset: one login, one request.
#include "app/DeviceSession.h"
#include "cli/CliContext.h"

namespace ostrel::cli {

namespace {

std::string Seconds(uint32_t ms) {
    return std::to_string(ms / 1000) + " seconds";
}

void PrintFields(CliOutput& output, const Json& fields) {
    for (const auto& [key, value] : fields.items()) {
        output.Text(key + " = " + (value.is_string() ? value.get<std::string>() : JsonText(value)));
    }
}

// Takes the address argument and logs in to it. Returns no link when that
// failed, with the failure already finished and its exit status in `status`.
std::unique_ptr<CZelkManager> LogInToAddress(CliContext& context, int& status) {
    if (!context.TakeAddress(status)) {
        return nullptr;
    }
    auto link = context.MakeLink();
    std::string error;
    if (!context.LogIn(*link, error)) {
        status = context.Fail(context.LoginCode, error);
        return nullptr;
    }
    return link;
}

}  // namespace

int CommandInfo(CliContext& context) {
    int status = EXIT_DONE;
    auto link = LogInToAddress(context, status);
    if (!link) {
        return status;
    }
    Json fields = {{"model", link->ModelName},
                   {"firmware", link->FirmwareVersion},
                   {"image", link->RunningImage},
                   {"loader", link->LoaderVersion}};
    PrintFields(context.Output, fields);
    return context.Finish(EXIT_DONE, fields);
}

int CommandStatus(CliContext& context) {
    int status = EXIT_DONE;
    auto link = LogInToAddress(context, status);
    if (!link) {
        return status;
    }
    app::DeviceSession session = context.Session(*link);
    if (!session.ReadStatus()) {
        return context.Fail(session.FailureCode(), session.Failure());
    }
    const DeviceStatusRecord& s = link->DeviceStatus;
    Json record = {
        {"StatusVersion", s.StatusVersion},         {"StatusLoaderVersion", s.StatusLoaderVersion},
        {"StatusRunTime", s.StatusRunTime},         {"TestsCompleted", s.TestsCompleted},
        {"RoundTripTime", s.RoundTripTime},         {"DownloadSpeed", s.DownloadSpeed},
        {"DownloadLineSpeed", s.DownloadLineSpeed}, {"UploadSpeed", s.UploadSpeed},
        {"UploadLineSpeed", s.UploadLineSpeed}};
    PrintFields(context.Output, record);
    return context.Finish(EXIT_DONE, {{"status", record}});
}

int CommandRestart(CliContext& context) {
    int status = EXIT_DONE;
    auto link = LogInToAddress(context, status);
    if (!link) {
        return status;
    }
    app::DeviceSession session(*link, true);
    if (!session.RequestRestart()) {
        return context.Fail(session.FailureCode(), session.Failure());
    }
    if (context.Options.Has("no-wait")) {
        context.Output.Text("Restarting");
        return context.Finish(EXIT_DONE, {{"restarted", true}, {"online", nullptr}});
    }
    context.Output.Note("Restarting; waiting up to " +
                        Seconds(app::DeviceSession::RESTART_WAIT_MS) +
                        " for the appliance to answer");
    if (!session.WaitUntilBack()) {
        return context.Fail(session.FailureCode(),
                            "The appliance did not answer within " +
                                Seconds(app::DeviceSession::RESTART_WAIT_MS) + " after the restart",
                            {{"restarted", true}, {"online", false}});
    }
    context.Output.Text("Restarted; the appliance answers again");
    return context.Finish(EXIT_DONE, {{"restarted", true}, {"online", true}});
}

int CommandFactoryReset(CliContext& context) {
    int status = EXIT_DONE;
    if (!context.TakeAddress(status)) {
        return status;
    }
    if (context.Prompter.ShowMessage(
            "Return the appliance at " + context.Address + " to its factory settings?",
            APPLICATION_TITLE, MessageButtons::YesNo,
            MessageIcon::Question) != MessageAnswer::Yes) {
        return context.Fail(app::ResultCode::Cancelled,
                            "Factory reset not confirmed; nothing was sent");
    }
    auto link = context.MakeLink();
    std::string error;
    if (!context.LogIn(*link, error)) {
        return context.Fail(context.LoginCode, error);
    }
    app::DeviceSession session(*link, true);
    if (!session.RequestFactoryReset()) {
        return context.Fail(session.FailureCode(), session.Failure());
    }
    context.Output.Text("Factory settings restored");
    // As the window does: log in again, so that the caller learns whether the
    // appliance is still reachable where it was.
    context.Output.Note("Reconnecting; waiting up to " +
                        Seconds(app::DeviceSession::FACTORY_RESET_RECONNECT_MS));
    const bool online = session.ReconnectAfterFactoryReset();
    if (online) {
        context.Output.Text("The appliance answers again");
    } else {
        context.Output.Note("The appliance did not answer at " + context.Address + " within " +
                            Seconds(app::DeviceSession::FACTORY_RESET_RECONNECT_MS) + " (" +
                            session.Failure() +
                            "); its factory settings take an address by DHCP, or 192.168.0.98 "
                            "without a DHCP server, and may have changed its password: find it "
                            "with 'ostrel discover'");
    }
    return context.Finish(EXIT_DONE, {{"reset", true}, {"online", online}});
}

}  // namespace ostrel::cli
