/*
 * Gives the trusted key folders chosen through UseTrustedKeyFolders, if any. Otherwise it asks
 * app::DefaultTrustedKeyFolders, passing an environment lookup that returns nullopt for an unset
 * name. The default is worked out again on each call.
 */
#include "ui/WindowTrust.h"

#include <cstdlib>
#include <optional>

#include "ui/ChosenSetting.h"

namespace ostrel {

namespace {
ChosenSetting<app::TrustedKeyFolders> chosenKeyFolders;
}  // namespace

app::TrustedKeyFolders WindowTrustedKeyFolders() {
    if (auto chosen = chosenKeyFolders.Get()) {
        return *chosen;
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
    chosenKeyFolders.Choose(folders);
}

}  // namespace ostrel
