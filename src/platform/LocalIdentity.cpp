/*
 * Tells who runs the program and on which host, with fallbacks so the user name is never empty.
 */
#include "platform/LocalIdentity.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace ostrel {

std::string OperatorName() {
    const uid_t user = ::geteuid();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed bound, and 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name && *found->pw_name) {
        return found->pw_name;
    }
    if (const char* name = std::getenv("USER"); name && *name) {
        return name;
    }
    return std::to_string(user);
}

std::string HostName() {
    char name[256] = {};
    // One byte less than the zeroed buffer is passed, so the name stays NUL-terminated even when
    // cut.
    if (::gethostname(name, sizeof name - 1) != 0) {
        return "";
    }
    return name;
}

}  // namespace ostrel
