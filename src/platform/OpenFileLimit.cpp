/*
 * Reads the soft and hard RLIMIT_NOFILE limits as plain counts, and raises the soft one to a
 * wanted count when the hard one allows.
 */
#include "platform/OpenFileLimit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace ostrel {

namespace {
uint64_t Count(rlim_t limit) {
    // Unlimited becomes the largest count, so every comparison against a wanted number treats it
    // as enough.
    return limit == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(limit);
}
}  // namespace

bool ReadOpenFileLimits(OpenFileLimits& limits, std::string& error) {
    rlimit now{};
    if (::getrlimit(RLIMIT_NOFILE, &now) != 0) {
        error = std::string("cannot read the limit of open files: ") + std::strerror(errno);
        return false;
    }
    limits.Soft = Count(now.rlim_cur);
    limits.Hard = Count(now.rlim_max);
    return true;
}

bool RaiseOpenFileLimit(uint64_t wanted, std::string& error) {
    OpenFileLimits limits;
    if (!ReadOpenFileLimits(limits, error)) {
        return false;
    }
    if (limits.Soft >= wanted) {
        return true;
    }
    if (limits.Hard < wanted) {
        error = "needs " + std::to_string(wanted) + " open files, and this system allows at most " +
                std::to_string(limits.Hard) + " (ulimit -Hn)";
        return false;
    }
    rlimit raised{};
    raised.rlim_cur = static_cast<rlim_t>(wanted);
    // The hard limit read before is passed back, mapped again to RLIM_INFINITY when unlimited, so
    // only the soft limit changes.
    raised.rlim_max = limits.Hard == UINT64_MAX ? RLIM_INFINITY : static_cast<rlim_t>(limits.Hard);
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) {
        error = "cannot raise the limit of open files from " + std::to_string(limits.Soft) +
                " to " + std::to_string(wanted) + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace ostrel
