// The firmware page's "History…": the connected appliance's lines of the
// history, and only those, in a read-only table.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "FirmwareGuiFixture.h"
#include "app/ChangeHistory.h"
#include "link/ZelkManager.h"
#include "support/GuiFixture.h"
#include "support/QtTestRegistry.h"
#include "ui/FirmwarePage.h"
#include "ui/HistoryDialog.h"

using namespace ostrel;
using namespace ostrel::guitest;

namespace {

// The standard appliance at APPLIANCE_ADDRESS.
constexpr const char* APPLIANCE_MAC = "00-1B-7A-A8-01-32";

// Holds one appliance at APPLIANCE_ADDRESS, a sheet built over it and that sheet's firmware page.
// Nothing is connected here, so a test that needs the button enabled calls Connect and then
// OnSetActive itself.
struct HistoryPageWorld {
    GuiWorld world;
    std::unique_ptr<CZelkCfgSheet> sheet;
    CFirmwarePage* page = nullptr;

    HistoryPageWorld() {
        world.AddAppliance(APPLIANCE_ADDRESS);
        sheet = world.MakeSheet();
        page = sheet->FindPage<CFirmwarePage>();
    }
    QPushButton* Button() const { return page->findChild<QPushButton*>("historyButton"); }
    // Appends one line to the history file at world.HistoryPath(). Operator and outcome are fixed,
    // so lines differ only in command, address, MAC and reason. A failed Append fails the calling
    // test with the returned error text.
    void Record(const std::string& command, const std::string& appliance, const std::string& mac,
                const std::string& reason) {
        app::HistoryEntry entry = app::NewHistoryEntry(command, appliance);
        entry.Operator = "ann";
        entry.Mac = mac;
        entry.Outcome = "complete";
        entry.Reason = reason;
        std::string error;
        QVERIFY2(app::ChangeHistory(world.HistoryPath()).Append(entry, error), error.c_str());
    }
};

// What the history dialog shows, taken once it is open; then it is closed.
struct Shown {
    bool opened = false;
    QString title;
    bool tableVisible = false;
    QStringList headings;
    std::vector<QStringList> rows;
    QString emptyText;
    bool emptyVisible = false;
};

// The zero-delay timer fires on the first pass of the event loop that runs inside click() while
// the dialog is open. It finds the visible CHistoryDialog among the top-level widgets and copies
// what it shows into shown. If no dialog is visible at that moment, opened stays false.
Shown ClickHistory(QPushButton* button) {
    Shown shown;
    QTimer::singleShot(0, [&shown] {
        for (auto* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<CHistoryDialog*>(widget);
            if (dialog == nullptr || !dialog->isVisible()) {
                continue;
            }
            shown.opened = true;
            shown.title = dialog->windowTitle();
            auto* table = dialog->findChild<QTableWidget*>("historyTable");
            shown.tableVisible = table->isVisible();
            for (int column = 0; column < table->columnCount(); ++column) {
                shown.headings << table->horizontalHeaderItem(column)->text();
            }
            for (int row = 0; row < table->rowCount(); ++row) {
                QStringList cells;
                for (int column = 0; column < table->columnCount(); ++column) {
                    cells << table->item(row, column)->text();
                    // An editable cell adds a marker after its text, so the row comparisons fail
                    // unless every cell is read-only.
                    if (table->item(row, column)->flags() & Qt::ItemIsEditable) {
                        cells << "<editable>";
                    }
                }
                shown.rows.push_back(cells);
            }
            auto* empty = dialog->findChild<QLabel*>("historyEmptyText");
            shown.emptyText = empty->text();
            shown.emptyVisible = empty->isVisible();
            // Rejecting closes the dialog and ends its loop, which lets button->click(), and so
            // ClickHistory, return.
            dialog->reject();
        }
    });
    button->click();
    return shown;
}

}  // namespace

class HistoryButtonTest : public QObject {
    Q_OBJECT
  private slots:
    void listsTheConnectedAppliancesLinesOnly() {
        HistoryPageWorld w;
        w.Record("upgrade", APPLIANCE_ADDRESS, APPLIANCE_MAC, "version V5.2.0.20 confirmed");
        w.Record("restart", "192.168.1.51", "00-1B-7A-A8-01-33", "the appliance answers again");
        w.Record("config set", "192.168.1.60", "00:1b:7a:a8:01:32", "changed UniqueName");
        w.Record("restart", APPLIANCE_ADDRESS, "00-1B-7A-00-00-99", "another one, here before");
        // Connecting and then entering the page is what enables the button here.
        QVERIFY(w.sheet->Manager().Connect(APPLIANCE_ADDRESS, "20010", "", 2000));
        QVERIFY(w.page->OnSetActive());
        QCOMPARE(w.Button()->text(), QString::fromUtf8("History\u2026"));
        QVERIFY(w.Button()->isEnabled());

        const Shown shown = ClickHistory(w.Button());
        QVERIFY(shown.opened);
        QCOMPARE(shown.title, QString("History of 192.168.1.50"));
        QCOMPARE(shown.headings, (QStringList{"Time", "Operator", "Command", "File", "Versions",
                                              "Outcome", "Reason"}));
        QVERIFY(shown.tableVisible);
        QVERIFY(!shown.emptyVisible);
        QCOMPARE(shown.rows.size(), size_t{2});
        // mid(1) drops the Time cell, whose value the test does not fix; Record sets neither File
        // nor Versions.
        QCOMPARE(shown.rows[0].mid(1), (QStringList{"ann", "upgrade", "", "", "complete",
                                                    "version V5.2.0.20 confirmed"}));
        QCOMPARE(shown.rows[1].mid(1),
                 (QStringList{"ann", "config set", "", "", "complete", "changed UniqueName"}));
    }

    // The only recorded line carries another appliance's MAC, so the dialog still opens but hides
    // the table and shows its empty-state text.
    void withoutLinesTheDialogSaysSo() {
        HistoryPageWorld w;
        w.Record("restart", "192.168.1.51", "00-1B-7A-A8-01-33", "the appliance answers again");
        QVERIFY(w.sheet->Manager().Connect(APPLIANCE_ADDRESS, "20010", "", 2000));
        QVERIFY(w.page->OnSetActive());
        const Shown shown = ClickHistory(w.Button());
        QVERIFY(shown.opened);
        QVERIFY(!shown.tableVisible);
        QVERIFY(shown.emptyVisible);
        QCOMPARE(shown.emptyText, QString(CHistoryDialog::EMPTY_TEXT));
    }

    void isDisabledUntilConnected() {
        HistoryPageWorld w;
        // Without a Connect call the button starts disabled.
        QVERIFY(!w.Button()->isEnabled());
    }
};

OSTREL_QT_TEST(HistoryButtonTest)
#include "HistoryButtonTest.moc"
