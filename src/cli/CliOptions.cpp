#include "cli/CliOptions.h"

#include <algorithm>

namespace ostrel::cli {

namespace {

struct OptionSpec {
    const char* name;
    bool takesValue;
};

struct CommandSpec {
    const char* name;
    size_t minArguments;
    size_t maxArguments;  // SIZE_MAX: any number
    std::vector<OptionSpec> options;
    const char* synopsis;
    const char* description;
};

constexpr size_t ANY = static_cast<size_t>(-1);

const std::vector<CommandSpec>& Commands() {
    static const std::vector<CommandSpec> commands = {
        {"discover",
         0,
         0,
         {{"interface", true}, {"sweep", false}, {"timeout", true}},
         "discover [--interface NAME]... [--sweep] [--timeout SECONDS]",
         "Lists the appliances that answer a login probe sent to the directed broadcast\n"
         "address of each IPv4 interface that is up (or of each --interface NAME) and to\n"
         "255.255.255.255. --sweep also probes 192.168.0.255 to 192.168.254.255.\n"
         "--timeout: how long to listen after the last probe (default 2 seconds).\n"
         "With no password every appliance that answers is listed; with a password only\n"
         "those that accept it."},
        {"info",
         1,
         1,
         {},
         "info ADDRESS",
         "Logs in and shows the appliance's model, firmware, running image and loader."},
        {"status",
         1,
         1,
         {},
         "status ADDRESS",
         "Shows the appliance's status record: versions, run time and test results."},
        {"config get",
         1,
         1,
         {{"ini", true}},
         "config get ADDRESS [--ini FILE]",
         "Shows the configuration as KEY = VALUE lines. --ini FILE also writes it as a\n"
         "device configuration file (section OstrelCtCommission)."},
        {"config set",
         2,
         ANY,
         {{"dry-run", false}},
         "config set ADDRESS KEY=VALUE... [--dry-run]",
         "Reads the configuration, shows what the given values change and sends the\n"
         "changed record; nothing is sent when nothing differs. --dry-run only shows the\n"
         "difference. Values are checked against the pages' ranges first."},
        {"config apply",
         2,
         2,
         {{"dry-run", false}},
         "config apply ADDRESS FILE.ini [--dry-run]",
         "Reads a device configuration file as Configure From File does (value lists\n"
         "included), shows what differs from the appliance and sends the record when\n"
         "something differs. --dry-run only shows the difference."},
        {"restart",
         1,
         1,
         {{"no-wait", false}},
         "restart ADDRESS [--no-wait]",
         "Restarts the appliance and waits (up to 90 seconds) until it answers again,\n"
         "unless --no-wait is given."},
        {"factory-reset",
         1,
         1,
         {{"yes", false}},
         "factory-reset ADDRESS --yes",
         "Returns the appliance to its factory settings. Asks first; --yes answers yes."},
        {"upgrade",
         2,
         2,
         {{"no-restart", false}, {"skip-installed", false}, {"yes", false}},
         "upgrade ADDRESS FILE.bfu [--no-restart] [--skip-installed] [--yes]",
         "Programs the firmware file onto the appliance. --no-restart leaves it in its\n"
         "flash loader after validation; --skip-installed does nothing when the file's\n"
         "version is installed; --yes answers the boot-loader questions with yes.\n"
         "Ctrl+C stops after the current stage and says what state the appliance is in."},
        {"batch",
         1,
         1,
         {{"parallel", true}, {"journal", true}, {"resume", false}, {"dry-run", false}},
         "batch SCRIPT [--parallel N] [--journal FILE] [--resume] [--dry-run]",
         "Runs a batch programming script (the Batch Program window's format): each\n"
         "appliance line is logged in to and upgraded with the file of the firmware\n"
         "table, found beside the script; BatchLog.txt is written there too.\n"
         "--parallel N runs up to N appliances at once (default 1). --journal FILE\n"
         "appends one JSON line per unit event; --resume skips the units it shows done.\n"
         "--dry-run logs in to each unit and reports what would happen, changing nothing."},
    };
    return commands;
}

const CommandSpec* FindCommand(const std::string& name) {
    for (const auto& definition : Commands()) {
        if (name == definition.name) {
            return &definition;
        }
    }
    return nullptr;
}

// Global options may stand anywhere; true when `arg` was one (taking its value
// from `next` when needed).
bool TakeGlobal(const std::string& name, const std::optional<std::string>& inlineValue,
                const std::vector<std::string>& args, size_t& i, CliOptions& options,
                std::string& error, bool& taken) {
    taken = true;
    auto value = [&](std::optional<std::string>& into) {
        if (inlineValue) {
            into = *inlineValue;
        } else if (i + 1 < args.size()) {
            into = args[++i];
        } else {
            error = "option --" + name + " needs a value";
            return false;
        }
        return true;
    };
    if (name == "json" || name == "quiet" || name == "help" || name == "version") {
        if (inlineValue) {
            error = "option --" + name + " takes no value";
            return false;
        }
        (name == "json"      ? options.Json
         : name == "quiet"   ? options.Quiet
         : name == "version" ? options.Version
                             : options.Help) = true;
        return true;
    }
    if (name == "port") {
        return value(options.Port);
    }
    if (name == "password-file") {
        return value(options.PasswordFile);
    }
    taken = false;
    return true;
}

}  // namespace

bool ParseCliOptions(const std::vector<std::string>& args, CliOptions& options,
                     std::string& error) {
    const CommandSpec* command = nullptr;
    bool endOfOptions = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!endOfOptions && arg == "--") {
            endOfOptions = true;
            continue;
        }
        if (!endOfOptions && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            std::string name = arg.substr(2);
            std::optional<std::string> inlineValue;
            if (auto eq = name.find('='); eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
            }
            bool taken = false;
            if (!TakeGlobal(name, inlineValue, args, i, options, error, taken)) {
                return false;
            }
            if (taken) {
                continue;
            }
            const OptionSpec* definition = nullptr;
            if (command != nullptr) {
                for (const auto& o : command->options) {
                    if (name == o.name) {
                        definition = &o;
                    }
                }
            }
            if (definition == nullptr) {
                error = "unknown option --" + name;
                return false;
            }
            std::string value;
            if (definition->takesValue) {
                if (inlineValue) {
                    value = *inlineValue;
                } else if (i + 1 < args.size()) {
                    value = args[++i];
                } else {
                    error = "option --" + name + " needs a value";
                    return false;
                }
            } else if (inlineValue) {
                error = "option --" + name + " takes no value";
                return false;
            }
            options.Options[name].push_back(value);
            continue;
        }
        if (!endOfOptions && arg.size() > 1 && arg[0] == '-' && arg != "-") {
            if (arg == "-h") {
                options.Help = true;
                continue;
            }
            error = "unknown option " + arg;
            return false;
        }
        if (command == nullptr) {
            std::string name = arg;
            if (name == "config") {
                if (i + 1 >= args.size()) {
                    options.Command = "config";
                    if (options.Help) {
                        return true;
                    }
                    error = "config needs a sub-command: get, set or apply";
                    return false;
                }
                name += " " + args[++i];
            }
            command = FindCommand(name);
            options.Command = name;
            if (command == nullptr) {
                error = "unknown command '" + name + "'";
                return false;
            }
            continue;
        }
        options.Arguments.push_back(arg);
    }
    if (options.Help || options.Version) {
        return true;
    }
    if (command == nullptr) {
        error = "no command given";
        return false;
    }
    if (options.Arguments.size() < command->minArguments) {
        error = std::string("missing arguments; usage: ostrel ") + command->synopsis;
        return false;
    }
    if (options.Arguments.size() > command->maxArguments) {
        error = "unexpected argument '" + options.Arguments[command->maxArguments] +
                "'; usage: ostrel " + command->synopsis;
        return false;
    }
    return true;
}

