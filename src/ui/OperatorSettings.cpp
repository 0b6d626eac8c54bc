#include "ui/OperatorSettings.h"

#include <cstdlib>
#include <optional>

#include "app/GuardedNetworkChange.h"

namespace ostrel {

namespace {
// The folder UseSettingsFolder named; empty when it was not called.
QString& ChosenSettingsFolder() {
    static QString folder;
    return folder;
}
}  // namespace

std::unique_ptr<QSettings> OpenOperatorSettings() {
    // Named explicitly, so the store does not depend on the application's
    // names being set (the tests' QApplication has none).
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Marquenton",
                                       "ostrel-config");
}

void UseSettingsFolder(const QString& folder) {
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    ChosenSettingsFolder() = folder;
}

std::filesystem::path WindowSavedSettingsFolder() {
    if (!ChosenSettingsFolder().isEmpty()) {
        return std::filesystem::path(ChosenSettingsFolder().toStdString()) / "saved";
    }
    return app::SavedSettingsFolder([](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    });
}

}  // namespace ostrel
