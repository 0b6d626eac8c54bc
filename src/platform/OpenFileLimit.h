#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

// This process's limits of open files (descriptors): what it may open now
// (soft) and what it may raise that to (hard).
struct OpenFileLimits {
    uint64_t Soft = 0;
    uint64_t Hard = 0;
};
bool ReadOpenFileLimits(OpenFileLimits& limits, std::string& error);

// Lets this process open at least `wanted` files: raises the soft limit to
// `wanted` when it is lower (it is never lowered). False with `error` when
// the hard limit is below `wanted` (the soft limit is then left as it was)
// or the system refuses; the error names both numbers.
bool RaiseOpenFileLimit(uint64_t wanted, std::string& error);

}  // namespace ostrel
