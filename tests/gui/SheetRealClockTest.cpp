// The sheet on the desktop's own clock (QtClock) and real UDP on the
// loopback, against a simulated appliance that restarts in a second and a
// half: its waits run the window's timers and drop the operator's input.
// The checks look at what happened, never at how long it took.

#include <QComboBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>

#include "PageWorld.h"
#include "link/Frame.h"
#include "link/NetSocket.h"
#include "platform/ScriptedPrompter.h"
#include "sim/ApplianceSettings.h"
#include "support/QtTestRegistry.h"
#include "support/ServedAppliances.h"
#include "support/TapTransport.h"
#include "ui/OperatorSettings.h"
#include "ui/QtClock.h"
#include "ui/SheetPage.h"
#include "ui/StatusPage.h"
#include "ui/ZelkCfgSheet.h"

using namespace ostrel;

namespace {

constexpr const char* LOOPBACK = "127.0.0.1";
using guitest::NETWORK_PAGE;
using guitest::STATUS_PAGE;

// One appliance served on its own thread; stopped before its counts are read.
class ServedAppliance {
  public:
    ServedAppliance() {
        auto settings = sim::StandardSettings(LOOPBACK);
        settings.restartMs = 1500;
        served_.Add(LOOPBACK, settings);
        served_.Start();
    }
    QString Port() const { return QString::number(served_.Port(0)); }
    // Stops serving and returns how often `command` was received.
    int Received(uint16_t command) { return served_.Stopped(0).RequestCount(command); }

  private:
    testsupport::ServedAppliances served_;
};

// Real UDP sockets that note the command of every request they send.
class NotingSockets : public TransportFactory {
  public:
    std::vector<uint16_t> sent;

    std::unique_ptr<DatagramTransport> CreateDatagramSocket() override {
        return std::make_unique<Noting>(real_.CreateDatagramSocket(), sent);
    }

  private:
    class Noting : public DatagramTransport {
      public:
        Noting(std::unique_ptr<DatagramTransport> real, std::vector<uint16_t>& sent)
            : real_(std::move(real)), sent_(sent) {}
        int SetNonBlocking(int on) override { return real_->SetNonBlocking(on); }
        void SendTo(const uint8_t* data, int length, const std::string& host,
                    uint16_t port) override {
            sent_.push_back(testsupport::CommandOf(data, length));
            real_->SendTo(data, length, host, port);
        }
        int ReceiveFrom(uint8_t* buffer, int capacity, std::string& sourceAddress,
                        uint16_t& sourcePort) override {
            return real_->ReceiveFrom(buffer, capacity, sourceAddress, sourcePort);
        }
        bool WaitReadable(uint32_t timeoutMs) override { return real_->WaitReadable(timeoutMs); }
        void Close() override { real_->Close(); }

      private:
        std::unique_ptr<DatagramTransport> real_;
        std::vector<uint16_t>& sent_;
    };
    SocketTransportFactory real_;
};

// What the window remembers goes to a folder of the test's own.
struct OwnSettingsFolder {
    QTemporaryDir folder;
    OwnSettingsFolder() { ostrel::UseSettingsFolder(folder.path()); }
};

struct RealSheet {
    OwnSettingsFolder settingsFolder;
    ServedAppliance appliance;
    QtClock clock;
    NotingSockets sockets;
    ScriptedPrompter prompter;
    CZelkCfgSheet sheet{sockets, clock, prompter};

    RealSheet() {
        sheet.show();
        if (!QTest::qWaitForWindowExposed(&sheet)) {
            qFatal("sheet not shown");
        }
        SheetPage* connect = sheet.PageAt(0);
        connect->findChild<QComboBox*>("boardAddressCombo")->setCurrentText(LOOPBACK);
        connect->findChild<QLineEdit*>("managementPortEdit")->setText(appliance.Port());
    }
    int ClickTab(int index) {
        QTabBar* bar = sheet.Pages()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        return sheet.Pages()->currentIndex();
    }
    template <typename T>
    T* OnPage(int page, const char* name) {
        return sheet.PageAt(page)->findChild<T*>(name);
    }
};

}  // namespace

