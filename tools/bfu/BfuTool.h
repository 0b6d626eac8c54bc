#pragma once

#include <string>
#include <vector>

namespace ostrel::bfutool {

// Exit statuses of ostrel-bfu.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_BAD_FILE = 1;  // a file that cannot be read, made or loaded
inline constexpr int EXIT_USAGE = 2;

// The subcommands; `args` are the words after the subcommand's name.
int RunPack(const std::vector<std::string>& args);
int RunInfo(const std::vector<std::string>& args);
int RunKeygen(const std::vector<std::string>& args);
int RunSign(const std::vector<std::string>& args);
int RunVerify(const std::vector<std::string>& args);
// Prints the bash completion script.
int RunCompletion(const std::vector<std::string>& args);

// Prints "ostrel-bfu: TEXT" on standard error.
void Complain(const std::string& text);

}  // namespace ostrel::bfutool
