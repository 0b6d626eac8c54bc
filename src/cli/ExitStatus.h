#pragma once

#include "app/ResultCode.h"

namespace ostrel::cli {

// Exit statuses of the command line. A failure's status follows from its
// stable code (app::ExitStatusOf); these name the statuses for tests and
// the success path.
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = app::ExitStatusOf(app::ResultCode::Usage);
inline constexpr int EXIT_UNITS_FAILED = app::ExitStatusOf(app::ResultCode::UnitsFailed);
inline constexpr int EXIT_DRIFT = app::ExitStatusOf(app::ResultCode::Drift);
inline constexpr int EXIT_HALTED = app::ExitStatusOf(app::ResultCode::Halted);

}  // namespace ostrel::cli
