#include "ui/OperatorSettings.h"

namespace ostrel {

std::unique_ptr<QSettings> OpenOperatorSettings() {
    // Named explicitly, so the store does not depend on the application's
    // names being set (the tests' QApplication has none).
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Marquenton",
                                       "ostrel-config");
}

void UseSettingsFolder(const QString& folder) {
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

}  // namespace ostrel
