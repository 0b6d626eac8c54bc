/*
 * Builds the version title text once, on the first call, from the build's OSTREL_VERSION with
 * commas turned into dots. It adds the running program's base name, or a fixed name when that is
 * empty.
 */
#include "ui/VersionText.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace ostrel {

QString VersionText() {
    static const QString text = [] {
        QString version = QStringLiteral(OSTREL_VERSION);
        if (version.isEmpty()) {
            return QString();
        }
        version.replace(',', '.');
        QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
        if (program.isEmpty()) {
            program = "ostrel-config";
        }
        return program + " Version " + version;
    }();
    return text;
}

}  // namespace ostrel