class SheetRealClockTest : public QObject {
    Q_OBJECT
  private slots:
    // Changes left unapplied on the network page, the Status page shown, and
    // OK: the network page applies and waits for the restart while the
    // Status page's refresh keeps ticking. The ticks leave the link alone
    // and the appliance is found again.
    void aStatusTickDuringAReconnectLeavesTheLinkAlone() {
        RealSheet s;
        QCOMPARE(s.ClickTab(NETWORK_PAGE), NETWORK_PAGE);
        QTest::keyClicks(s.OnPage<QLineEdit>(NETWORK_PAGE, "uniqueNameEdit"), "x");
        s.prompter.QueueAnswer(MessageAnswer::No);
        QCOMPARE(s.ClickTab(STATUS_PAGE), STATUS_PAGE);
        QCOMPARE(s.OnPage<QLineEdit>(STATUS_PAGE, "versionEdit")->text(), QString("5.2.0.17"));
        auto* refresh = s.sheet.FindPage<CZelkStatusPage>()->RefreshTimer();
        refresh->setInterval(20);  // so that it ticks during the wait
        QSignalSpy ticks(refresh, &QTimer::timeout);

        const size_t before = s.sockets.sent.size();
        s.sheet.findChild<QDialogButtonBox*>("sheetButtons")->button(QDialogButtonBox::Ok)->click();
        const std::vector<uint16_t> during(s.sockets.sent.begin() + static_cast<long>(before),
                                           s.sockets.sent.end());

        QCOMPARE(s.OnPage<QLabel>(NETWORK_PAGE, "statusLine")->text(),
                 QString("Changes have been applied"));
        QCOMPARE(s.prompter.MessageTexts(),
                 std::vector<std::string>{"Apply changes before leaving?"});
        // The page ticked during the wait, and the link sent no status
        // request until the operation was over.
        QVERIFY(ticks.count() > 0);
        QCOMPARE(std::count(during.begin(), during.end(), CMD_SET_CONFIG), 1L);
        QCOMPARE(std::count(during.begin(), during.end(), CMD_GET_STATUS), 0L);
        QCOMPARE(s.appliance.Received(CMD_GET_STATUS), 1);  // the page's own load
    }

    // Clicks and typing during a restart wait go nowhere, then or later.
    void inputDuringAWaitIsDropped() {
        RealSheet s;
        QCOMPARE(s.ClickTab(NETWORK_PAGE), NETWORK_PAGE);
        auto* uniqueName = s.OnPage<QLineEdit>(NETWORK_PAGE, "uniqueNameEdit");
        const QString before = uniqueName->text();
        QTabBar* bar = s.sheet.Pages()->tabBar();
        bool delivered = false;
        QTimer::singleShot(300, [&] {
            const QPointF at(bar->tabRect(STATUS_PAGE).center());
            for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                QCoreApplication::postEvent(
                    bar, new QMouseEvent(
                             type, at, bar->mapToGlobal(at), Qt::LeftButton,
                             type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                             Qt::NoModifier));
            }
            for (auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QCoreApplication::postEvent(uniqueName,
                                            new QKeyEvent(type, Qt::Key_Z, Qt::NoModifier, "z"));
            }
            delivered = true;
        });
        s.OnPage<QPushButton>(NETWORK_PAGE, "restartDeviceButton")->click();
        QVERIFY(delivered);
        QTest::qWait(50);

        QCOMPARE(s.OnPage<QLabel>(NETWORK_PAGE, "statusLine")->text(),
                 QString("Device has restarted"));
        QCOMPARE(uniqueName->text(), before);
        QCOMPARE(s.sheet.Pages()->currentIndex(), NETWORK_PAGE);
        QVERIFY(s.prompter.Messages().empty());
    }
};

OSTREL_QT_TEST(SheetRealClockTest)
#include "SheetRealClockTest.moc"
