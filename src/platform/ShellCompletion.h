#pragma once

#include <string>
#include <vector>

namespace ostrel {

// What a word on a command line may be completed to.
enum class CompletionKind {
    Nothing,   // free text: an address, a number, a name
    AnyFile,   // any file (or folder on the way)
    FileType,  // files ending in .Extension (and folders on the way)
    Folder,
    Command,  // one of the program's commands
};

struct CompletionValue {
    CompletionKind Kind = CompletionKind::Nothing;
    std::string Extension;  // for FileType, without the dot
};

struct CompletionOption {
    std::string Spelling;  // "--journal", "-o"
    bool TakesValue = false;
    CompletionValue Value;
};

struct CompletionCommand {
    std::string Name;  // "upgrade", or two words: "config apply"
    std::vector<CompletionOption> Options;
    // One per argument; the last one stands for every further argument too.
    std::vector<CompletionValue> Arguments;
};

// A program's commands and options, as its own command table has them.
struct CompletionTable {
    std::string Program;
    std::vector<CompletionOption> GlobalOptions;
    std::vector<CompletionCommand> Commands;
};

// A bash completion script for the program (for bash-completion's folder or
// `source`), needing nothing but bash itself: commands (the second word of a
// two-word command too), the options of the command being typed, and files
// of the right kind for the arguments and option values that name one.
std::string BashCompletionScript(const CompletionTable& table);

}  // namespace ostrel
