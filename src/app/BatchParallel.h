#pragma once

#include <cstdint>
#include <string>

namespace ostrel::app {

// How many units a batch runs side by side (--parallel): 1 to
// MOST_PARALLEL_UNITS, a fleet of a thousand appliances at once.
inline constexpr int MOST_PARALLEL_UNITS = 1000;
// What a bad --parallel is told.
std::string ParallelUsage();
// Reads a count of units as typed ("256"). False when it is not a whole
// number from 1 to MOST_PARALLEL_UNITS.
bool ParseParallel(const std::string& text, int& parallel);

// The open files a batch of `parallel` units side by side may hold at once:
// each unit's socket and a firmware file it reads while it plans, and the
// batch's own files (the script, the journal, BatchLog.txt, the standard
// streams) with room to spare.
uint64_t OpenFilesForParallel(int parallel);
// Raises this process's limit of open files to OpenFilesForParallel. False
// with `error` ("--parallel 1000 needs 2064 open files, and this system
// allows at most 1024 (ulimit -Hn)") when it cannot be.
bool AllowOpenFilesForParallel(int parallel, std::string& error);

}  // namespace ostrel::app