std::string MainHelpText() {
    std::string text =
        "Usage:\n"
        "ostrel [--port N] [--password-file FILE] [--json] [--quiet] COMMAND ...\n";
    for (const auto& definition : Commands()) {
        text += std::string("  ") + definition.synopsis + "\n";
    }
    text +=
        "\n"
        "Options:\n"
        "  --port N              management port of the appliances (default 20010)\n"
        "  --password-file FILE  read the device password from FILE (first line);\n"
        "                        else OSTREL_PASSWORD, else a prompt on a terminal,\n"
        "                        else no password\n"
        "  --json                one JSON object per line; the last line is the result\n"
        "  --quiet               no progress or notes; results and errors only\n"
        "  --help                this text; ostrel COMMAND --help for one command\n"
        "  --version             the program's version\n"
        "\n"
        "Exit status: 0 done (also nothing to change, or skipped), 1 the operation\n"
        "failed or was refused, 2 bad usage or unreadable input file, 3 a batch\n"
        "finished with some units failed.\n";
    return text;
}

std::string VersionText() {
    return std::string("ostrel ") + OSTREL_VERSION + "\n";
}

std::string CommandHelpText(const std::string& command) {
    if (command == "config") {
        std::string text = "Usage:\n";
        for (const char* name : {"config get", "config set", "config apply"}) {
            text += std::string("  ostrel ") + FindCommand(name)->synopsis + "\n";
        }
        return text +
               "\nKeys: BoardIP SubnetMask DefGateway DNSServer DHCPServer WebserverPort\n"
               "GroupName UniqueName TargetIP TargetDNSName TargetPort TargetPassword UseDHCP\n"
               "TcpRxWinSize TcpTxWinSize TcpMTU AutoFWUpd ManualMSS Password NoNetMon\n"
               "DefDuplex SimTesting DisWebConfig; read only: MACAddress SerialNumber\n"
               "ConfigVersion RunTime DefaultDSCP ProxyHost ProxyPort ProxyUser.\n";
    }
    const CommandSpec* definition = FindCommand(command);
    if (definition == nullptr) {
        return "";
    }
    return std::string("Usage: ostrel [--port N] [--password-file FILE] [--json] [--quiet] ") +
           definition->synopsis + "\n\n" + definition->description + "\n";
}

}  // namespace ostrel::cli
