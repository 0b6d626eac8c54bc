/*
 * Writes a bash completion script from a command table. It first gathers the first words of all
 * commands, the first words of two-word commands (groups) and every option that takes a value. It
 * then writes a helper that completes by kind letter (f, d, t, c), and a main function. The main
 * function scans the words typed so far to find the command and its arguments. It then completes,
 * in order, an option's value, an option name, a command or second word, or an argument by its
 * position. A final line registers that function with complete -F.
 */
#include "platform/ShellCompletion.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace ostrel {

namespace {

// The program's name as part of a bash function name.
std::string FunctionName(const std::string& program) {
    // Anything not a letter or digit becomes an underscore: "my-tool" gives "_my_tool".
    std::string name = "_";
    for (const char c : program) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
}

std::string Joined(const std::vector<std::string>& words, const std::string& separator) {
    std::string text;
    for (const auto& word : words) {
        // The separator goes only between words: {"a", "b"} joined with "|" gives "a|b".
        text += (text.empty() ? "" : separator) + word;
    }
    return text;
}

// The bash that completes `cur` as `value` says (nothing for free text).
std::string CompleteValue(const std::string& helper, const CompletionValue& value) {
    // The letters match the cases of the helper's bash case. FileType passes its extension as $2:
    // "pem" gives " t pem", and compgen -X "!*.pem" then keeps only files ending in .pem, plus
    // folders.
    switch (value.Kind) {
        case CompletionKind::AnyFile:
            return helper + " f";
        case CompletionKind::FileType:
            return helper + " t " + value.Extension;
        case CompletionKind::Folder:
            return helper + " d";
        case CompletionKind::Command:
            return helper + " c";
        case CompletionKind::Nothing:
            break;
    }
    // ":" is bash's no-op, so free text completes to nothing yet still forms a statement before ";
    // return" or ";;".
    return ":";
}

std::string FirstWord(const std::string& name) {
    // find gives npos when there is no space, and substr then keeps the whole name; "config apply"
    // gives "config".
    return name.substr(0, name.find(' '));
}

void AddOnce(std::vector<std::string>& words, const std::string& word) {
    // Keeps the order in which words are first seen and drops repeats.
    if (std::find(words.begin(), words.end(), word) == words.end()) {
        words.push_back(word);
    }
}

}  // namespace

