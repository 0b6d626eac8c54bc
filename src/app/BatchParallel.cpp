/*
 * Reads the --parallel count and sizes the open-file limit that a batch of that many units needs,
 * raising the process's limit before any unit starts.
 */
#include "app/BatchParallel.h"

#include "platform/OpenFileLimit.h"

namespace ostrel::app {

namespace {
constexpr uint64_t FILES_PER_UNIT = 2;
constexpr uint64_t FILES_OF_THE_BATCH = 64;
}  // namespace

std::string ParallelUsage() {
    return "--parallel needs a number from 1 to " + std::to_string(MOST_PARALLEL_UNITS);
}

bool ParseParallel(const std::string& text, int& parallel) {
    // At most four digits keeps stoi from overflowing; "0" passes this test and is refused by the
    // range check below.
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    parallel = std::stoi(text);
    return parallel >= 1 && parallel <= MOST_PARALLEL_UNITS;
}

uint64_t OpenFilesForParallel(int parallel) {
    // For example, parallel 1000 gives 64 + 2 × 1000 = 2064; a count below 1 is counted as 1.
    return FILES_OF_THE_BATCH + FILES_PER_UNIT * static_cast<uint64_t>(parallel < 1 ? 1 : parallel);
}

bool AllowOpenFilesForParallel(int parallel, std::string& error) {
    std::string reason;
    if (RaiseOpenFileLimit(OpenFilesForParallel(parallel), reason)) {
        return true;
    }
    error = "--parallel " + std::to_string(parallel) + " " + reason;
    return false;
}

}  // namespace ostrel::app
