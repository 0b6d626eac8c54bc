/*
 * Entry point of the command line. RunOstrel wraps RunCommandLine so that any exception becomes
 * one internal-error line and its exit status. RunCommandLine decodes the arguments to UTF-8 and
 * parses the options. It builds the output, prompter and context, then answers --version and
 * --help before any other check. After that it validates --port and --source-port, looks up the
 * command, reads the password when the command needs one and hands control to the command's
 * handler. The password is taken from the file first, then the environment variable, then a
 * terminal prompt.
 */
#include "cli/Cli.h"

#include <fstream>

#include "cli/CliContext.h"
#include "cli/CliOptions.h"
#include "app/SourcePorts.h"
#include "cli/CommandTable.h"
#include "platform/TextDecoding.h"

namespace ostrel::cli {

namespace {

// Only up to five digits pass, so std::stoi can neither throw nor overflow. "65536" passes the
// length check but fails the range check, "0" fails the range check, and "+80" or " 80" fail the
// digit check.
bool ParsePort(const std::string& text, uint16_t& port) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const int value = std::stoi(text);
    if (value < 1 || value > 65535) {
        return false;
    }
    port = static_cast<uint16_t>(value);
    return true;
}

// The device password: --password-file, else OSTREL_PASSWORD, else a prompt
// without echo on a terminal, else none. False when the file cannot be read.
bool ReadPassword(const CliOptions& options, CliEnvironment& environment, std::string& password,
                  std::string& error) {
    if (options.PasswordFile) {
        std::ifstream file(*options.PasswordFile);
        if (!file.is_open()) {
            error = "cannot read the password file '" + *options.PasswordFile + "'";
            return false;
        }
        // Only the first line of the file is the password. A trailing '\r' from a CRLF file is
        // dropped, so "secret\r\n" yields "secret".
        std::getline(file, password);
        if (!password.empty() && password.back() == '\r') {
            password.pop_back();
        }
        password = DecodeExternalText(password);
        return true;
    }
    if (environment.GetVariable) {
        if (auto value = environment.GetVariable("OSTREL_PASSWORD")) {
            password = DecodeExternalText(*value);
            return true;
        }
    }
    // Without a terminal or an Ask function the password is left untouched and the result is still
    // true. A prompt that returns nothing yields an empty password.
    if (environment.InputIsTerminal && environment.Ask) {
        password = DecodeExternalText(environment.Ask("Device password: ", false).value_or(""));
    }
    return true;
}

// What escaped a command: one clear line, never an abort.
int ReportInternalError(CliEnvironment& environment, const CliOptions& options,
                        const std::string& what) {
    const std::string error = "internal error: " + DecodeExternalText(what);
    // Building or writing the report can itself throw; catching everything here means the internal
    // exit status is still returned.
    try {
        if (options.Json) {
            Json result{{"ok", false}};
            // The options may be only partly filled when the exception escaped, so "command" is
            // added only when it is known.
            if (!options.Command.empty()) {
                result["command"] = options.Command;
            }
            result["error"] = error;
            result["code"] = app::ResultCodeText(app::ResultCode::Internal);
            environment.Out << ResultText(result) << '\n' << std::flush;
        } else {
            environment.Err << "ostrel: " << error << '\n' << std::flush;
        }
    } catch (...) {
        // Nothing more can be said.
    }
    return app::ExitStatusOf(app::ResultCode::Internal);
}

std::string VersionText() {
    return std::string("ostrel ") + OSTREL_VERSION + "\n";
}

}  // namespace

bool ReadDevicePassword(CliContext& context, std::string& error) {
    return ReadPassword(context.Options, context.Environment, context.Password, error);
}

// `ostrel help [COMMAND]`: the help is plain text on standard output, also
// with --json.
int CommandHelp(CliContext& context) {
    std::string topic;
    // The words are joined with single spaces, so "help foo bar" asks CommandHelpText for "foo
    // bar". An unknown topic gives empty text and a usage failure.
    for (const auto& word : context.Options.Arguments) {
        topic += (topic.empty() ? "" : " ") + word;
    }
    const std::string text = topic.empty() ? MainHelpText() : CommandHelpText(topic);
    if (text.empty()) {
        return context.Fail(app::ResultCode::Usage, "unknown command '" + topic + "'");
    }
    context.Environment.Out << text;
    return EXIT_DONE;
}

