// The history lines of the window's changes: Apply on the Network
// Configuration page, Restart Device and Set Factory Defaults each leave
// one line, as the command line's config set, restart and factory-reset do.
#include <QDialogButtonBox>
#include <QPushButton>
#include <QtTest>

#include "PageWorld.h"
#include "app/ChangeHistory.h"
#include "support/QtTestRegistry.h"
#include "ui/NetworkConfigPage.h"

using namespace ostrel;

namespace {

using guitest::NETWORK_PAGE;

// Gives the page fixture a way to read back every entry written to the world's history file.
struct NetworkWorld : guitest::PageWorld<CZelkCfgPage> {
    std::vector<app::HistoryEntry> History() {
        return app::ChangeHistory(world.HistoryPath()).Read().Entries;
    }
};

}  // namespace

class WindowChangeLinesTest : public QObject {
    Q_OBJECT
  private slots:
    // Each row names the action to perform, the command the history line must record and the
    // reason it must give.
    void eachChangeLeavesOneLine_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("reason");
        QTest::newRow("apply") << "apply"
                               << "config set"
                               << "changed UniqueName";
        QTest::newRow("restart") << "restart"
                                 << "restart"
                                 << "the appliance answers again";
        QTest::newRow("factory reset") << "reset"
                                       << "factory-reset"
                                       << "the appliance answers again";
    }
    void eachChangeLeavesOneLine() {
        QFETCH(QString, action);
        QFETCH(QString, command);
        QFETCH(QString, reason);
        NetworkWorld w;
        QVERIFY(w.Show(NETWORK_PAGE));
        if (action == "apply") {
            auto* edit = w.Edit("uniqueNameEdit");
            // Selecting the whole text first makes the typed name replace the old one instead of
            // being added to it.
            edit->selectAll();
            QTest::keyClicks(edit, "lab3");
            // Apply on the sheet's button box, not a button of the page itself, commits the
            // change.
            w.sheet->findChild<QDialogButtonBox*>("sheetButtons")
                ->button(QDialogButtonBox::Apply)
                ->click();
        } else if (action == "restart") {
            w.Find<QPushButton>("restartDeviceButton")->click();
        } else {
            // Queued before the click, so a confirmation the click shows is answered with Ok.
            w.world.prompter.QueueAnswer(MessageAnswer::Ok);
            w.Find<QPushButton>("factoryDefaultsButton")->click();
        }
        const auto history = w.History();
        // Exactly one line per change; a second line or none fails the row.
        QCOMPARE(history.size(), size_t{1});
        const app::HistoryEntry& entry = history[0];
        QCOMPARE(QString::fromStdString(entry.Command), command);
        // The appliance, MAC and serial come from the page fixture's simulated appliance.
        QCOMPARE(entry.Appliance, std::string(guitest::PAGE_TEST_APPLIANCE));
        QCOMPARE(entry.Mac, std::string("00-1B-7A-A8-01-32"));
        QCOMPARE(entry.Serial, std::string("OSC0A80132"));
        // Every action in the rows must end as complete.
        QCOMPARE(entry.Outcome, std::string("complete"));
        QCOMPARE(QString::fromStdString(entry.Reason), reason);
    }
};

OSTREL_QT_TEST(WindowChangeLinesTest)
#include "WindowChangeLinesTest.moc"
