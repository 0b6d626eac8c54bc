// The window on a screen with twice the usual pixel density: everything is
// drawn at the screen's own resolution, never a small picture scaled up.
#include <QApplication>
#include <QLabel>
#include <QtTest>

#include "PageWorld.h"
#include "support/QtTestRegistry.h"
#include "ui/AppIcon.h"
#include "ui/HyperLink.h"
#include "ui/NetworkConfigPage.h"

using namespace ostrel;

class HiDpiTest : public QObject {
    Q_OBJECT
  public:
    // Set before the application starts, as a desktop with a 2x screen does.
    static void initMain() { qputenv("QT_SCALE_FACTOR", "2"); }

  private slots:
    void theScreenIsTwiceAsDense() { QCOMPARE(qApp->devicePixelRatio(), 2.0); }

    void theIconHasPixelsForEveryDensity() {
        for (int size : {16, 32, 48, 128}) {
            const QPixmap pixmap = ApplicationIcon().pixmap(QSize(size, size), 2.0);
            QCOMPARE(pixmap.size(), QSize(2 * size, 2 * size));
        }
    }

    void pagesAndLinksAreDrawnAtFullResolution() {
        QApplication::setWindowIcon(ApplicationIcon());
        guitest::PageWorld<CZelkCfgPage> w;
        w.sheet->show();
        QVERIFY(w.Show(1));
        const QPixmap page = w.page->grab();
        QCOMPARE(page.devicePixelRatio(), 2.0);
        QCOMPARE(page.size(), 2 * w.page->size());

        // The link is drawn in device pixels too.
        auto* link = w.page->findChild<CMyHyperLink*>("onlineHelpLink");
        const QPixmap drawn = link->grab();
        QCOMPARE(drawn.size(), 2 * link->size());

        auto* icon = w.sheet->findChild<QLabel*>("applicationIconLabel");
        QCOMPARE(icon->pixmap().devicePixelRatio(), 2.0);
        QCOMPARE(icon->pixmap().size(), QSize(64, 64));
    }
};

OSTREL_QT_TEST(HiDpiTest)

#include "HiDpiTest.moc"
