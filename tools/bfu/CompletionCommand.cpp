// `ostrel-bfu completion bash`: the bash completion of the subcommands, their
// options and the files they take.
#include <iostream>

#include "BfuTool.h"
#include "platform/ShellCompletion.h"

namespace ostrel::bfutool {

namespace {

// Each command lists its options (name, whether it takes a value, and what that value completes
// to) and what its plain arguments complete to; "key" and "bfu" restrict completion to those file
// types.
CompletionTable BfuCompletionTable() {
    const CompletionValue free{};
    const CompletionValue anyFile{CompletionKind::AnyFile, ""};
    const CompletionValue firmware{CompletionKind::FileType, "bfu"};
    const CompletionValue folder{CompletionKind::Folder, ""};
    // Shared by keygen and sign, so both complete the passphrase file alike.
    const CompletionOption passphrase{"--passphrase-file", true, anyFile};
    CompletionTable table;
    table.Program = "ostrel-bfu";
    table.GlobalOptions = {{"--help", false, free}};
    table.Commands = {
        {"pack",
         {{"--version", true, free}, {"--family", true, free}, {"-o", true, firmware}},
         {anyFile}},
        {"info", {}, {firmware}},
        {"keygen", {passphrase}, {free}},
        {"sign",
         {{"--key", true, {CompletionKind::FileType, "key"}},
          passphrase,
          {"--manifest", true, folder}},
         {firmware}},
        {"verify", {{"--keys-dir", true, folder}}, {firmware}},
        {"completion", {}, {free}},
    };
    return table;
}

}  // namespace

int RunCompletion(const std::vector<std::string>& args) {
    // Only the single word "bash" is accepted; anything else, including extra words, is a usage
    // error with exit status 2.
    if (args.size() != 1 || args[0] != "bash") {
        Complain("usage: ostrel-bfu completion bash");
        return EXIT_USAGE;
    }
    std::cout << BashCompletionScript(BfuCompletionTable());
    return EXIT_OK;
}

}  // namespace ostrel::bfutool
