// The window's icon: the application icon installed beside the desktop entry,
// built into the program in every installed size.
#include <QIcon>
#include <QImage>
#include <QtTest>

#include "support/QtTestRegistry.h"
#include "ui/AppIcon.h"

class AppIconTest : public QObject {
    Q_OBJECT

  private slots:
    void everyInstalledSizeIsBuiltIn() {
        const QIcon icon = ostrel::ApplicationIcon();
        QVERIFY(!icon.isNull());
        QList<QSize> expected;
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            expected.append(QSize(size, size));
            const QImage shown = icon.pixmap(QSize(size, size)).toImage();
            QCOMPARE(shown.size(), QSize(size, size));
            // Drawn, not blank: the centre is opaque.
            QCOMPARE(qAlpha(shown.pixel(size / 2, size / 2)), 255);
        }
        QCOMPARE(icon.availableSizes(), expected);
    }
};

OSTREL_QT_TEST(AppIconTest)
#include "AppIconTest.moc"
