/*
 * Reads and writes the remembered folders and the skip box in OperatorSettings, opening the store
 * fresh on each call.
 */
#include "ui/RememberedChoices.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>

#include "ui/OperatorSettings.h"

namespace ostrel {

std::string RememberedFolder(const char* key) {
    const QString folder = OpenOperatorSettings()->value(key).toString();
    // A missing value, or one that no longer names a directory, gives "".
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        return {};
    }
    return QDir::cleanPath(folder).toStdString();
}

void RememberFolderOf(const char* key, const std::string& chosenFile) {
    const QFileInfo file(QString::fromStdString(chosenFile));
    OpenOperatorSettings()->setValue(key, file.absolutePath());
}

int RememberedSkipIfInstalled() {
    // Before the box was ever saved the default true yields 1.
    return OpenOperatorSettings()->value(settings_key::SKIP_INSTALLED, true).toBool() ? 1 : 0;
}

void RememberSkipIfInstalled(QCheckBox* box) {
    // The box is the connection's context, so saving stops once the box is destroyed.
    QObject::connect(box, &QCheckBox::toggled, box, [](bool ticked) {
        OpenOperatorSettings()->setValue(settings_key::SKIP_INSTALLED, ticked);
    });
}

}  // namespace ostrel
