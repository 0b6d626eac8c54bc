#include "ui/WindowTrust.h"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace ostrel {

namespace {
std::mutex chosenLock;
std::optional<app::TrustedKeyFolders> chosen;
}  // namespace

app::TrustedKeyFolders WindowTrustedKeyFolders() {
    {
        std::lock_guard lock(chosenLock);
        if (chosen) {
            return *chosen;
        }
    }
    return app::DefaultTrustedKeyFolders([](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    });
}

void UseTrustedKeyFolders(const app::TrustedKeyFolders& folders) {
    std::lock_guard lock(chosenLock);
    chosen = folders;
}

}  // namespace ostrel
