// The pages as a keyboard user and a dark-theme user meet them: Tab follows
// the layout, links open from the keyboard, link colours stay readable,
// read-only and secret boxes look the part, and values stand in line.
#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QtTest>

#include "PageWorld.h"
#include "support/DarkPalette.h"
#include "support/QtTestRegistry.h"
#include "ui/ConnectPage.h"
#include "ui/HyperLink.h"
#include "ui/NetworkConfigPage.h"
#include "ui/ReadableColour.h"

using namespace ostrel;
using guitest::PageWorld;

namespace {

using guitest::NETWORK_PAGE;

// The sheet on the screen, active, with the page at `index` entered.
struct ShownSheet : PageWorld<SheetPage> {
    // Waits for the window to be active, not only exposed, because focus and key clicks go to the
    // active window. A sheet that never activates, or a page that cannot be entered, ends the
    // whole run through qFatal rather than failing one test. page is then pointed at the entered
    // page.
    explicit ShownSheet(int index) {
        sheet->show();
        sheet->activateWindow();
        if (!QTest::qWaitForWindowActive(sheet.get()) || !Show(index)) {
            qFatal("the sheet did not show page %d", index);
        }
        page = sheet->PageAt(index);
    }

    // The object names the focus visits, starting at `first`, one Tab at a
    // time, `count` widgets in all.
    QStringList TabWalk(const char* first, int count) {
        // Focus is set with TabFocusReason, as if reached by Tab. Each step records the focused
        // widget's object name, or (none), and sends Tab from that widget. No Tab follows the last
        // name, so count names take count - 1 key clicks: three names from configureFromFileButton
        // take two Tabs.
        QWidget* start = page->findChild<QWidget*>(first);
        start->setFocus(Qt::TabFocusReason);
        QStringList visited;
        for (int i = 0; i < count; ++i) {
            QWidget* focus = QApplication::focusWidget();
            visited << (focus != nullptr ? focus->objectName() : QString("(none)"));
            if (i + 1 < count) {
                QTest::keyClick(focus, Qt::Key_Tab);
            }
        }
        return visited;
    }

    // Left edge of the named widget, from the page's left edge.
    int Left(const QString& name) {
        auto* widget = page->findChild<QWidget*>(name);
        if (widget == nullptr) {
            qFatal("no widget %s", qPrintable(name));
        }
        // Mapping the origin to the page adds up the offsets of every layout and group box in
        // between, so widgets in different containers compare directly.
        return widget->mapTo(page, QPoint(0, 0)).x();
    }
};

// Whether the link, drawn as it is now, shows `colour` (its underline is
// drawn solid in the text's colour).
bool Shows(CMyHyperLink* link, const QColor& colour) {
    // Scans every pixel for an exact match of the opaque RGB value. The grab paints the link in
    // its present hover and visited state, so the colour it reports is checked against what it
    // draws.
    const QImage image = link->grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).rgb() == colour.rgb()) {
                return true;
            }
        }
    }
    return false;
}

// The desktop changes its theme; the windows hear of it from the event loop.
void UseTheme(const QPalette& palette) {
    // Processing events delivers the palette-change notices to the open widgets before the test
    // reads any colour.
    QApplication::setPalette(palette);
    QCoreApplication::processEvents();
}

double ContrastOnWindow(const CMyHyperLink* link) {
    // The current colour depends on hover, so this ratio is taken again in each state.
    return ContrastRatio(link->CurrentColour(), link->palette().color(QPalette::Window));
}

// Every link of `sheet` reads at 4.5:1 or better on its window colour, in
// every state it can take, and paints with the colour it reports.
void CheckLinkContrast(CZelkCfgSheet& sheet) {
    const auto links = sheet.findChildren<CMyHyperLink*>();
    // findChildren searches every page of the sheet; the lower bound keeps the loop from passing
    // on an empty or short list.
    QVERIFY(links.size() >= 6);
    for (CMyHyperLink* link : links) {
        const QByteArray name = link->objectName().toLatin1();
        QVERIFY2(ContrastOnWindow(link) >= READABLE_CONTRAST, name);
        // An enter event at (2, 2), inside the link, puts it into the hover state, and the
        // matching leave event takes it back out; contrast is checked on each side. An empty link
        // paints no text, so the paint check is skipped for it. The visited colour is checked by
        // value, without opening the link.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(link, &enter);
        QVERIFY2(link->Hovering(), name);
        QVERIFY2(ContrastOnWindow(link) >= READABLE_CONTRAST, name);
        QVERIFY2(link->text().isEmpty() || Shows(link, link->CurrentColour()), name);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(link, &leave);
        QVERIFY2(ContrastOnWindow(link) >= READABLE_CONTRAST, name);
        QCOMPARE(ContrastRatio(link->VisitedColour(), link->palette().color(QPalette::Window)) >=
                     READABLE_CONTRAST,
                 true);
    }
}

}  // namespace

