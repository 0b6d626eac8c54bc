#pragma once

// The Network Configuration page in a dark desktop theme, for the
// documentation: links, read-only and masked boxes as such a desktop shows
// them.

#include <QApplication>
#include <QDir>
#include <QTabWidget>

#include "support/DarkPalette.h"
#include "ui/ZelkCfgSheet.h"

namespace ostrel::screenshots {

inline void ShootDarkTheme(CZelkCfgSheet& sheet, const QDir& folder) {
    const QPalette desktop = QApplication::palette();
    QApplication::setPalette(guitest::DarkPalette());
    sheet.Pages()->setCurrentIndex(1);
    QApplication::processEvents();
    sheet.grab().save(folder.filePath("network-dark.png"));
    QApplication::setPalette(desktop);
    QApplication::processEvents();
}

}  // namespace ostrel::screenshots
