#include "cli/Cli.h"

#include <fstream>

#include "cli/CliContext.h"
#include "platform/DottedDecimal.h"

namespace ostrel::cli {

namespace {

constexpr uint32_t LOGIN_TIMEOUT_MS = 2000;
constexpr const char* NO_ANSWER = "Failed To Connect To Ostrel device";

struct Dispatch {
    const char* name;
    int (*run)(CliContext&);
    bool needsPassword;
};

const Dispatch DISPATCH[] = {
    {"discover", CommandDiscover, true},    {"info", CommandInfo, true},
    {"status", CommandStatus, true},        {"config get", CommandConfigGet, true},
    {"config set", CommandConfigSet, true}, {"config apply", CommandConfigApply, true},
    {"restart", CommandRestart, true},      {"factory-reset", CommandFactoryReset, true},
    {"upgrade", CommandUpgrade, true},      {"batch", CommandBatch, false},
};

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
        std::getline(file, password);
        if (!password.empty() && password.back() == '\r') {
            password.pop_back();
        }
        return true;
    }
    if (environment.GetVariable) {
        if (auto value = environment.GetVariable("OSTREL_PASSWORD")) {
            password = *value;
            return true;
        }
    }
    if (environment.InputIsTerminal && environment.Ask) {
        password = environment.Ask("Device password: ", false).value_or("");
    }
    return true;
}

}  // namespace

int CliContext::Finish(int exitStatus, const Json& fields, const std::string& error) {
    Json result;
    result["ok"] = exitStatus == EXIT_DONE;
    result["command"] = Options.Command;
    if (!Address.empty()) {
        result["address"] = Address;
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
    // A broadcast, multicast or 0.x address would log in to whichever
    // appliance answers first.
    if (!ParseIpv4(text, address) || (address >> 24) == 0 || (address >> 24) >= 224) {
        exitStatus = Fail(EXIT_USAGE, "'" + text + "' is not an appliance address (dotted IPv4)");
        return false;
    }
    Address = text;
    return true;
}

bool CliContext::LogIn(CZelkManager& link, std::string& error) {
    link.QuietMode = 1;
    const bool ok = link.Connect(Address, Port, Password, LOGIN_TIMEOUT_MS);
    link.QuietMode = 0;
    if (!ok) {
        error = link.LastError.empty() ? NO_ANSWER : link.LastError;
    }
    return ok;
}

int RunOstrel(const std::vector<std::string>& args, CliEnvironment& environment) {
    CliOptions options;
    std::string error;
    const bool parsed = ParseCliOptions(args, options, error);
    CliOutput output(environment.Out, environment.Err, options.Json, options.Quiet,
                     environment.OutputIsTerminal);
    ConsolePrompter prompter(environment, output, options.Has("yes"));
    CliContext context(environment, options, output, prompter);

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
    if (!parsed) {
        if (!options.Json) {
            environment.Err << "ostrel: " << error << "\nTry 'ostrel --help'.\n";
            return EXIT_USAGE;
        }
        return context.Fail(EXIT_USAGE, error);
    }
    if (options.Port && !ParsePort(*options.Port, context.PortNumber)) {
        return context.Fail(EXIT_USAGE, "--port needs a number from 1 to 65535");
    }
    context.Port = std::to_string(context.PortNumber);

    for (const auto& entry : DISPATCH) {
        if (options.Command != entry.name) {
            continue;
        }
        if (entry.needsPassword && !ReadPassword(options, environment, context.Password, error)) {
            return context.Fail(EXIT_USAGE, error);
        }
        return entry.run(context);
    }
    return context.Fail(EXIT_USAGE, "unknown command '" + options.Command + "'");
}

}  // namespace ostrel::cli
