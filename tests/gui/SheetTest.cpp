/*
 * Checks the sheet as it is built: its title, its five tabs in order with Connect first, its
 * button box and Return leaving it open, Apply following a page's changes, and the hyperlink. Most
 * slots make a fresh GuiWorld and sheet. The Apply check uses a PageWorld on the test
 * configuration page and reads the result back from its appliance. The link check drives the link
 * alone against the world's prompter, which records each address opened.
 */
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "PageWorld.h"
#include "support/GuiFixture.h"
#include "support/QtTestRegistry.h"
#include "ui/HyperLink.h"
#include "ui/TestConfigPage.h"

using ostrel::guitest::GuiWorld;
using ostrel::guitest::PageWorld;
using ostrel::guitest::TEST_CONFIG_PAGE;

class SheetTest : public QObject {
    Q_OBJECT
  private slots:
    void titlePagesInOrderAndTheConnectPageFirst() {
        GuiWorld world;
        auto sheet = world.MakeSheet();
        QCOMPARE(sheet->windowTitle(), QString("Ostrel Series Configuration Utility"));
        auto* pages = sheet->findChild<QTabWidget*>("sheetPages");
        QVERIFY(pages != nullptr);
        const QStringList expected = {"Connect To Ostrel Device", "Network Configuration",
                                      "Test Configuration", "Upgrade Tavrolin", "Status"};
        QCOMPARE(pages->count(), expected.size());
        for (int i = 0; i < pages->count(); ++i) {
            QCOMPARE(pages->tabText(i), expected[i]);
        }
        QCOMPARE(pages->currentIndex(), 0);
        QCOMPARE(pages->currentWidget()->objectName(), QString("connectPage"));
    }

    void okCancelApplyAndEnterNeverCloses() {
        GuiWorld world;
        auto sheet = world.MakeSheet();
        auto* buttons = sheet->findChild<QDialogButtonBox*>("sheetButtons");
        QVERIFY(buttons != nullptr);
        QVERIFY(buttons->button(QDialogButtonBox::Ok) != nullptr);
        QVERIFY(buttons->button(QDialogButtonBox::Cancel) != nullptr);
        // No page holds changes yet, so Apply starts disabled.
        QVERIFY(!buttons->button(QDialogButtonBox::Apply)->isEnabled());
        sheet->show();
        // Return goes to the shown sheet itself; the sheet must stay visible, so Enter neither
        // acts as OK nor closes the window.
        QTest::keyClick(sheet.get(), Qt::Key_Return);
        QVERIFY(sheet->isVisible());
    }

    // Apply is enabled while a page holds changes, and applying them
    // disables it again.
    void applyFollowsThePagesChanges() {
        PageWorld<ostrel::CTestCfgPage> w;
        QAbstractButton* apply =
            w.sheet->findChild<QDialogButtonBox*>("sheetButtons")->button(QDialogButtonBox::Apply);
        QVERIFY(w.Show(TEST_CONFIG_PAGE));
        QVERIFY(!apply->isEnabled());
        QLineEdit* edit = w.Edit("rxWinSizeEdit");
        // Select all, then Delete, clears the old value, so the field ends as exactly 9000 rather
        // than the old text with 9000 added.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, "9000");
        QVERIFY(apply->isEnabled());
        apply->click();
        // Apply writes to the appliance: its stored record now holds 9000 as TcpRxWinSize.
        QCOMPARE(w.appliance->Model().Record().TcpRxWinSize, uint16_t{9000});
        QVERIFY(!apply->isEnabled());
        QVERIFY(w.Texts().empty());
    }

    void hyperlinkColoursAndOnlyWebAddresses() {
        GuiWorld world;
        ostrel::CConnToLink link(world.prompter);
        link.SetAddress("192.168.1.50:80");
        QCOMPARE(link.LinkText(), QString("Connected to 192.168.1.50:80"));
        QCOMPARE(link.Url(), QString("http://192.168.1.50:80/lumetra/admin"));
        QCOMPARE(link.toolTip(), link.Url());
        QCOMPARE(link.CurrentColour(), link.NormalColour());
        link.resize(200, 20);
        link.show();
        // A click at (5, 5), inside the 200 by 20 link, opens the URL through the prompter and
        // marks the link as visited.
        QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(world.prompter.OpenedAddresses(),
                 std::vector<std::string>{"http://192.168.1.50:80/lumetra/admin"});
        QVERIFY(link.Visited());
        QCOMPARE(link.CurrentColour(), link.VisitedColour());
        // An empty address empties the text, and a later click opens nothing, so the prompter's
        // list keeps its one entry.
        link.SetAddress("");
        QCOMPARE(link.LinkText(), QString());
        QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(world.prompter.OpenedAddresses().size(), size_t{1});
    }
};

OSTREL_QT_TEST(SheetTest)
#include "SheetTest.moc"
