#pragma once

#include <filesystem>

namespace ostrel {

// The folder of the running executable (from /proc/self/exe); the current
// folder when that cannot be read.
std::filesystem::path RunningProgramFolder();

}  // namespace ostrel
