#pragma once

namespace ostrel::cli {

// Exit statuses of the command line.
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_UNITS_FAILED = 3;
// A guarded batch halted: a canary failed, or more units than its limit.
inline constexpr int EXIT_HALTED = 4;

}  // namespace ostrel::cli
