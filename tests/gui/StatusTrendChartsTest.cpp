// The Status page's trend charts: one point per refresh under the numbers.
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QPushButton>
#include <QtTest>

#include "PageWorld.h"
#include "support/QtTestRegistry.h"
#include "support/StatusResults.h"
#include "ui/StatusPage.h"

using ostrel::CZelkStatusPage;
using ostrel::guitest::PageWorld;
using ostrel::guitest::STATUS_PAGE;
using ostrel::testsupport::StatusResults;

namespace {

// Object names of the five chart views; each must hold one point after activation and be visible.
constexpr const char* CHARTS[] = {"roundTripTimeChart", "downloadSpeedChart",
                                  "downloadLineSpeedChart", "uploadSpeedChart",
                                  "uploadLineSpeedChart"};

struct ChartsWorld : PageWorld<CZelkStatusPage> {
    using PageWorld::PageWorld;

    // The points drawn in the chart named `name`.
    QList<QPointF> Drawn(const char* name) {
        auto* view = Find<QChartView>(name);
        // Takes the first series of the chart as its line series, so each chart is expected to
        // hold one.
        return static_cast<QLineSeries*>(view->chart()->series().front())->points();
    }
};

}  // namespace

class StatusTrendChartsTest : public QObject {
    Q_OBJECT
  private slots:
    // Activation is the first reading, so every chart starts with one point.
    void chartsGrowWithEachRefresh() {
        ChartsWorld w(
            [](auto& settings) { settings.status = StatusResults(1, 20, 3000, 8000, 1000, 512); });
        QVERIFY(w.Show(STATUS_PAGE));
        for (const char* name : CHARTS) {
            QCOMPARE(w.Drawn(name).size(), 1);
        }

        // The minute refresh, a reading without a round-trip time, then
        // "Update Now".
        w.appliance->Model().SetStatus(StatusResults(2, -1, 6000, 8000, 2000, 512));
        w.page->OnRefreshTimer();
        w.appliance->Model().SetStatus(StatusResults(3, 35, 9000, 8000, 4000, 1024));
        QTest::mouseClick(w.Find<QPushButton>("updateNowButton"), Qt::LeftButton);

        // Three readings in all; x is the reading index, so the reading without a round-trip time
        // (-1) leaves a gap and the round-trip chart has points at 0 and 2 only.
        QCOMPARE(w.page->Trend().Readings(), 3u);
        QCOMPARE(w.Drawn("roundTripTimeChart"), (QList<QPointF>{{0, 20}, {2, 35}}));
        // Download speeds 3000, 6000 and 9000 plot as 3, 6 and 9, the same divide by 1000 as the
        // text boxes; the upload line speed is plotted as given.
        QCOMPARE(w.Drawn("downloadSpeedChart"), (QList<QPointF>{{0, 3}, {1, 6}, {2, 9}}));
        QCOMPARE(w.Drawn("uploadLineSpeedChart"), (QList<QPointF>{{0, 512}, {1, 512}, {2, 1024}}));
        for (const char* name : CHARTS) {
            QVERIFY(w.Find<QChartView>(name)->isVisibleTo(w.page));
        }
    }
};

OSTREL_QT_TEST(StatusTrendChartsTest)
#include "StatusTrendChartsTest.moc"
