/*
 * Holds the static tables the command line is built from: each command with its argument counts,
 * options, usage, help text and function, the command groups, and the global options.
 * ParseCliOptions looks commands and groups up here by name, and the help texts and the bash
 * completion script are generated from the same tables, so a command added to the table appears in
 * all of them. A group's sub-commands are not listed with the group; they are found as entries
 * whose name begins with the group name and a space.
 */
#include "cli/CommandTable.h"

namespace ostrel::cli {

namespace {

// Lists only four of the global options; the rest appear in the option list of MainHelpText.
constexpr const char* GLOBAL_USAGE = "[--port N] [--password-file FILE] [--json] [--quiet]";

const std::vector<CommandGroup>& Groups() {
    // A function-local static, built once on first call (thread-safe since C++11);
    // FindCommandGroup returns pointers into it, which stay valid for the program's life. The
    // group's text is shown after its sub-commands' usages by CommandHelpText.
    static const std::vector<CommandGroup> groups = {
        {"config",
         "Keys: BoardIP SubnetMask DefGateway DNSServer DHCPServer WebserverPort\n"
         "GroupName UniqueName TargetIP TargetDNSName TargetPort TargetPassword UseDHCP\n"
         "TcpRxWinSize TcpTxWinSize TcpMTU AutoFWUpd ManualMSS Password NoNetMon\n"
         "DefDuplex SimTesting DisWebConfig; read only: MACAddress SerialNumber\n"
         "ConfigVersion RunTime DefaultDSCP ProxyHost ProxyPort ProxyUser.\n"},
    };
    return groups;
}

// The commands whose name starts with the group's name and a space.
std::vector<const CommandEntry*> GroupCommands(const CommandGroup& group) {
    // The trailing space keeps a name such as "configure" from matching the group "config".
    const std::string prefix = std::string(group.name) + " ";
    std::vector<const CommandEntry*> commands;
    // Follows table order, so "config" gives get, set, apply.
    for (const auto& entry : CommandTable()) {
        // On a name shorter than the prefix, compare clamps the length and reports unequal, so
        // short names such as "info" are simply skipped.
        if (std::string(entry.name).compare(0, prefix.size(), prefix) == 0) {
            commands.push_back(&entry);
        }
    }
    return commands;
}

}  // namespace

const std::vector<CommandEntry>& CommandTable() {
    // In order, each entry gives the name (two words for a group's sub-command), the minimum and
    // maximum argument counts checked by ParseCliOptions, the command's options (name, whether it
    // takes a value, and optionally a completion kind with a file extension), the usage line, the
    // help text and the command's function; some entries add one or two flags and the completion
    // kinds of their positional arguments. The order here is the order of the main help's usage
    // lines, of a group's sub-commands and of the completion script.
    static const std::vector<CommandEntry> table = {
        {"discover",
         0,
         0,
         {{"interface", true}, {"sweep", false}, {"timeout", true}, {"details", false}},
         "discover [--interface NAME]... [--sweep] [--timeout SECONDS] [--details]",
         "Lists the appliances that answer a login probe sent to the directed broadcast\n"
         "address of each IPv4 interface that is up (or of each --interface NAME) and to\n"
         "255.255.255.255. --sweep also probes 192.168.0.255 to 192.168.254.255.\n"
         "--timeout: how long to listen after the last probe (default 2 seconds).\n"
         "With no password every appliance that answers is listed; with a password only\n"
         "those that accept it. Each line names the local interface the answer came in on.\n"
         "--details also reads each appliance's configuration record for its MAC address,\n"
         "serial number and unique name (none for one that refused the password).",
         CommandDiscover,
         true},
        {"info",
         1,
         1,
         {},
         "info ADDRESS",
         "Logs in and shows the appliance's model, firmware, running image and loader.",
         CommandInfo,
         true},
        {"status",
         1,
         1,
         {{"prometheus", true, CompletionKind::AnyFile}},
         "status ADDRESS [--prometheus FILE]",
         "Shows the appliance's status record: versions, run time and test results.\n"
         "--prometheus FILE also writes them as Prometheus metrics for node_exporter's\n"
         "textfile collector (replaced whole, never seen half-written; ostrel_up 0\n"
         "when the appliance does not answer).",
         CommandStatus,
         true},
        {"config get",
         1,
         1,
         {{"ini", true, CompletionKind::FileType, "ini"}, {"show-secrets", false}},
         "config get ADDRESS [--ini FILE] [--show-secrets]",
         "Shows the configuration as KEY = VALUE lines; the passwords show as (set) or\n"
         "(empty) unless --show-secrets (the appliance reports them as digests, which\n"
         "log in as the passwords do). --ini FILE also writes it as a device\n"
         "configuration file (section OstrelCtCommission), readable by its owner only.",
         CommandConfigGet,
         true},
        {"config set",
         1,
         ANY_NUMBER,
         {{"dry-run", false},
          {"values-file", true, CompletionKind::AnyFile},
          {"confirm-within", true},
          {"backup", false}},
         "config set ADDRESS [KEY=VALUE...] [--values-file FILE] [--dry-run]"
         " [--confirm-within SECONDS] [--backup]",
         "Reads the configuration, shows what the given values change and sends the\n"
         "changed record; nothing is sent when nothing differs. --dry-run only shows the\n"
         "difference. Values are checked against the pages' ranges first.\n"
         "--values-file FILE (- for standard input) adds KEY=VALUE lines, so new\n"
         "passwords need not stand in the arguments, which every local user can read.\n"
         "--confirm-within SECONDS (for BoardIP, SubnetMask, DefGateway, UseDHCP; no\n"
         "less than the restart wait plus 2 s) saves the current settings, restarts the\n"
         "appliance and goes back to them unless it answers at its new address in time.\n"
         "--backup saves the current settings the same way before a change is sent\n"
         "(\"savedFile\"); config apply takes the saved file back.",
         CommandConfigSet,
         true,
         true},
        {"config apply",
         2,
         2,
         {{"dry-run", false},
          {"allow-outside-lists", false},
          {"confirm-within", true},
          {"backup", false}},
         "config apply ADDRESS FILE.ini [--dry-run] [--allow-outside-lists]"
         " [--confirm-within SECONDS] [--backup]",
         "Reads a device configuration file as Configure From File does (value lists\n"
         "included), shows what differs from the appliance and sends the record when\n"
         "something differs. --dry-run only shows the difference. A value list is read\n"
         "only from the file's folder or below it, unless --allow-outside-lists.\n"
         "--confirm-within SECONDS (for BoardIP, SubnetMask, DefGateway, UseDHCP; no\n"
         "less than the restart wait plus 2 s) saves the current settings, restarts the\n"
         "appliance and goes back to them unless it answers at its new address in time.\n"
         "--backup saves the current settings the same way before a change is sent.",
         CommandConfigApply,
         true,
         true,
         {{}, {CompletionKind::FileType, "ini"}}},
        {"restart",
         1,
         1,
         {{"no-wait", false}},
         "restart ADDRESS [--no-wait]",
         "Restarts the appliance and waits (up to 90 seconds) until it answers again,\n"
         "unless --no-wait is given.",
         CommandRestart,
         true,
         true},
        {"factory-reset",
         1,
         1,
         {{"yes", false}},
         "factory-reset ADDRESS --yes",
         "Returns the appliance to its factory settings. Asks first; --yes answers yes.",
         CommandFactoryReset,
         true,
         true},
        {"upgrade",
         2,
         2,
         {{"no-restart", false},
          {"skip-installed", false},
          {"yes", false},
          {"allow-unsigned", false}},
         "upgrade ADDRESS FILE.bfu [--no-restart] [--skip-installed] [--yes] [--allow-unsigned]",
         "Programs the firmware file onto the appliance. --no-restart leaves it in its\n"
         "flash loader after validation; --skip-installed does nothing when the file's\n"
         "version is installed; --yes answers the boot-loader questions with yes.\n"
         "Once a trusted key is installed the file needs a valid signature by one, or\n"
         "it is refused before anything is sent; --allow-unsigned overrides that.\n"
         "After the restart the version the appliance reports must be the file's.\n"
         "Ctrl+C stops after the current stage and says what state the appliance is in.",
         CommandUpgrade,
         true,
         true,
         {{}, {CompletionKind::FileType, "bfu"}}},
        {"batch",
         1,
         1,
         {{"parallel", true},
          {"journal", true, CompletionKind::AnyFile},
          {"resume", false},
          {"dry-run", false},
          {"allow-unsigned", false},
          {"canary", true},
          {"max-failures", true},
          {"retry-failed", false}},
         "batch SCRIPT [--parallel N] [--journal FILE] [--resume] [--dry-run] [--allow-unsigned]\n"
         "      [--canary N] [--max-failures K|P%] [--retry-failed]",
         "Runs a batch programming script (the Batch Program window's format): each\n"
         "appliance line is logged in to and upgraded with the file of the firmware\n"
         "table, found beside the script; BatchLog.txt is written there too.\n"
         "--parallel N runs up to N appliances at once (default 1). --journal FILE\n"
         "appends one JSON line per unit event; --resume skips the units it shows done.\n"
         "--dry-run logs in to each unit and reports what would happen, changing nothing.\n"
         "Every firmware-table file is checked against the trusted keys before the first\n"
         "unit starts; --allow-unsigned lets files without a trusted signature through.\n"
         "--canary N runs the first N units first and the rest only if none failed;\n"
         "--max-failures K (or P% of the units) starts no unit once more than K failed.\n"
         "Either halts the batch with exit status 4; --resume then runs every unit not\n"
         "done, --retry-failed only those the journal shows failed.",
         CommandBatch,
         false,
         true,
         {{CompletionKind::AnyFile, ""}}},
        {"inventory",
         0,
         1,
         {{"discover", false},
          {"baseline", true, CompletionKind::FileType, "ini"},
          {"csv", false},
          {"parallel", true}},
         "inventory (SCRIPT | --discover) [--baseline FILE.ini] [--csv] [--parallel N]",
         "Lists the appliances of a batch script (the lines that name one; a line's own\n"
         "password, else the password given to ostrel), or with --discover those that\n"
         "discover finds: address, MAC address, serial number, unique name, model,\n"
         "firmware, loader and run time, read from up to --parallel N at once (default\n"
         "32). --baseline FILE.ini (a device configuration file) adds the keys whose\n"
         "values differ from the file's; the keys of one unit (BoardIP, UniqueName,\n"
         "MACAddress, SerialNumber), keys the file does not hold and value lists are\n"
         "not compared. --csv prints the rows as CSV with a header line.\n"
         "Exit status 1 when an appliance could not be read, else 3 when any differs\n"
         "from the baseline (code drift).",
         CommandInventory,
         true,
         false,
         {{CompletionKind::AnyFile, ""}}},
        {"history",
         0,
         0,
         {{"appliance", true}, {"since", true}},
         "history [--appliance ADDRESS|MAC] [--since DATE]",
         "Lists the changes made to appliances from this user account, oldest first,\n"
         "from $XDG_STATE_HOME/ostrel/history.jsonl (~/.local/state by default): when,\n"
         "who, which appliance, what, from which file, and how it ended.\n"
         "--appliance: only that appliance (its address or MAC address). --since: only\n"
         "from that day (YYYY-MM-DD, UTC) or RFC 3339 time on.",
         CommandHistory,
         false},
        {"exporter",
         0,
         0,
         {{"listen", true}, {"allow", true}, {"max-probes", true}, {"timeout", true}},
         "exporter [--listen ADDRESS:PORT] [--allow NETWORK]... [--max-probes N] [--timeout "
         "SECONDS]",
         "Serves the appliances' status to Prometheus until stopped (Ctrl+C, SIGTERM):\n"
         "GET /probe?target=ADDRESS logs in to that appliance with the password and port\n"
         "given to ostrel, reads its status and answers it as metrics (ostrel_up 0 when\n"
         "it does not answer within --timeout, default 10 seconds); GET /metrics gives\n"
         "the exporter's own counters. --listen: default 127.0.0.1:9877 (port 0: any\n"
         "free port, printed). --allow NETWORK (such as 10.0.0.0/8, repeatable): the\n"
         "only targets probed (default: the networks of this machine's interfaces);\n"
         "any other target, and any broadcast address, gets HTTP 403 and nothing is\n"
         "sent. Probes of one target at once share one; at most --max-probes (default\n"
         "8) run at once.",
         CommandExporter,
         true},
        {"doctor",
         0,
         1,
         {},
         "doctor [ADDRESS]",
         "Checks why appliances may not be found from this machine, one line per check\n"
         "(ok, warning, problem or could not check, and what to do): the interfaces that\n"
         "are up with IPv4 and their broadcast addresses, two interfaces on one subnet,\n"
         "the default route, and a firewall whose input drops or rejects by default with\n"
         "no rule accepting UDP from the management port (--port; or to --source-port):\n"
         "read from nft or iptables-save, which need root's rights, and a hint, never\n"
         "proof. With ADDRESS also logs in to that appliance and says how long it took.\n"
         "Exit status 1 when a check found a problem, else 0.",
         CommandDoctor,
         false},
        {"help",
         0,
         2,
         {},
         "help [COMMAND]",
         "Shows the usage of ostrel, or of one command or command group.",
         CommandHelp,
         false,
         false,
         {{CompletionKind::Command, ""}}},
        {"completion",
         1,
         1,
         {},
         "completion bash",
         "Prints the bash completion script of ostrel (installed with the package; to\n"
         "try it: source <(ostrel completion bash)).",
         CommandCompletion,
         false},
    };
    return table;
}

const std::vector<CommandOption>& GlobalOptions() {
    // TakeGlobal matches these same names by its own string comparisons, so a global option added
    // here must also be handled there; this list feeds the completion script only.
    static const std::vector<CommandOption> options = {
        {"port", true},    {"password-file", true, CompletionKind::AnyFile},
        {"source-port", true},
        {"json", false},   {"quiet", false},
        {"retries", true}, {"timeout", true},
        {"help", false},   {"version", false},
    };
    return options;
}

std::string OstrelBashCompletion() {
    // Turns option definitions into completion entries with the "--" prefix, e.g. "--values-file",
    // keeping the completion kind and extension ("ini", "bfu") together.
    const auto spelled = [](const std::vector<CommandOption>& options) {
        std::vector<CompletionOption> spelled;
        for (const auto& option : options) {
            spelled.push_back({std::string("--") + option.name,
                               option.takesValue,
                               {option.completes, option.extension}});
        }
        return spelled;
    };
    CompletionTable table;
    table.Program = "ostrel";
    table.GlobalOptions = spelled(GlobalOptions());
    // Commands go in table order, each with its own options and the completion kinds of its
    // positional arguments.
    for (const auto& entry : CommandTable()) {
        table.Commands.push_back({entry.name, spelled(entry.options), entry.arguments});
    }
    return BashCompletionScript(table);
}

// Exact full-name match, so two-word names such as "config get" are found only after
// ParseCliOptions has joined the words with one space; returns a pointer into the static table, or
// null.
const CommandEntry* FindCommand(const std::string& name) {
    for (const auto& entry : CommandTable()) {
        if (name == entry.name) {
            return &entry;
        }
    }
    return nullptr;
}

// Same exact match over the groups; a sub-command name such as "config get" is not a group.
const CommandGroup* FindCommandGroup(const std::string& name) {
    for (const auto& group : Groups()) {
        if (name == group.name) {
            return &group;
        }
    }
    return nullptr;
}

std::string SubCommandList(const CommandGroup& group) {
    const auto commands = GroupCommands(group);
    std::string list;
    for (size_t i = 0; i < commands.size(); ++i) {
        if (i > 0) {
            // E.g. for get, set and apply: index 1 adds ", " and index 2, the last, adds " or ",
            // giving "get, set or apply"; a single command gives just its word, and none gives an
            // empty string.
            list += i + 1 == commands.size() ? " or " : ", ";
        }
        // Drops the group name and the following space, so "config get" becomes "get".
        list += std::string(commands[i]->name).substr(std::string(group.name).size() + 1);
    }
    return list;
}

std::string MainHelpText() {
    // Each command's usage follows on its own line, indented two spaces.
    std::string text = std::string("Usage:\nostrel ") + GLOBAL_USAGE + " COMMAND ...\n";
    for (const auto& entry : CommandTable()) {
        text += std::string("  ") + entry.usage + "\n";
    }
    // Written by hand, not built from GlobalOptions, so a global option added to the table also
    // needs a line here.
    text +=
        "\n"
        "Options:\n"
        "  --port N              management port of the appliances (default 20010)\n"
        "  --source-port N       send from local UDP port N, so that a firewall rule\n"
        "                        for it lets the answers in; with --parallel k (batch)\n"
        "                        unit i of the k at once uses N+i (N to N+k-1)\n"
        "  --password-file FILE  read the device password from FILE (first line);\n"
        "                        else OSTREL_PASSWORD, else a prompt on a terminal,\n"
        "                        else no password\n"
        "  --json                one JSON object per line; the last line is the result\n"
        "  --quiet               no progress or notes; results and errors only\n"
        "  --retries N           try a login, a configuration or status read again\n"
        "                        up to N more times after its answer was lost\n"
        "                        (default 2, at most 20; 0: a single try); a refused\n"
        "                        password is final, and a configuration that may\n"
        "                        have been sent is never sent again\n"
        "  --timeout SECONDS     how long each of those tries waits for its answer\n"
        "                        (default 2; decimals such as 0.5 allowed); for\n"
        "                        discover, how long it listens\n"
        "  --help                this text; ostrel COMMAND --help for one command\n"
        "  --version             the program's version\n"
        "\n"
        "Exit status: 0 done (also nothing to change, or skipped), 1 the operation\n"
        "failed or was refused, 2 bad usage or unreadable input file, 3 a batch\n"
        "finished with some units failed, or an inventory found appliances that\n"
        "differ from its baseline, 4 a batch halted at its failure limit.\n"
        "With --json the result carries \"schema\":1 and, on failure, a stable\n"
        "\"code\" (no-answer, bad-password, ...; see the README).\n";
    return text;
}

std::string CommandHelpText(const std::string& name) {
    // A group gets the usage of each of its sub-commands followed by the group's own text (the
    // config keys), which already ends in a newline.
    if (const CommandGroup* group = FindCommandGroup(name)) {
        std::string text = "Usage:\n";
        for (const CommandEntry* entry : GroupCommands(*group)) {
            text += std::string("  ostrel ") + entry->usage + "\n";
        }
        return text + "\n" + group->help;
    }
    const CommandEntry* entry = FindCommand(name);
    if (entry == nullptr) {
        // An empty string means the name is neither a command nor a group.
        return "";
    }
    // The global usage goes before the command's, e.g. "Usage: ostrel [--port N] [--password-file
    // FILE] [--json] [--quiet] info ADDRESS"; the help texts have no final newline, so one is
    // added.
    return std::string("Usage: ostrel ") + GLOBAL_USAGE + " " + entry->usage + "\n\n" +
           entry->help + "\n";
}

}  // namespace ostrel::cli
