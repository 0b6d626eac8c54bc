#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

using SystemTime = std::chrono::system_clock::time_point;

// "2026-12-13T17:05:09Z": RFC 3339 in UTC, whole seconds.
std::string Rfc3339Utc(SystemTime when);

// A moment an operator types: a day "2026-12-13" (its start, in UTC) or an
// RFC 3339 time with a zone ("2026-12-13T17:05:09Z",
// "2026-12-13T18:05:09.5+01:00"). Nothing for anything else, a day that
// does not exist included.
std::optional<SystemTime> ParseDayOrRfc3339(std::string_view text);

}  // namespace ostrel
