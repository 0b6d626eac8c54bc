/*
 * Drives the Status page through a PageWorld harness that wraps a simulated appliance, clock,
 * network and prompter, and checks both what the page shows and which commands reach the
 * appliance. Each test builds its own world, optionally seeding the appliance's status and
 * configuration record through the settings callback, then activates the page with Show and reads
 * the boxes, links, timer and recorded messages. Request counts on the appliance model prove order
 * and number: activation reads status once and configuration twice, and a refresh adds one status
 * read. Failure cases silence a command or pick an unknown address, then check that the sheet
 * falls back to the Connect page.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QtTest>

#include "PageWorld.h"
#include "link/Frame.h"
#include "link/StatusTexts.h"
#include "support/QtTestRegistry.h"
#include "support/StatusResults.h"
#include "ui/HyperLink.h"
#include "ui/StatusPage.h"

using ostrel::APPLICATION_TITLE;
using ostrel::CMD_GET_CONFIG;
using ostrel::CMD_GET_STATUS;
using ostrel::CMD_LOGIN;
using ostrel::CZelkStatusPage;
using ostrel::DeviceStatusRecord;
using ostrel::MessageButtons;
using ostrel::StatusTexts;
using ostrel::guitest::CONNECT_PAGE;
using ostrel::guitest::PageWorld;
using ostrel::guitest::STATUS_PAGE;

namespace {

// Adds lookups for the Status page's own widgets to the harness; the inherited constructor lets
// tests pass the same settings callback as any PageWorld.
struct StatusPageWorld : PageWorld<CZelkStatusPage> {
    using PageWorld::PageWorld;

    // The eight boxes, top to bottom.
    StatusTexts Shown() {
        // Reads each box by object name; the braced list below must keep the field order of
        // StatusTexts, because the tests write their expected values in that same order.
        auto text = [this](const char* name) { return Edit(name)->text().toStdString(); };
        return {text("versionEdit"),        text("runTimeEdit"),
                text("testsCompletedEdit"), text("roundTripTimeEdit"),
                text("downloadSpeedEdit"),  text("downloadLineSpeedEdit"),
                text("uploadSpeedEdit"),    text("uploadLineSpeedEdit")};
    }
    ostrel::CMyHyperLink* ResultsLink() { return Find<ostrel::CMyHyperLink>("resultsLink"); }
    ostrel::CConnToLink* ConnectionLink() { return Find<ostrel::CConnToLink>("connectionLink"); }
    // The page owns the timer; tests read its state and interval, and one shortens it to fire a
    // real tick.
    QTimer* Timer() { return page->RefreshTimer(); }
};

using ostrel::testsupport::StatusResults;

}  // namespace

class StatusPageTest : public QObject {
    Q_OBJECT
  private slots:
    void activationShowsTheStatus() {
        StatusPageWorld w([](auto& settings) {
            // Worked numbers from the expected texts: 1499 shows as 1Kbps and 2000000 as 2000Kbps,
            // so the two measured speeds are divided by 1000 and truncated, while the line speeds
            // 1500 and 768 are shown as given.
            settings.status = StatusResults(12, 35, 1499, 1500, 2000000, 768);
            settings.record.WebserverPort = 8080;
        });
        // 90061 seconds is 1 day, 1 hour, 1 minute and 1 second; the run time text drops the
        // seconds and keeps plural units, giving "1 days, 1 hours, 1 mins".
        w.world.clock.Sleep(90061 * 1000);
        QVERIFY(w.Show(STATUS_PAGE));
        QCOMPARE(w.Shown(), (StatusTexts{"5.2.0.17", "1 days, 1 hours, 1 mins", "12", "35ms",
                                         "1Kbps", "1500Kbps", "2000Kbps", "768Kbps"}));
        QVERIFY(w.Edit("testsCompletedEdit")->isReadOnly());
        // The connection link takes its port from WebserverPort, joined to the harness's default
        // appliance address.
        QCOMPARE(w.ConnectionLink()->LinkText(), QString("Connected to 192.168.1.50:8080"));
        QCOMPARE(w.ConnectionLink()->Url(), QString("http://192.168.1.50:8080/lumetra/admin"));
        QCOMPARE(w.ResultsLink()->LinkText(), QString("See full results on the server"));
        QVERIFY(w.Texts().empty());
        // Depth zero shows that every wait cursor pushed during activation was popped again.
        QCOMPARE(w.world.prompter.WaitCursorDepth(), 0);
        QCOMPARE(w.sheet->ActivationBlocked(), false);
        // Status, then the configuration (twice: the refresh reads it, then
        // activation reads it again for the results link).
        QCOMPARE(w.appliance->Model().RequestCount(CMD_GET_STATUS), 1);
        QCOMPARE(w.appliance->Model().RequestCount(CMD_GET_CONFIG), 2);
        // The appliance is only read.
        QCOMPARE(w.appliance->Model().RequestCount(ostrel::CMD_SET_CONFIG), 0);
    }

    // Each row sets the results server's name, address and port and the URL the link must carry:
    // the name is used first, the address when the name is blank, and a name that is not a web
    // address gives no URL.
    void resultsLink_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("url");
        // The name is lowercased and cut at the first slash: Results7/anything becomes results7.
        QTest::newRow("server name") << "Results7/anything" << 0u << 8080 << "http://results7:8080";
        QTest::newRow("blank name, address") << "   " << 0x0A010203u << 0 << "http://10.1.2.3:80";
        QTest::newRow("no server at all") << "" << 0u << 80 << "http://0.0.0.0:80";
        // A name that would not form an http address gives an empty URL, and the tip is then
        // disabled below.
        QTest::newRow("not a web address") << "javascript:alert(1)//http://x" << 0u << 80 << "";
        // Markup passes into the URL untouched; only the tip escapes it, as the plain-text check
        // shows.
        QTest::newRow("markup") << "<b>x<b>" << 0u << 80 << "http://<b>x<b>:80";
    }
    void resultsLink() {
        QFETCH(QString, name);
        QFETCH(uint, address);
        QFETCH(int, port);
        QFETCH(QString, url);
        StatusPageWorld w([&](auto& settings) {
            settings.record.TargetDNSName = name.toStdString();
            settings.record.TargetIP = address;
            settings.record.TargetPort = static_cast<uint16_t>(port);
        });
        QVERIFY(w.Show(STATUS_PAGE));
        QCOMPARE(w.ResultsLink()->Url(), url);
        // The tip shows the address as it stands, markup or not.
        QCOMPARE(QTextDocumentFragment::fromHtml(w.ResultsLink()->toolTip()).toPlainText(), url);
        // The tip is enabled exactly when there is a URL to show.
        QCOMPARE(w.ResultsLink()->TipEnabled(), !url.isEmpty());
    }

    void refreshesEveryMinuteWhileShown() {
        StatusPageWorld w;
        QVERIFY(w.Show(STATUS_PAGE));
        QVERIFY(w.Timer()->isActive());
        // 60000 ms is the one-minute period; REFRESH_PERIOD_MS puts it back further down.
        QCOMPARE(w.Timer()->interval(), 60000);
        QCOMPARE(w.Shown().TestsCompleted, std::string("0"));

        // Expected texts: 3000 becomes 3Kbps and 1000 becomes 1Kbps by the same divide by 1000;
        // with no time slept on the clock the run time box is empty.
        w.appliance->Model().SetStatus(StatusResults(5, 20, 3000, 100000, 1000, 512));
        w.page->OnRefreshTimer();
        QCOMPARE(w.Shown(), (StatusTexts{"5.2.0.17", "", "5", "20ms", "3Kbps", "100000Kbps",
                                         "1Kbps", "512Kbps"}));
        // One read at activation plus this refresh.
        QCOMPARE(w.appliance->Model().RequestCount(CMD_GET_STATUS), 2);

        // The timer's own tick reaches the same refresh.
        w.Timer()->setInterval(0);
        // A zero interval makes the running timer fire on the next event pass; at least one more
        // read shows the tick reaches the refresh.
        QCoreApplication::processEvents();
        QVERIFY(w.appliance->Model().RequestCount(CMD_GET_STATUS) >= 3);
        // Restores the period so no further ticks fire during the rest of the test.
        w.Timer()->setInterval(CZelkStatusPage::REFRESH_PERIOD_MS);

        w.appliance->Model().SetStatus(StatusResults(6, 21, 0, 0, 0, 0));
        // Update Now refreshes at once and, on success, shows no message.
        QTest::mouseClick(w.Find<QPushButton>("updateNowButton"), Qt::LeftButton);
        QCOMPARE(w.Shown().TestsCompleted, std::string("6"));
        QVERIFY(w.Texts().empty());
    }

    void aTickDuringARefreshIsSkipped() {
        StatusPageWorld w;
        QVERIFY(w.Show(STATUS_PAGE));
        // A tick delivered while the refresh waits for the appliance's answer.
        ostrel::NetworkConditions slow;
        // With latency, the second status request waits on the network long enough for the watch
        // below to run while RefreshStatus is still waiting.
        slow.latencyMs = 10;
        w.world.network.SetConditions(slow);
        bool ticked = false;
        // Fires when the appliance receives its second status request, the first after activation,
        // and delivers a timer tick from inside that wait.
        w.WhenReceived(CMD_GET_STATUS, 2, [&] {
            ticked = true;
            w.page->OnRefreshTimer();
        });
        QVERIFY(w.page->RefreshStatus());
        QVERIFY(ticked);
        // Still two: the nested tick sent nothing, and the outer refresh's read was the only new
        // one.
        QCOMPARE(w.appliance->Model().RequestCount(CMD_GET_STATUS), 2);
    }

    void leavingStopsTheRefreshAndReturningLogsInAgain() {
        StatusPageWorld w;
        QVERIFY(w.Show(STATUS_PAGE));
        // Moving to the Connect page stops the timer, so no status reads go out while the page is
        // hidden.
        QVERIFY(w.Show(CONNECT_PAGE));
        QVERIFY(!w.Timer()->isActive());
        const int logins = w.appliance->Model().RequestCount(CMD_LOGIN);
        QVERIFY(w.Show(STATUS_PAGE));
        QVERIFY(w.Timer()->isActive());
        // Returning activates the page again through exactly one fresh login.
        QCOMPARE(w.appliance->Model().RequestCount(CMD_LOGIN), logins + 1);
    }

    // A silent appliance leaves the last values on the page, with the time
    // they were read; the minute refresh says nothing, "Update Now" says so.
    void aFailedRefreshKeepsTheLastValues() {
        StatusPageWorld w(
            [](auto& settings) { settings.status = StatusResults(9, 10, 0, 0, 0, 0); });
        QVERIFY(w.Show(STATUS_PAGE));
        const StatusTexts before = w.Shown();
        QCOMPARE(before.TestsCompleted, std::string("9"));
        // The label reads "Last updated hh:mm:ss"; its time part is reused below to build the
        // expected message.
        auto* lastUpdated = w.Find<QLabel>("lastUpdatedText");
        const QString updatedLine = lastUpdated->text();
        QVERIFY2(
            QRegularExpression("^Last updated \\d\\d:\\d\\d:\\d\\d$").match(updatedLine).hasMatch(),
            qPrintable(updatedLine));
        const QString connection = w.ConnectionLink()->LinkText();
        QCOMPARE(connection, QString("Connected to 192.168.1.50:80"));

        w.Silence(CMD_GET_STATUS);
        // A failure on the timer's refresh stays silent.
        w.page->OnRefreshTimer();
        QVERIFY(w.Texts().empty());
        QTest::mouseClick(w.Find<QPushButton>("updateNowButton"), Qt::LeftButton);
        // Strips the "Last updated " prefix, leaving the time of the last good read.
        const std::string when = updatedLine.mid(QString("Last updated ").size()).toStdString();
        QCOMPARE(w.Texts(), std::vector<std::string>{
                                "No answer from the device at 192.168.1.50.\n\nThe values shown "
                                "are those of the last update, at " +
                                when + "."});

        QCOMPARE(w.Shown(), before);
        QCOMPARE(lastUpdated->text(), updatedLine);
        QCOMPARE(w.ConnectionLink()->LinkText(), connection);
        // A failed refresh keeps the timer running and the page current; only a failed activation
        // falls back to Connect.
        QVERIFY(w.Timer()->isActive());
        QCOMPARE(w.sheet->ActivationBlocked(), false);
        QCOMPARE(w.sheet->Pages()->currentIndex(), STATUS_PAGE);
    }

    void unreadableStatusBlocksActivation() {
        StatusPageWorld w;
        // Activation reads status first; with that read silenced Show fails and one OK message is
        // shown.
        w.Silence(CMD_GET_STATUS);
        QVERIFY(!w.Show(STATUS_PAGE));
        const auto shown = w.world.prompter.Messages();
        QCOMPARE(shown.size(), size_t{1});
        QCOMPARE(shown[0].text, std::string("Failed to retrieve status from device. Please "
                                            "reconnect and try again."));
        QCOMPARE(shown[0].caption, std::string(APPLICATION_TITLE));
        QCOMPARE(shown[0].buttons, MessageButtons::Ok);
        // The sheet falls back to the Connect page and leaves activation unblocked so the operator
        // can try again.
        QCOMPARE(w.sheet->Pages()->currentIndex(), CONNECT_PAGE);
        QCOMPARE(w.sheet->ActivationBlocked(), false);
        QVERIFY(!w.Timer()->isActive());
        QCOMPARE(w.world.prompter.WaitCursorDepth(), 0);

        // Tried again from the Connect page: a new login, refused again.
        const int logins = w.appliance->Model().RequestCount(CMD_LOGIN);
        QVERIFY(!w.Show(STATUS_PAGE));
        // Each retry from Connect logs in again before the page reads status.
        QVERIFY(w.appliance->Model().RequestCount(CMD_LOGIN) > logins);
    }

    void unreadableConfigurationBlocksActivation() {
        StatusPageWorld w;
        // The refresh reads the configuration; the read after it goes
        // unanswered. The latency leaves the watch time to act in between.
        ostrel::NetworkConditions slow;
        slow.latencyMs = 10;
        w.world.network.SetConditions(slow);
        w.WhenReceived(CMD_GET_CONFIG, 1, [&w] { w.Silence(CMD_GET_CONFIG); });
        QVERIFY(!w.Show(STATUS_PAGE));
        // The configuration failure has its own message, distinct from the status one.
        QCOMPARE(w.Texts(),
                 std::vector<std::string>{"Failed to retrieve configuration from device. Please "
                                          "reconnect and try again."});
        QCOMPARE(w.sheet->ActivationBlocked(), false);
        QVERIFY(!w.Timer()->isActive());
        QCOMPARE(w.sheet->Pages()->currentIndex(), CONNECT_PAGE);
    }

    void unreachableApplianceIsRefusedWithoutThisPagesMessage() {
        StatusPageWorld w;
        // Points the sheet at an address with no simulated appliance, so activation fails before
        // this page reads anything.
        w.SelectAppliance("192.168.1.77");
        QVERIFY(!w.Show(STATUS_PAGE));
        QCOMPARE(w.sheet->Pages()->currentIndex(), CONNECT_PAGE);
        QCOMPARE(w.sheet->ActivationBlocked(), false);
        for (const auto& text : w.Texts()) {
            // rfind at position 0 tests only for the prefix: no message may start with this page's
            // "Failed to retrieve" wording.
            QVERIFY(text.rfind("Failed to retrieve", 0) != 0);
        }
        QVERIFY(!w.Timer()->isActive());
    }
};

OSTREL_QT_TEST(StatusPageTest)
#include "StatusPageTest.moc"
