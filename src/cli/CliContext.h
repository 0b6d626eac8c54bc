#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/DeviceSession.h"
#include "app/ResultCode.h"
#include "app/SourcePorts.h"
#include "cli/CliEnvironment.h"
#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/CommandTable.h"
#include "cli/ConsolePrompter.h"
#include "cli/ExitStatus.h"
#include "link/Frame.h"
#include "link/ZelkManager.h"
#include "platform/BoundTransports.h"

namespace ostrel::cli {

// What every command works with: the parsed options, the output, the console
// prompter, the password and port, and the address the command is about.
struct CliContext {
    CliContext(CliEnvironment& environment, const CliOptions& options, CliOutput& output,
               ConsolePrompter& prompter)
        : Environment(environment), Options(options), Output(output), Prompter(prompter) {}
    ~CliContext();

    CliEnvironment& Environment;
    const CliOptions& Options;
    CliOutput& Output;
    ConsolePrompter& Prompter;
    std::string Port = MANAGEMENT_PORT;
    uint16_t PortNumber = MANAGEMENT_PORT_NUMBER;
    std::string Password;
    std::string Address;
    // Who answered the login of a reading command (for a .255 address
    // possibly another host); written to the result as "answeredBy".
    std::string AnsweredBy;

    // --source-port: the fixed local port of the management sockets (0: any
    // free port).
    uint16_t SourcePort = 0;
    // The transports of the command's links: the environment's, bound to
    // SourcePort when one is given.
    TransportFactory& Transports();
    // Checks that `units` links side by side fit from SourcePort up and that
    // each of their ports can be bound now; false with the failure finished
    // (usage, exit status 2) otherwise. Nothing to check without
    // --source-port. Commands running several links at once call it with
    // their number before UnitTransports.
    bool ReserveSourcePorts(int units, int& exitStatus);
    // The transports of one of several links side by side (batch units):
    // with --source-port N bound to N + i, i being the lowest place free,
    // until the returned factory is destroyed; else the environment's.
    std::unique_ptr<TransportFactory> UnitTransports();

    // The command changes the appliance it names (CommandEntry).
    bool ChangesAppliance() const;
    // The history file of this user (app::HistoryPath from the environment).
    std::filesystem::path HistoryPath() const;
    // Where records are saved before a change (app::SavedSettingsFolder).
    std::filesystem::path SavedSettingsFolder() const;

    // Writes the result of a command that did what it was asked (with
    // --json: "ok":true) and returns `exitStatus` (EXIT_DONE). The result
    // starts with "ok", "command" and, when set, "address", then `fields`.
    int Finish(int exitStatus, const Json& fields = Json::object());
    // Writes a failure and returns the exit status of `code`: "ok":false,
    // then as Finish, then "error" and beside it the stable "code"; the
    // error is shown on standard error in plain text.
    int Fail(app::ResultCode code, const std::string& error, const Json& fields = Json::object());

    // A link on the environment's sockets and clock, talking through the
    // console prompter.
    std::unique_ptr<CZelkManager> MakeLink();
    // Checks the first argument as an appliance address and sets Address; a
    // command that changes an appliance also refuses the directed broadcast
    // of this machine's networks. False with the failure already finished
    // (exit status 2) otherwise.
    bool TakeAddress(int& exitStatus);

    // The lines of the batch script at `path`. False with the failure
    // already finished (a file that cannot be read or is refused) otherwise.
    bool ReadScript(const std::string& path, std::vector<std::string>& lines, int& exitStatus);
    // A session on `link` without message boxes, for reading or changing as
    // the command does (app::SessionUse), trying logins and reads as
    // --retries and --timeout say.
    app::DeviceSession Session(CZelkManager& link) const;
    // Logs in to Address through Session; on failure `error` holds the reason
    // ("Invalid password", "Failed To Connect To Ostrel device", "No answer
    // from A (B answered instead)") and LoginCode its stable code.
    bool LogIn(CZelkManager& link, std::string& error);
    app::ResultCode LoginCode = app::ResultCode::Ok;

  private:
    std::unique_ptr<BoundTransports> bound_;
    std::unique_ptr<app::SourcePortPlaces> places_;
};

// Reads the device password into context.Password from where commands that
// need one take it (--password-file, OSTREL_PASSWORD, a prompt on a
// terminal); false with `error` set when the file cannot be read. For a
// command that needs the password only with some of its arguments.
bool ReadDevicePassword(CliContext& context, std::string& error);

}  // namespace ostrel::cli
