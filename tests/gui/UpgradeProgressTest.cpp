/*
 * Tests how UpgradeProgress turns a series of looks at an upgrade run into one bar percentage, a
 * time-left text and duration strings. Each look passes a stage, the worker's percentage or -1
 * when it gives none, and a millisecond tick, in order, to a fresh object. The constructor's flag
 * says whether a restart follows the writing, which changes both the shares and the countdown. The
 * bar tests also check after every look that the percentage never drops.
 */
#include <QtTest>
#include <string>
#include <vector>

#include "programming/ProgStages.h"
#include "support/QtTestRegistry.h"
#include "ui/UpgradeProgress.h"

using ostrel::UpgradeProgress;
using namespace ostrel;

namespace {

// One observation fed to Observe: stage, worker percentage (-1 for none) and the tick it was taken
// at.
struct Look {
    int stage;
    int workerPercent;
    uint32_t tick;
};

}  // namespace

// Lets a vector of looks travel as a QTest data column.
Q_DECLARE_METATYPE(std::vector<Look>)

class UpgradeProgressTest : public QObject {
    Q_OBJECT
  private slots:
    // The bar after a series of looks: each stage's share (2 loading, 10
    // loader start, 10 erase, 58 writing, 5 validation, 15 restart), time
    // filling the stages without a percentage, the worker's percentage the
    // writing.
    void barAfterLooks_data() {
        QTest::addColumn<bool>("restart");
        QTest::addColumn<std::vector<Look>>("looks");
        QTest::addColumn<int>("percent");
        // Nothing has finished yet, so the bar is empty.
        QTest::newRow("start") << true << std::vector<Look>{{STAGE_START, -1, 0}} << 0;
        // Entering the loader start means loading's 2 are done, and no time has passed in the new
        // stage yet.
        QTest::newRow("loader started")
            << true << std::vector<Look>{{STAGE_START_LOADER, -1, 100}} << 2;
        // Half its share after its usual 5 s.
        QTest::newRow("loader after 5 s")
            << true
            << std::vector<Look>{{STAGE_START_LOADER, -1, 100}, {STAGE_START_LOADER, 3, 5100}} << 7;
        // The worker's attempts count when they say more than the time.
        QTest::newRow("loader's 27th attempt")
            << true
            << std::vector<Look>{{STAGE_START_LOADER, -1, 100}, {STAGE_START_LOADER, 90, 200}}
            << 11;
        // Loading 2 plus loader start 10 are done, so the bar is at 12.
        QTest::newRow("erase begins") << true << std::vector<Look>{{STAGE_ERASE, -1, 7000}} << 12;
        // 8000 ms in the erase gives 5 of its 10, so 12 + 5 = 17.
        QTest::newRow("erase after 8 s")
            << true << std::vector<Look>{{STAGE_ERASE, -1, 7000}, {STAGE_ERASE, -1, 15000}} << 17;
        // Time alone never finishes a stage.
        QTest::newRow("erase after an hour")
            << true << std::vector<Look>{{STAGE_ERASE, -1, 0}, {STAGE_ERASE, -1, 3600000}} << 21;
        // 22 for the stages before, plus 50 % of 58 (29), gives 51.
        QTest::newRow("half written") << true << std::vector<Look>{{STAGE_PROGRAM, 50, 1000}} << 51;
        // 22 + 58 = 80; validation's share starts only when its stage has taken time or a
        // percentage.
        QTest::newRow("all written") << true << std::vector<Look>{{STAGE_PROGRAM, 100, 1000}} << 80;
        QTest::newRow("validating") << true << std::vector<Look>{{STAGE_VALIDATE, 100, 0}} << 80;
        // 85 before the restart, plus 7 of its 15 after 20 s, gives 92.
        QTest::newRow("restart after 20 s")
            << true << std::vector<Look>{{STAGE_RESTART, -1, 0}, {STAGE_RESTART, -1, 20000}} << 92;
        QTest::newRow("complete") << true << std::vector<Look>{{STAGE_COMPLETE, 100, 0}} << 100;
        // A skipped run fills the bar just as a completed one does.
        QTest::newRow("skipped") << true << std::vector<Look>{{STAGE_SKIPPED, -1, 0}} << 100;
        // Without the restart its share goes to the others.
        QTest::newRow("half written, no restart")
            << false << std::vector<Look>{{STAGE_PROGRAM, 50, 1000}} << 60;
        // The 80 points before validation, scaled by 100 / 85, give 94.1, shown as 94.
        QTest::newRow("validating, no restart")
            << false << std::vector<Look>{{STAGE_VALIDATE, -1, 0}} << 94;
        // Never back: not when a run fails or is cancelled, not when the
        // loader's percentage is withdrawn for the erase.
        QTest::newRow("failed while writing")
            << true << std::vector<Look>{{STAGE_PROGRAM, 50, 0}, {STAGE_FAILED, 50, 100}} << 51;
        // The cancel keeps the 17 reached after 8 s in the erase.
        QTest::newRow("cancelled while erasing") << true
                                                 << std::vector<Look>{{STAGE_ERASE, -1, 0},
                                                                      {STAGE_ERASE, -1, 8000},
                                                                      {STAGE_CANCELLED, -1, 8100}}
                                                 << 17;
        // A failure before any progress leaves the bar at 0.
        QTest::newRow("failed at once") << true << std::vector<Look>{{STAGE_FAILED, -1, 0}} << 0;
        // A flash loader image goes from loading straight to the erase and
        // from writing straight to the end.
        QTest::newRow("loader image written") << true
                                              << std::vector<Look>{{STAGE_LOADING, -1, 0},
                                                                   {STAGE_ERASE, -1, 10},
                                                                   {STAGE_PROGRAM, 100, 20}}
                                              << 80;
    }
    // Feeds every look in order to one object built with the row's restart flag, and compares only
    // the last percentage with the expected one.
    void barAfterLooks() {
        QFETCH(bool, restart);
        QFETCH(std::vector<Look>, looks);
        QFETCH(int, percent);
        UpgradeProgress progress(restart);
        int before = 0;
        for (const Look& look : looks) {
            progress.Observe(look.stage, look.workerPercent, look.tick);
            // Checked after each look, so a drop in any step fails the row, not only a low end
            // value.
            QVERIFY(progress.Percent() >= before);
            before = progress.Percent();
        }
        QCOMPARE(progress.Percent(), percent);
    }