// `ostrel completion bash`: the script on standard output, also with --json.
int CommandCompletion(CliContext& context) {
    if (context.Options.Arguments.at(0) != "bash") {
        return context.Fail(app::ResultCode::Usage, "completion is made for bash only");
    }
    context.Environment.Out << OstrelBashCompletion();
    return EXIT_DONE;
}

namespace {

int RunCommandLine(const std::vector<std::string>& rawArgs, CliEnvironment& environment,
                   CliOptions& options) {
    // Arguments are UTF-8 from here on, whatever bytes were typed.
    std::vector<std::string> args;
    args.reserve(rawArgs.size());
    for (const auto& arg : rawArgs) {
        args.push_back(DecodeExternalText(arg));
    }
    std::string error;
    const bool parsed = ParseCliOptions(args, options, error);
    CliOutput output(environment.Out, environment.Err, options.Json, options.Quiet,
                     environment.OutputIsTerminal);
    // The output and prompter are built before the parse result is checked, so even a parse
    // failure can be reported through the context with --json.
    ConsolePrompter prompter(environment, output, options.Has("yes"));
    CliContext context(environment, options, output, prompter);

    // --help wins over --version. Both are served only after a successful parse. A --help on an
    // unknown command falls back to the main help instead of failing.
    if (parsed && options.Version && !options.Help) {
        environment.Out << VersionText();
        return EXIT_DONE;
    }
    if (parsed && options.Help) {
        std::string text =
            options.Command.empty() ? MainHelpText() : CommandHelpText(options.Command);
        environment.Out << (text.empty() ? MainHelpText() : text);
        return EXIT_DONE;
    }
    // Without --json a parse failure goes straight to standard error with a hint and EXIT_USAGE.
    // With --json it goes through Fail so a JSON result is written.
    if (!parsed) {
        if (!options.Json) {
            environment.Err << "ostrel: " << error << "\nTry 'ostrel --help'.\n";
            return EXIT_USAGE;
        }
        return context.Fail(app::ResultCode::Usage, error);
    }
    if (options.Port && !ParsePort(*options.Port, context.PortNumber)) {
        return context.Fail(app::ResultCode::Usage, "--port needs a number from 1 to 65535");
    }
    // Port is rewritten from PortNumber in every case, so it holds the default number's text when
    // --port is absent.
    context.Port = std::to_string(context.PortNumber);

    const CommandEntry* command = FindCommand(options.Command);
    if (command == nullptr) {
        return context.Fail(app::ResultCode::Usage, "unknown command '" + options.Command + "'");
    }
    if (options.SourcePort) {
        if (!app::ParseSourcePort(*options.SourcePort, context.SourcePort, error)) {
            return context.Fail(app::ResultCode::Usage, error);
        }
        // Its probes run side by side, each on a socket of its own.
        if (options.Command == "exporter") {
            return context.Fail(app::ResultCode::Usage,
                                "the exporter probes appliances at once and takes no "
                                "--source-port");
        }
        // Only commands that talk to an appliance reserve the one port, so an unbindable
        // --source-port fails as a usage error before any password prompt.
        if (int status = EXIT_DONE; (command->needsPassword || command->changesAppliance) &&
                                    !context.ReserveSourcePorts(1, status)) {
            return status;
        }
    }
    // A password file that cannot be opened is reported as BadFile, not Usage.
    if (command->needsPassword && !ReadPassword(options, environment, context.Password, error)) {
        return context.Fail(app::ResultCode::BadFile, error);
    }
    return command->handler(context);
}

}  // namespace

// options is declared outside the try so ReportInternalError still sees --json and the command if
// they were parsed before the throw.
int RunOstrel(const std::vector<std::string>& args, CliEnvironment& environment) {
    CliOptions options;
    try {
        return RunCommandLine(args, environment, options);
    } catch (const std::exception& e) {
        return ReportInternalError(environment, options, e.what());
    } catch (...) {
        return ReportInternalError(environment, options, "unknown exception");
    }
}

}  // namespace ostrel::cli