std::string BashCompletionScript(const CompletionTable& table) {
    const std::string function = FunctionName(table.Program);
    const std::string helper = function + "_complete";

    std::vector<std::string> firstWords;
    std::vector<std::string> groups;  // first words of two-word commands
    for (const auto& command : table.Commands) {
        const std::string first = FirstWord(command.Name);
        AddOnce(firstWords, first);
        // A name longer than its first word has a second word, so that first word is a group.
        if (first != command.Name) {
            AddOnce(groups, first);
        }
    }
    // A set sorts the spellings and removes repeats. An option that takes a value in any command
    // is skipped, with its value, in every command's scan.
    std::set<std::string> valueOptions;
    std::vector<std::string> globals;
    for (const auto& option : table.GlobalOptions) {
        globals.push_back(option.Spelling);
        if (option.TakesValue) {
            valueOptions.insert(option.Spelling);
        }
    }
    for (const auto& command : table.Commands) {
        for (const auto& option : command.Options) {
            if (option.TakesValue) {
                valueOptions.insert(option.Spelling);
            }
        }
    }

    std::string s;
    s += "# bash completion for " + table.Program + ", made from its command table by\n";
    s += "# `" + table.Program + " completion bash`.\n\n";
    s += helper + "() {\n";
    // With IFS set to a newline, file names that contain spaces stay one entry each; the c case
    // sets the default IFS back so the command list splits on spaces.
    s += "    local IFS=$'\\n'\n";
    s += "    case $1 in\n";
    s += "        f) COMPREPLY=($(compgen -f -- \"$cur\")); compopt -o filenames 2>/dev/null ;;\n";
    s += "        d) COMPREPLY=($(compgen -d -- \"$cur\")); compopt -o filenames 2>/dev/null ;;\n";
    s +=
        "        t) COMPREPLY=($(compgen -d -- \"$cur\") $(compgen -f -X \"!*.$2\" -- \"$cur\"))\n";
    s += "           compopt -o filenames 2>/dev/null ;;\n";
    s +=
        "        c) IFS=$' \\t\\n'; COMPREPLY=($(compgen -W \"" + Joined(firstWords, " ") + "\" -- \"$cur\")) ;;\n";
    s += "    esac\n";
    s += "}\n\n";

    // Which command is being typed, and its arguments so far.
    s += function + "() {\n";
    s += "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n";
    s += "    local command= word i\n";
    s += "    local -a args=()\n";
    s += "    COMPREPLY=()\n";
    // Value options skip their value with ((i++)) and other dashed words are skipped. The first
    // plain word becomes the command, and the next one joins it when the command is a group and no
    // argument has come yet. For "--journal j.log config apply x", the command is "config apply"
    // and args holds x.
    s += "    for ((i = 1; i < COMP_CWORD; i++)); do\n";
    s += "        word=${COMP_WORDS[i]}\n";
    s += "        case $word in\n";
    if (!valueOptions.empty()) {
        s += "            " + Joined({valueOptions.begin(), valueOptions.end()}, "|") +
             ") ((i++)); continue ;;\n";
    }
    s += "            -*) continue ;;\n";
    s += "        esac\n";
    s += "        if [[ -z $command ]]; then\n";
    s += "            command=$word\n";
    if (!groups.empty()) {
        // The group list is padded with spaces so the match finds whole words only: "con" does not
        // match " config ".
        s += "        elif [[ ${#args[@]} -eq 0 && \" " + Joined(groups, " ") +
             " \" == *\" $command \"* ]]; then\n";
        s += "            command=\"$command $word\"\n";
    }
    s += "        else\n";
    s += "            args+=(\"$word\")\n";
    s += "        fi\n";
    s += "    done\n\n";

    // The value of an option just typed.
    s += "    case $prev in\n";
    for (const auto& option : table.GlobalOptions) {
        if (option.TakesValue) {
            s += "        " + option.Spelling + ") " + CompleteValue(helper, option.Value) +
                 "; return ;;\n";
        }
    }
    s += "    esac\n";
    s += "    case $command in\n";
    for (const auto& command : table.Commands) {
        std::string cases;
        for (const auto& option : command.Options) {
            if (option.TakesValue) {
                cases += "            " + option.Spelling + ") " +
                         CompleteValue(helper, option.Value) + "; return ;;\n";
            }
        }
        // A command with no value-taking options gets no branch here.
        if (!cases.empty()) {
            s += "        \"" + command.Name + "\")\n";
            s += "            case $prev in\n" + cases + "            esac ;;\n";
        }
    }
    s += "    esac\n\n";

    // An option's name.
    s += "    if [[ $cur == -* ]]; then\n";
    s += "        local options=\"" + Joined(globals, " ") + "\"\n";
    s += "        case $command in\n";
    for (const auto& command : table.Commands) {
        std::vector<std::string> own;
        for (const auto& option : command.Options) {
            own.push_back(option.Spelling);
        }
        if (!own.empty()) {
            s +=
                "            \"" + command.Name + "\") options+=\" " + Joined(own, " ") + "\" ;;\n";
        }
    }
    s += "        esac\n";
    s += "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n";
    s += "        return\n";
    s += "    fi\n\n";

    // A command, the second word of a two-word command, or an argument.
    s += "    if [[ -z $command ]]; then\n";
    s += "        " + helper + " c\n";
    s += "        return\n";
    s += "    fi\n";
    s += "    case $command in\n";
    // A group's branch offers its second words: with "config apply" and "config show" it offers
    // "apply show". Once the second word is typed, the command includes it and this branch no
    // longer matches.
    for (const auto& group : groups) {
        std::vector<std::string> seconds;
        for (const auto& command : table.Commands) {
            if (FirstWord(command.Name) == group && command.Name != group) {
                seconds.push_back(command.Name.substr(group.size() + 1));
            }
        }
        s += "        \"" + group + "\") COMPREPLY=($(compgen -W \"" + Joined(seconds, " ") +
             "\" -- \"$cur\")); return ;;\n";
    }
    s += "    esac\n";
    // The key is the command and its argument count, such as "upgrade:0".
    s += "    case \"$command:${#args[@]}\" in\n";
    for (const auto& command : table.Commands) {
        // In order, so that the last argument's kind, which stands for every
        // further one too, comes after the earlier ones.
        const auto& arguments = command.Arguments;
        for (size_t i = 0; i < arguments.size(); ++i) {
            const bool last = i + 1 == arguments.size();
            // Arguments [AnyFile, Folder] for "copy" give "copy:"0) for files, then "copy:"*) for
            // folders. The number or * stays outside the quotes so * works as a glob.
            s += "        \"" + command.Name + ":\"" + (last ? "*" : std::to_string(i)) + ") " +
                 CompleteValue(helper, arguments[i]) + " ;;\n";
        }
    }
    s += "    esac\n";
    s += "}\n\n";
    // Binds the main function to the program's name.
    s += "complete -F " + function + " " + table.Program + "\n";
    return s;
}

}  // namespace ostrel