    // The tick may wrap between two looks.
    void timeInAStageIsMeasuredAcrossTheTickWrap() {
        // The 8000 ms step crosses 2^32; unsigned subtraction still gives 8000, so the result must
        // equal the 17 of the "erase after 8 s" row.
        UpgradeProgress progress(true);
        progress.Observe(STAGE_ERASE, -1, 0xFFFFF000u);
        progress.Observe(STAGE_ERASE, -1, 0xFFFFF000u + 8000u);
        QCOMPARE(progress.Percent(), 17);
    }

    // Rows of looks and the exact TimeLeftText that follows them; an empty text means no estimate
    // is shown.
    void timeLeft_data() {
        QTest::addColumn<std::vector<Look>>("looks");
        QTest::addColumn<QString>("text");
        // The erase shows no estimate.
        QTest::newRow("erasing") << std::vector<Look>{{STAGE_ERASE, -1, 0}} << "";
        // 10 % more of the pages in 2 s: 16 s for the last 80 %.
        QTest::newRow("writing") << std::vector<Look>{{STAGE_PROGRAM, 10, 1000},
                                                      {STAGE_PROGRAM, 20, 3000}}
                                 << "About 16 s left to write";
        // 1 % per 10 s leaves 98 % to write, 980 s, shown as 16 min 20 s.
        QTest::newRow("writing slowly")
            << std::vector<Look>{{STAGE_PROGRAM, 1, 0}, {STAGE_PROGRAM, 2, 10000}}
            << "About 16 min 20 s left to write";
        // A single look gives no rate, so no estimate.
        QTest::newRow("one look at the writing")
            << std::vector<Look>{{STAGE_PROGRAM, 10, 1000}} << "";
        QTest::newRow("restart begins")
            << std::vector<Look>{{STAGE_RESTART, -1, 500}} << "Restarting: back within 1 min 37 s";
        // 2.5 s less than at the start of the restart, shown rounded up to whole seconds.
        QTest::newRow("restart after 2.5 s")
            << std::vector<Look>{{STAGE_RESTART, -1, 500}, {STAGE_RESTART, -1, 3000}}
            << "Restarting: back within 1 min 35 s";
        // 120 s into the restart is past the countdown, which stops at 0 s instead of going
        // negative.
        QTest::newRow("restart overdue")
            << std::vector<Look>{{STAGE_RESTART, -1, 0}, {STAGE_RESTART, -1, 120000}}
            << "Restarting: back within 0 s";
        // Once the run is complete the countdown text is gone.
        QTest::newRow("complete") << std::vector<Look>{{STAGE_RESTART, -1, 0},
                                                       {STAGE_COMPLETE, -1, 10}}
                                  << "";
    }
    // Always built with a restart, so the restart rows can show a countdown.
    void timeLeft() {
        QFETCH(std::vector<Look>, looks);
        QFETCH(QString, text);
        UpgradeProgress progress(true);
        for (const Look& look : looks) {
            progress.Observe(look.stage, look.workerPercent, look.tick);
        }
        QCOMPARE(QString::fromStdString(progress.TimeLeftText()), text);
    }

    // Without a restart, even a look at the restart stage gives an empty text.
    void noCountdownWithoutARestart() {
        UpgradeProgress progress(false);
        progress.Observe(STAGE_RESTART, -1, 0);
        QCOMPARE(QString::fromStdString(progress.TimeLeftText()), QString());
    }

    // Durations round up to whole seconds; from a minute on the seconds take two digits, and there
    // is no hour unit, so 3600000 ms is 60 min.
    void durations_data() {
        QTest::addColumn<uint>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0u << "0 s";
        QTest::newRow("part of a second") << 1u << "1 s";
        QTest::newRow("under a minute") << 59000u << "59 s";
        QTest::newRow("a minute") << 60000u << "1 min 00 s";
        // 65001 ms is just over 65 s, so rounding up gives 66 s.
        QTest::newRow("rounded up") << 65001u << "1 min 06 s";
        QTest::newRow("long") << 3600000u << "60 min 00 s";
    }
    void durations() {
        QFETCH(uint, ms);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(UpgradeProgress::DurationText(ms)), text);
    }
};

// Registers the test class with the suite's runner.
OSTREL_QT_TEST(UpgradeProgressTest)
#include "UpgradeProgressTest.moc"
