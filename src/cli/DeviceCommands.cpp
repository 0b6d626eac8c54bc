// info, status, restart and factory-reset: one login, one request.
#include "app/ApplianceProbe.h"
#include "app/ChangeRecord.h"
#include "app/DeviceSession.h"
#include "app/PrometheusText.h"
#include "cli/CliContext.h"
#include "config/AtomicFile.h"

namespace ostrel::cli {

namespace {

// Whole seconds, rounded down: 90500 ms prints "90 seconds".
std::string Seconds(uint32_t ms) {
    return std::to_string(ms / 1000) + " seconds";
}

void PrintFields(CliOutput& output, const Json& fields) {
    for (const auto& [key, value] : fields.items()) {
        // Strings print bare, without JSON quotes; numbers and all other values print as JSON
        // text.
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

// Reads the appliance's record once before a change, for the MAC address
// and serial number of its history line; a failed read leaves them empty and
// the change goes on.
DeviceConfigRecord ReadIdentity(CZelkManager& link) {
    // QuietScope lasts only for this read. The link's DeviceConfig is copied out only when
    // GetConfiguration succeeded.
    CZelkManager::QuietScope quiet(link);
    return link.GetConfiguration() ? link.DeviceConfig : DeviceConfigRecord{};
}

// The change's line in the history; a history that cannot be written is a
// warning, never a failure of the change.
void RecordInHistory(CliContext& context, const DeviceConfigRecord& before, bool done,
                     const std::string& reason) {
    const std::string warning = app::RecordChange(
        context.HistoryPath(), app::DeviceChangeHistoryEntry(
                                   context.Options.Command, context.Address, before, done, reason));
    if (!warning.empty()) {
        context.Output.Note("warning: " + warning);
    }
}

}  // namespace

int CommandInfo(CliContext& context) {
    int status = EXIT_DONE;
    auto link = LogInToAddress(context, status);
    if (!link) {
        return status;
    }
    // info makes no further request; it prints only what the login left on the link.
    Json fields = {{"model", link->ModelName},
                   {"firmware", link->FirmwareVersion},
                   {"image", link->RunningImage},
                   {"loader", link->LoaderVersion}};
    PrintFields(context.Output, fields);
    return context.Finish(EXIT_DONE, fields);
}

int CommandStatus(CliContext& context) {
    int status = EXIT_DONE;
    if (!context.TakeAddress(status)) {
        return status;
    }
    Clock& clock = context.Environment.LinkClock;
    // The tick is taken before the link is made, so the metrics duration covers both the login and
    // the status read.
    const uint32_t start = clock.Tick();
    auto link = context.MakeLink();
    std::string error;
    app::ResultCode code = app::ResultCode::Ok;
    bool up = context.LogIn(*link, error);
    if (!up) {
        code = context.LoginCode;
    } else {
        app::DeviceSession session = context.Session(*link);
        // The session's failure text and code replace the login's even when the read succeeds;
        // they are used only when up is false.
        up = session.ReadStatus();
        error = session.Failure();
        code = session.FailureCode();
    }
    if (context.Options.Has("prometheus")) {
        // Written whether or not the appliance answered: ostrel_up 0 tells
        // the monitoring that it did not.
        app::ProbeReading reading = app::ReadingFromLink(*link, up);
        // The reading is built from the link even after a failed login, with up set to false.
        reading.DurationMs = TicksSince(clock, start);
        const std::string file = context.Options.Value("prometheus");
        // The file is written with mode 0644. A metrics file that cannot be written fails the
        // command even when the appliance answered.
        if (!ReplaceFileContent(file, app::ProbeMetricsText(reading), 0644)) {
            return context.Fail(app::ResultCode::FileError,
                                "cannot write the metrics file '" + file + "'");
        }
    }
    if (!up) {
        return context.Fail(code, error);
    }
    const DeviceStatusRecord& s = link->DeviceStatus;
    // The same record is printed as text and goes into the JSON nested under "status".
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
    // The identity is read before the request, so the history line has it whatever happens to the
    // appliance afterwards.
    const DeviceConfigRecord before = ReadIdentity(*link);
    app::DeviceSession session(*link, true);
    if (!session.RequestRestart()) {
        RecordInHistory(context, before, false, session.Failure());
        return context.Fail(session.FailureCode(), session.Failure());
    }
    // --no-wait records the restart as done without checking the appliance, and "online" is null
    // in the JSON, neither true nor false.
    if (context.Options.Has("no-wait")) {
        RecordInHistory(context, before, true, "restarting; not waited for");
        context.Output.Text("Restarting");
        return context.Finish(EXIT_DONE, {{"restarted", true}, {"online", nullptr}});
    }
    context.Output.Note("Restarting; waiting up to " +
                        Seconds(app::DeviceSession::RESTART_WAIT_MS) +
                        " for the appliance to answer");
    // A timeout fails the command but still reports restarted as true, because the restart request
    // itself succeeded.
    if (!session.WaitUntilBack()) {
        const std::string error = "The appliance did not answer within " +
                                  Seconds(app::DeviceSession::RESTART_WAIT_MS) +
                                  " after the restart";
        RecordInHistory(context, before, false, error);
        return context.Fail(session.FailureCode(), error, {{"restarted", true}, {"online", false}});
    }
    RecordInHistory(context, before, true, "the appliance answers again");
    context.Output.Text("Restarted; the appliance answers again");
    return context.Finish(EXIT_DONE, {{"restarted", true}, {"online", true}});
}

int CommandFactoryReset(CliContext& context) {
    int status = EXIT_DONE;
    if (!context.TakeAddress(status)) {
        return status;
    }
    // The question comes before login. With ConsolePrompter, a "no", or having neither --yes nor a
    // terminal, sends nothing and exits Cancelled.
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
    const DeviceConfigRecord before = ReadIdentity(*link);
    app::DeviceSession session(*link, true);
    if (!session.RequestFactoryReset()) {
        RecordInHistory(context, before, false, session.Failure());
        return context.Fail(session.FailureCode(), session.Failure());
    }
    context.Output.Text("Factory settings restored");
    // As the window does: log in again, so that the caller learns whether the
    // appliance is still reachable where it was.
    context.Output.Note("Reconnecting; waiting up to " +
                        Seconds(app::DeviceSession::FACTORY_RESET_RECONNECT_MS));
    // A failed reconnect still finishes with EXIT_DONE because the reset succeeded; online:false
    // tells the caller.
    const bool online = session.ReconnectAfterFactoryReset();
    // The history reason records whether the appliance answered again at the address it was reset
    // at.
    RecordInHistory(context, before, true,
                    online ? "the appliance answers again"
                           : "the appliance did not answer at " + context.Address + " within " +
                                 Seconds(app::DeviceSession::FACTORY_RESET_RECONNECT_MS));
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
