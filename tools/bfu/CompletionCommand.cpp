// `ostrel-bfu completion bash`: the bash completion of the subcommands, their
// options and the files they take.
#include <iostream>

#include "BfuTool.h"
#include "platform/ShellCompletion.h"

namespace ostrel::bfutool {

namespace {

CompletionSpec BfuCompletionSpec() {
    const CompletionValue free{};
    const CompletionValue anyFile{CompletionKind::AnyFile, ""};
    const CompletionValue firmware{CompletionKind::FileType, "bfu"};
    const CompletionValue folder{CompletionKind::Folder, ""};
    const CompletionOption passphrase{"--passphrase-file", true, anyFile};
    CompletionSpec spec;
    spec.Program = "ostrel-bfu";
    spec.GlobalOptions = {{"--help", false, free}};
    spec.Commands = {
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
    return spec;
}

}  // namespace

int RunCompletion(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0] != "bash") {
        Complain("usage: ostrel-bfu completion bash");
        return EXIT_USAGE;
    }
    std::cout << BashCompletionScript(BfuCompletionSpec());
    return EXIT_OK;
}

}  // namespace ostrel::bfutool