class KeyboardThemeTest : public QObject {
    Q_OBJECT
  private slots:
    // Saves the desktop's palette once. cleanup restores it after every test function and data
    // row, so a dark theme set by one does not reach the next.
    void initTestCase() { desktopPalette_ = QApplication::palette(); }
    void cleanup() { UseTheme(desktopPalette_); }

    void tabFollowsTheLayout_data() {
        // Each row names the page and the order Tab must visit; the first name is where the walk
        // starts, and the list's length is how many widgets it covers.
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("Network Configuration") << NETWORK_PAGE
                                               << QStringList{"makeChangesCheck",
                                                              "useDhcpCheck",
                                                              "boardAddressEdit",
                                                              "subnetMaskEdit",
                                                              "defaultGatewayEdit",
                                                              "dnsServerEdit",
                                                              "macAddressEdit",
                                                              "webserverPortEdit",
                                                              "targetUrlEdit",
                                                              "targetPortEdit",
                                                              "goToButton",
                                                              "passwordEdit",
                                                              "encodePasswordButton",
                                                              "uniqueNameEdit",
                                                              "agentNameEdit",
                                                              "agentPasswordEdit",
                                                              "encodeAgentPasswordButton",
                                                              "proxyHostEdit",
                                                              "proxyPortEdit",
                                                              "proxyUserEdit",
                                                              "proxyPasswordEdit",
                                                              "firmwareVersionEdit",
                                                              "serialNumberEdit",
                                                              "autoUpdateCheck",
                                                              "disableWebConfigCheck",
                                                              "confirmAddressCheck",
                                                              "factoryDefaultsButton",
                                                              "restartDeviceButton",
                                                              "configureFromFileButton",
                                                              "connectionLink",
                                                              "onlineHelpLink"};
        // Read-only value boxes such as versionEdit and runTimeEdit are stops here too, as
        // serialNumberEdit must be on the network page.
        QTest::newRow("Test Configuration")
            << guitest::TEST_CONFIG_PAGE
            << QStringList{"rxWinSizeEdit",     "txWinSizeEdit",      "mtuEdit",
                           "negotiateMtuRadio", "netMonEnabledRadio", "simTestingDisabledRadio",
                           "fullDuplexRadio",   "dscpEdit",           "versionEdit",
                           "runTimeEdit",       "connectionLink"};
        QTest::newRow("Status") << guitest::STATUS_PAGE
                                << QStringList{"versionEdit",        "runTimeEdit",
                                               "testsCompletedEdit", "roundTripTimeEdit",
                                               "downloadSpeedEdit",  "downloadLineSpeedEdit",
                                               "uploadSpeedEdit",    "uploadLineSpeedEdit",
                                               "resultsLink",        "connectionLink",
                                               "updateNowButton"};
    }

    void tabFollowsTheLayout() {
        QFETCH(int, page);
        QFETCH(QStringList, order);
        ShownSheet w(page);
        if (page == NETWORK_PAGE) {
            // The address settings take the focus once they may be changed.
            w.page->findChild<QCheckBox*>("makeChangesCheck")->click();
        }
        // The temporary from toLatin1 lives until the end of this full expression, which covers
        // the whole walk.
        QCOMPARE(w.TabWalk(order.first().toLatin1().constData(), order.size()), order);
    }

    void linksOpenFromTheKeyboard() {
        ShownSheet w(NETWORK_PAGE);
        // Tab from the last button reaches the links; Enter and Space open
        // them and reach no button or page.
        const QStringList walk = w.TabWalk("configureFromFileButton", 3);
        QCOMPARE(walk,
                 (QStringList{"configureFromFileButton", "connectionLink", "onlineHelpLink"}));
        auto* help = w.page->findChild<CMyHyperLink*>("onlineHelpLink");
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(help));
        QTest::keyClick(help, Qt::Key_Return);
        auto* connection = w.page->findChild<CMyHyperLink*>("connectionLink");
        connection->setFocus(Qt::TabFocusReason);
        QTest::keyClick(connection, Qt::Key_Space);
        // Addresses are recorded in the order the links were opened: the help link by Return, then
        // the connection link by Space, which leads to the admin page at 192.168.1.50.
        QCOMPARE(w.world.prompter.OpenedAddresses(),
                 (std::vector<std::string>{CZelkConnectPage::QUICK_START_URL,
                                           "http://192.168.1.50:80/lumetra/admin"}));
        QVERIFY(help->Visited());
        QVERIFY(connection->Visited());
        // Opening a link leaves focus on it, shows no message and does not close the sheet.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(connection));
        QVERIFY(w.world.prompter.Messages().empty());
        QVERIFY(w.sheet->isVisible());

