#pragma once

#include <string>
#include <vector>

#include "cli/CliEnvironment.h"
#include "cli/ExitStatus.h"

namespace ostrel::cli {

// Runs `ostrel` with the arguments after the program name; returns the exit
// status.
int RunOstrel(const std::vector<std::string>& args, CliEnvironment& environment);

}  // namespace ostrel::cli
