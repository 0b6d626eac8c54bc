#pragma once

#include <string>
#include <vector>

#include "cli/CliEnvironment.h"

namespace ostrel::cli {

// Exit statuses of the command line.
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_UNITS_FAILED = 3;

// Runs `ostrel` with the arguments after the program name; returns the exit
// status.
int RunOstrel(const std::vector<std::string>& args, CliEnvironment& environment);

}  // namespace ostrel::cli
