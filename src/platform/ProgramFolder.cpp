/*
 * Finds the running executable's folder through the /proc/self/exe link, else the current folder,
 * else an empty path.
 */
#include "platform/ProgramFolder.h"

#include <system_error>

namespace ostrel {

std::filesystem::path RunningProgramFolder() {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || exe.empty()) {
        return std::filesystem::current_path(error);
    }
    return exe.parent_path();
}

}  // namespace ostrel