        // A link with nothing to show is not a stop on the way.
        connection->SetLinkText({});
        QCOMPARE(w.TabWalk("configureFromFileButton", 2),
                 (QStringList{"configureFromFileButton", "onlineHelpLink"}));
    }

    void linkColoursReadInADarkTheme() {
        UseTheme(guitest::DarkPalette());
        // The dark palette is set before the sheet exists, so the links start out in it.
        ShownSheet w(guitest::STATUS_PAGE);
        // The theme's own link blue is hardly readable on the dark grey.
        QVERIFY(ContrastRatio(QColor(0, 0, 255), QColor(53, 53, 53)) < 1.5);
        CheckLinkContrast(*w.sheet);
    }

    void linkColoursFollowAChangeOfTheme() {
        ShownSheet w(guitest::STATUS_PAGE);
        CheckLinkContrast(*w.sheet);
        auto* link = w.page->findChild<CMyHyperLink*>("resultsLink");
        const QColor light = link->CurrentColour();
        UseTheme(guitest::DarkPalette());
        // The new theme must change the reported colour, and the painted link must follow it. No
        // pixel may keep the light-theme colour, so a colour fixed at start-up fails here.
        QVERIFY(link->CurrentColour() != light);
        QVERIFY(Shows(link, link->CurrentColour()));
        QVERIFY(!Shows(link, light));
        CheckLinkContrast(*w.sheet);
    }

    void readOnlyBoxesLookReadOnly_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark after the start") << true;
    }

    void readOnlyBoxesLookReadOnly() {
        QFETCH(bool, dark);
        ShownSheet w(NETWORK_PAGE);
        // This row turns dark only after the sheet is shown, so the read-only look must follow a
        // theme change and not be set once.
        if (dark) {
            UseTheme(guitest::DarkPalette());
        }
        auto* serial = w.page->findChild<QLineEdit*>("serialNumberEdit");
        auto* url = w.page->findChild<QLineEdit*>("targetUrlEdit");
        QVERIFY(serial->isReadOnly());
        // Drawn on the window's colour; an editable box on the base colour.
        const QColor window = w.page->palette().color(QPalette::Window);
        const QColor base = w.page->palette().color(QPalette::Base);
        // Unless the two colours differ, the checks below could not tell a read-only box from an
        // editable one.
        QVERIFY(window != base);
        auto colourInside = [](QLineEdit* edit) {
            // Samples a point six pixels in from the right edge at half height, inside the frame
            // and away from text that starts at the left.
            return edit->grab().toImage().pixelColor(edit->width() - 6, edit->height() / 2).rgb();
        };
        QCOMPARE(colourInside(serial), window.rgb());
        QCOMPARE(colourInside(url), base.rgb());
        // Still reachable, so that its text can be selected and copied.
        QVERIFY(serial->focusPolicy() & Qt::TabFocus);
    }

    void passwordsAndDigestsAreMasked() {
        ShownSheet w(NETWORK_PAGE);
        // Every secret box of the Network Configuration page, the password and the agent and proxy
        // passwords, must echo as Password.
        for (const char* name : {"passwordEdit", "agentPasswordEdit", "proxyPasswordEdit"}) {
            QCOMPARE(w.page->findChild<QLineEdit*>(name)->echoMode(), QLineEdit::Password);
        }
    }

    void valuesStandInOneColumn_data() {
        // Each row lists widgets whose left edges must be equal; the Network Configuration page
        // has two columns, so it gets two rows.
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("column");
        QTest::newRow("Network Configuration, left")
            << NETWORK_PAGE
            << QStringList{"boardAddressEdit", "subnetMaskEdit", "defaultGatewayEdit",
                           "dnsServerEdit",    "macAddressEdit", "webserverPortEdit",
                           "targetUrlEdit",    "targetPortEdit", "passwordEdit"};
        QTest::newRow("Network Configuration, right")
            << NETWORK_PAGE
            << QStringList{"agentNameEdit",     "agentPasswordEdit",   "proxyUserEdit",
                           "proxyPasswordEdit", "firmwareVersionEdit", "serialNumberEdit"};
        QTest::newRow("Test Configuration")
            << guitest::TEST_CONFIG_PAGE
            << QStringList{"rxWinSizeEdit",     "txWinSizeEdit",      "mtuEdit",
                           "negotiateMtuRadio", "netMonEnabledRadio", "dscpEdit",
                           "versionEdit",       "runTimeEdit"};
        QTest::newRow("Status") << guitest::STATUS_PAGE
                                << QStringList{"versionEdit",        "runTimeEdit",
                                               "testsCompletedEdit", "roundTripTimeEdit",
                                               "downloadSpeedEdit",  "downloadLineSpeedEdit",
                                               "uploadSpeedEdit",    "uploadLineSpeedEdit"};
    }

    void valuesStandInOneColumn() {
        QFETCH(int, page);
        QFETCH(QStringList, column);
        ShownSheet w(page);
        // The first widget's left edge is the reference. A mismatch message names the widget,
        // where it stands and where it should stand.
        const int left = w.Left(column.first());
        for (const QString& name : column) {
            QVERIFY2(w.Left(name) == left,
                     qPrintable(QString("%1 at %2, not %3").arg(name).arg(w.Left(name)).arg(left)));
        }
    }

  private:
    // The palette read before any test changed it, which cleanup restores.
    QPalette desktopPalette_;
};

OSTREL_QT_TEST(KeyboardThemeTest)
#include "KeyboardThemeTest.moc"
