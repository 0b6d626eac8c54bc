#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/RetryPolicy.h"

namespace ostrel::cli {

// The parsed command line.
struct CliOptions {
    // Options before (or anywhere around) the command.
    std::optional<std::string> Port;
    std::optional<std::string> PasswordFile;
    // --source-port N, checked once the command is known.
    std::optional<std::string> SourcePort;
    bool Json = false;
    bool Quiet = false;
    bool Help = false;
    bool Version = false;
    // --retries N and --timeout SECONDS: how exchanges that change nothing
    // are tried (a command with an option "timeout" of its own, discover,
    // takes --timeout as that option instead).
    app::RetryPolicy Retry;

    // "discover", "info", "config get", ...; empty when none was given.
    std::string Command;
    std::vector<std::string> Arguments;
    // Flags and valued options of the command, by name without the dashes;
    // a flag holds one empty value, a repeated option one value per use.
    std::map<std::string, std::vector<std::string>> Options;

    bool Has(const std::string& name) const { return Options.count(name) != 0; }
    std::string Value(const std::string& name) const {
        auto found = Options.find(name);
        return found == Options.end() || found->second.empty() ? "" : found->second.back();
    }
};

// Parses the arguments after the program name against the command table. On
// a usage error returns false with `error` set (the command, when known, is
// set in `options`). With --help or --version the command may be missing or
// be a group ("config").
bool ParseCliOptions(const std::vector<std::string>& args, CliOptions& options, std::string& error);

}  // namespace ostrel::cli
