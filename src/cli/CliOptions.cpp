/*
 * Parses the arguments in one pass from left to right. Each "--name" is first offered to
 * TakeGlobal, which handles the options allowed anywhere; otherwise it is looked up among the
 * options of the command found so far, so a command's own option must come after its command word.
 * Bare words pick a command (two words for a group such as "config") and after that become
 * positional arguments. The --retries and --timeout texts wait in RetryTexts until the loop ends,
 * because whether --timeout is the retry timeout or the command's own option depends on the
 * command, and TakeRetryTexts settles that last.
 */
#include "cli/CliOptions.h"

#include "cli/CommandTable.h"

namespace ostrel::cli {

namespace {

// The values of --retries and --timeout, checked once the command is known.
struct RetryTexts {
    // Only the last use of each option is kept, since each new value overwrites the one before.
    std::optional<std::string> Retries;
    std::optional<std::string> Timeout;
};

// Global options may stand anywhere; true when `arg` was one (taking its value
// from `next` when needed).
bool TakeGlobal(const std::string& name, const std::optional<std::string>& inlineValue,
                const std::vector<std::string>& args, size_t& i, CliOptions& options,
                RetryTexts& retryTexts, std::string& error, bool& taken) {
    // Starts true so that every matching branch below reports the option as consumed; only the
    // fall-through at the end clears it. A false return means an error, while true with `taken`
    // false means "not a global option".
    taken = true;
    // Takes the text after '=' when there is one, else consumes the next argument by advancing the
    // caller's `i`, so the loop skips it; e.g. "--port 20010" sets Port to "20010" and moves `i`
    // past it. A value-taking option as the last argument is an error.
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
    // The ternary picks which flag to set; "--json=1" is refused, not ignored.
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
    if (name == "source-port") {
        return value(options.SourcePort);
    }
    if (name == "retries") {
        return value(retryTexts.Retries);
    }
    if (name == "timeout") {
        return value(retryTexts.Timeout);
    }
    // Not a global option: no error, and the caller tries the command's own options.
    taken = false;
    return true;
}

bool HasOwnOption(const CommandEntry& command, const std::string& name) {
    for (const auto& option : command.options) {
        if (name == option.name) {
            return true;
        }
    }
    return false;
}

// Turns the texts of --retries and --timeout into the policy; a command with
// a --timeout of its own gets that text as its option.
bool TakeRetryTexts(const RetryTexts& texts, const CommandEntry& command, CliOptions& options,
                    std::string& error) {
    // ParseRetries fills Retry.Retries or sets `error`; without --retries the policy keeps its
    // default.
    if (texts.Retries && !app::ParseRetries(*texts.Retries, options.Retry.Retries, error)) {
        return false;
    }
    if (texts.Timeout) {
        // For a command with its own "timeout" option (discover), the global text is appended to
        // that option and Retry.TryTimeoutMs keeps its default. Because it is appended after the
        // loop, Value("timeout") returns it even when the command's own --timeout was also given.
        if (HasOwnOption(command, "timeout")) {
            options.Options["timeout"].push_back(*texts.Timeout);
        } else if (!app::ParseTryTimeout(*texts.Timeout, options.Retry.TryTimeoutMs, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ParseCliOptions(const std::vector<std::string>& args, CliOptions& options,
                     std::string& error) {
    // Stays null until a command word is matched, so an option that is not global and appears
    // before the command word is reported as unknown.
    const CommandEntry* command = nullptr;
    // A group word seen and its sub-command not yet ("config").
    const CommandGroup* group = nullptr;
    bool endOfOptions = false;
    RetryTexts retryTexts;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--" every word, even "--x" or "-h", is taken as a command word or an argument.
        if (!endOfOptions && arg == "--") {
            endOfOptions = true;
            continue;
        }
        if (!endOfOptions && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            std::string name = arg.substr(2);
            std::optional<std::string> inlineValue;
            // "--port=20010" gives name "port" and inline value "20010"; "--name=" gives an empty
            // inline value, which still counts as a value.
            if (auto eq = name.find('='); eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
            }
            bool taken = false;
            if (!TakeGlobal(name, inlineValue, args, i, options, retryTexts, error, taken)) {
                return false;
            }
            if (taken) {
                continue;
            }
            // The options of the command are only known once its word has been seen; e.g. "ostrel
            // --details discover" fails with "unknown option --details".
            const CommandOption* definition = nullptr;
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
            // A flag stores one empty string so that Has() sees it; a repeated option appends,
            // e.g. "--interface eth0 --interface eth1" gives {"eth0", "eth1"}.
            options.Options[name].push_back(value);
            continue;
        }
        // Of the single-dash words only "-h" is known; a lone "-" passes through as an ordinary
        // word.
        if (!endOfOptions && arg.size() > 1 && arg[0] == '-' && arg != "-") {
            if (arg == "-h") {
                options.Help = true;
                continue;
            }
            error = "unknown option " + arg;
            return false;
        }
        if (command == nullptr) {
            // A first bare word is tried as a group name only while no group is pending; for
            // "config" it waits for the sub-command word, and Command holds "config" so that the
            // checks after the loop can name it.
            if (group == nullptr && (group = FindCommandGroup(arg)) != nullptr) {
                options.Command = arg;
                continue;
            }
            // Joins the group word and the next word into, e.g., "config get"; `group` is cleared
            // so that an unknown word is reported as "unknown command 'config foo'".
            const std::string name = group != nullptr ? options.Command + " " + arg : arg;
            group = nullptr;
            command = FindCommand(name);
            options.Command = name;
            if (command == nullptr) {
                error = "unknown command '" + name + "'";
                return false;
            }
            continue;
        }
        // Once a command is set, every further bare word is a positional argument.
        options.Arguments.push_back(arg);
    }
    // Help and Version skip every completeness check, so "ostrel config --help" and "ostrel
    // --version" succeed without a full command.
    if (options.Help || options.Version) {
        return true;
    }
    if (group != nullptr) {
        error = options.Command + " needs a sub-command: " + SubCommandList(*group);
        return false;
    }
    if (command == nullptr) {
        error = "no command given";
        return false;
    }
    // E.g. "config apply" takes exactly 2: with one argument the usage is shown; with three, the
    // third (index 2) is named as unexpected.
    if (options.Arguments.size() < command->minArguments) {
        error = std::string("missing arguments; usage: ostrel ") + command->usage;
        return false;
    }
    if (options.Arguments.size() > command->maxArguments) {
        error = "unexpected argument '" + options.Arguments[command->maxArguments] +
                "'; usage: ostrel " + command->usage;
        return false;
    }
    // Runs last, so retry texts are only parsed for a complete command; on its error the command
    // is still set in `options`.
    return TakeRetryTexts(retryTexts, *command, options, error);
}

}  // namespace ostrel::cli
