#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ShellCompletion.h"

namespace ostrel::cli {

struct CliContext;

// Runs a command and returns its exit status.
using CommandHandler = int (*)(CliContext&);

struct CommandOption {
    const char* name;  // without the dashes
    bool takesValue;
    // What its value names, for shell completion.
    CompletionKind completes = CompletionKind::Nothing;
    const char* extension = "";  // of the files, for CompletionKind::FileType
};

inline constexpr size_t ANY_NUMBER = static_cast<size_t>(-1);

// One command of `ostrel`: what it is called, what it takes, its help and
// what runs it.
struct CommandEntry {
    const char* name;  // "info", "config get", ...
    size_t minArguments;
    size_t maxArguments;  // ANY_NUMBER: no limit
    std::vector<CommandOption> options;
    const char* usage;  // after "ostrel " (and the global options)
    const char* help;
    CommandHandler handler;
    // The device password is read (file, environment or terminal) first.
    bool needsPassword;
    // It changes the appliances it names: each must be named by its own
    // address, and only that address may answer (app::SessionUse::Changing).
    bool changesAppliance = false;
    // What each argument names, for shell completion; the last one stands
    // for any further arguments too.
    std::vector<CompletionValue> arguments = {};
};

// The first word of several commands ("config" for "config get", ...). It
// runs nothing; its help lists the usage of its commands and then `help`.
struct CommandGroup {
    const char* name;
    const char* help;
};

// The options every command takes.
const std::vector<CommandOption>& GlobalOptions();

// The bash completion script of ostrel, made from the tables.
std::string OstrelBashCompletion();

// Every command, in the order `ostrel --help` lists them.
const std::vector<CommandEntry>& CommandTable();
const CommandEntry* FindCommand(const std::string& name);
const CommandGroup* FindCommandGroup(const std::string& name);
// The second words of a group's commands: "get, set or apply".
std::string SubCommandList(const CommandGroup& group);

// `ostrel --help`.
std::string MainHelpText();
// The help of a command or a group (`ostrel help NAME`, `ostrel NAME
// --help`); empty when there is none of that name.
std::string CommandHelpText(const std::string& name);

// The handlers, each in its command's source file.
int CommandDiscover(CliContext& context);
int CommandInfo(CliContext& context);
int CommandStatus(CliContext& context);
int CommandConfigGet(CliContext& context);
int CommandConfigSet(CliContext& context);
int CommandConfigApply(CliContext& context);
int CommandRestart(CliContext& context);
int CommandFactoryReset(CliContext& context);
int CommandUpgrade(CliContext& context);
int CommandBatch(CliContext& context);
int CommandInventory(CliContext& context);
int CommandHistory(CliContext& context);
int CommandExporter(CliContext& context);
int CommandDoctor(CliContext& context);
int CommandCompletion(CliContext& context);
int CommandHelp(CliContext& context);

}  // namespace ostrel::cli
