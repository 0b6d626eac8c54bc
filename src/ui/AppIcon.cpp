/*
 * Builds the application icon from built-in PNG resources, one file for each installed size.
 */
#include "ui/AppIcon.h"

#include <QString>

namespace ostrel {

QIcon ApplicationIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // For example, size 48 reads :/icons/hicolor/48x48/apps/ followed by the application id
        // and .png.
        icon.addFile(QString(":/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(APPLICATION_ID),
                     QSize(size, size));
    }
    return icon;
}

}  // namespace ostrel
