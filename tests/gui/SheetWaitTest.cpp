// Device waits as the operator sees them, on virtual time: the progress
// window, input made during a wait, Cancel, the defaults of the questions
// that destroy something, and closing the sheet with changes not applied.

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>

#include "PageWorld.h"
#include "link/Frame.h"
#include "support/QtTestRegistry.h"
#include "ui/LinkWaits.h"
#include "ui/NetworkConfigPage.h"
#include "ui/WaitProgress.h"

using namespace ostrel;
using guitest::PAGE_TEST_APPLIANCE;

namespace {

using guitest::NETWORK_PAGE;
constexpr uint32_t SLOW_RESTART_MS = 20000;

// The sheet shown on its Network Configuration page, logged in to an
// appliance that takes `restartMs` to restart.
struct NetworkPageShown : guitest::PageWorld<CZelkCfgPage> {
    explicit NetworkPageShown(uint32_t restartMs = SLOW_RESTART_MS)
        : PageWorld(
              [restartMs](sim::ApplianceSettings& settings) { settings.restartMs = restartMs; }) {
        sheet->show();
        if (!QTest::qWaitForWindowExposed(sheet.get()) || !Show(NETWORK_PAGE)) {
            qFatal("network page not shown");
        }
    }

    QPushButton* Button(const char* name) { return Find<QPushButton>(name); }

    // What the progress window showed at a moment of virtual time.
    struct Seen {
        bool visible = false;
        QString what, elapsed;
        bool cancelEnabled = false;
    };
    std::shared_ptr<Seen> LookAtProgressAfter(uint32_t delayMs) {
        auto seen = std::make_shared<Seen>();
        world.clock.Schedule(delayMs, [this, seen] {
            auto* window = sheet->findChild<CWaitProgress*>("waitProgress");
            if (window == nullptr) {
                return;
            }
            seen->visible = window->isVisible();
            seen->what = window->findChild<QLabel*>("waitText")->text();
            seen->elapsed = window->findChild<QLabel*>("waitElapsed")->text();
            seen->cancelEnabled = window->findChild<QPushButton*>("waitCancel")->isEnabled();
        });
        return seen;
    }
};

// Posts a click to `widget` at `at`, as the window system delivers one.
void PostClick(QWidget* widget, QPoint at) {
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QCoreApplication::postEvent(
            widget,
            new QMouseEvent(type, local, global, Qt::LeftButton,
                            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                            Qt::NoModifier));
    }
}

void PostText(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QCoreApplication::postEvent(widget,
                                        new QKeyEvent(type, Qt::Key_Z, Qt::NoModifier, QString(c)));
        }
    }
}

}  // namespace

class SheetWaitTest : public QObject {
    Q_OBJECT
  private slots:
    // The operator restarts a slow appliance, then clicks into Unique Name,
    // types and clicks the Status tab while it restarts: none of it lands,
    // then or afterwards.
    void inputDuringARestartWaitIsDropped() {
        NetworkPageShown w;
        QLineEdit* uniqueName = w.Edit("uniqueNameEdit");
        const QString before = uniqueName->text();
        QTabBar* tabs = w.sheet->Pages()->tabBar();
        w.world.clock.Schedule(5000, [&] {
            PostClick(uniqueName, QPoint(5, 5));
            PostText(uniqueName, "zzz");
            PostClick(tabs, tabs->tabRect(guitest::STATUS_PAGE).center());
            QTest::keyClicks(uniqueName, "yyy");
        });
        QTest::mouseClick(w.Button("restartDeviceButton"), Qt::LeftButton);
        QApplication::processEvents();

        QCOMPARE(w.Find<QLabel>("statusLine")->text(), QString("Device has restarted"));
        QCOMPARE(uniqueName->text(), before);
        QCOMPARE(w.sheet->Pages()->currentIndex(), NETWORK_PAGE);
        QVERIFY(!w.page->IsModified());
        QVERIFY(w.Texts().empty());
        // The sheet takes input again.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(guitest::STATUS_PAGE).center());
        QCOMPARE(w.sheet->Pages()->currentIndex(), guitest::STATUS_PAGE);
    }

    // A wait longer than a second shows what it waits for, on which
    // appliance, and for how long at most; the window goes with the wait.
    void aLongWaitShowsItsProgress() {
        NetworkPageShown w;
        auto early = w.LookAtProgressAfter(500);
        auto later = w.LookAtProgressAfter(12500);
        w.Button("restartDeviceButton")->click();

        QVERIFY(!early->visible);
        QVERIFY(later->visible);
        QCOMPARE(later->what, QString("Restarting %1…").arg(PAGE_TEST_APPLIANCE));
        QVERIFY2(later->elapsed.endsWith(" s of at most 92 s"), qPrintable(later->elapsed));
        QVERIFY(later->cancelEnabled);
        QVERIFY(!w.sheet->findChild<CWaitProgress*>("waitProgress")->isVisible());
        QVERIFY(!w.sheet->LinkBusy());
    }

    // Cancel during a restart wait says "Cancelling…" at once and asks the
    // link to abandon the wait (AbortRequested, which every wait of the link
    // checks); the flag is down again once the operation is over.
    void cancelAbandonsARestartWait() {
        NetworkPageShown w(600000);
        QString afterCancel;
        w.world.clock.Schedule(5000, [&] {
            auto* window = w.sheet->findChild<CWaitProgress*>("waitProgress");
            QTest::mouseClick(window->findChild<QPushButton*>("waitCancel"), Qt::LeftButton);
            afterCancel = window->findChild<QLabel*>("waitText")->text();
        });
        const uint64_t start = w.world.clock.Now();
        w.Button("restartDeviceButton")->click();

        QCOMPARE(afterCancel, QString("Cancelling…"));
        QVERIFY(w.world.clock.Now() - start < 10000);
        QCOMPARE(w.sheet->Pages()->currentIndex(), guitest::CONNECT_PAGE);
        QCOMPARE(w.sheet->Manager().AbortRequested.load(), 0);
        QVERIFY(!w.sheet->LinkBusy());
    }

    // Only one operation holds the link: a second holder during a restart
    // wait is a bug, and debug builds stop at it. The second holder runs in
    // a child process, which the assertion ends.
    void aSecondLinkOwnerIsCaughtInDebugBuilds() {
#ifdef QT_NO_DEBUG
        QSKIP("assertions are compiled out of this build");
#else
        NetworkPageShown w;
        int childStatus = -1;
        bool heldDuringWait = false;
        w.world.clock.Schedule(5000, [&] {
            heldDuringWait = w.sheet->LinkBusy();
            std::fflush(nullptr);
            const pid_t child = fork();
            if (child == 0) {
                // The child ends quietly: no test report of its own.
                std::signal(SIGABRT, SIG_DFL);
                qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
                LinkScope second(w.sheet->Waits(), ReadWait("Reading the status"));
                _exit(0);
            }
            waitpid(child, &childStatus, 0);
        });
        w.Button("restartDeviceButton")->click();

        QVERIFY(heldDuringWait);
        QVERIFY2(WIFSIGNALED(childStatus) && WTERMSIG(childStatus) == SIGABRT,
                 "a second holder of the link went unnoticed");
        QVERIFY(!w.sheet->LinkBusy());
#endif
    }

    // The questions that reset appliances default to No or Cancel (Enter
    // resets nothing), and the one for a single appliance names it.
    void destructiveQuestionsDefaultToNo() {
        NetworkPageShown w;
        w.Button("factoryDefaultsButton")->click();
        w.sheet->Pages()->setCurrentIndex(guitest::CONNECT_PAGE);
        w.sheet->PageAt(guitest::CONNECT_PAGE)
            ->findChild<QPushButton*>("deviceRecoveryButton")
            ->click();

        const auto shown = w.world.prompter.Messages();
        QCOMPARE(shown.size(), size_t{2});
        QCOMPARE(shown[0].caption,
                 std::string("Restore Device to Factory Defaults - Are you sure?"));
        QCOMPARE(shown[0].defaultAnswer, MessageAnswer::Cancel);
        const std::string model = (*w.appliance)->Settings().identity.ModelName;
        QVERIFY2(shown[0].text.ends_with("\n\nOstrel device: " + std::string(PAGE_TEST_APPLIANCE) +
                                         " (" + model + ")"),
                 shown[0].text.c_str());
        QCOMPARE(shown[1].caption, std::string("Device recovery options"));
        QCOMPARE(shown[1].defaultAnswer, MessageAnswer::No);
        QCOMPARE(w.appliance->Model().RequestCount(CMD_FACTORY_DEFAULTS), 0);
        QCOMPARE(w.world.prompter.MessageTexts().size(), size_t{2});
    }

    // Escape, Cancel and the close box ask before dropping changes not yet
    // applied; No keeps the sheet open, Yes closes it.
    void closingWithChangesNotAppliedAsks_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("Escape") << 0;
        QTest::newRow("Cancel") << 1;
        QTest::newRow("close box") << 2;
    }
    void closingWithChangesNotAppliedAsks() {
        QFETCH(int, how);
        NetworkPageShown w;
        auto close = [&] {
            switch (how) {
                case 0:
                    QTest::keyClick(w.sheet.get(), Qt::Key_Escape);
                    break;
                case 1:
                    w.sheet->findChild<QDialogButtonBox*>("sheetButtons")
                        ->button(QDialogButtonBox::Cancel)
                        ->click();
                    break;
                default:
                    w.sheet->close();
            }
        };
        close();
        QVERIFY(!w.sheet->isVisible());  // nothing changed: no question
        QVERIFY(w.world.prompter.Messages().empty());

        w.sheet->show();
        QTest::keyClicks(w.Edit("uniqueNameEdit"), "x");
        close();
        QVERIFY(w.sheet->isVisible());
        auto shown = w.world.prompter.Messages();
        QCOMPARE(shown.size(), size_t{1});
        QCOMPARE(shown[0].text, std::string(CZelkCfgSheet::DROP_CHANGES_QUESTION));
        QCOMPARE(shown[0].defaultAnswer, MessageAnswer::No);

        w.world.prompter.QueueAnswer(MessageAnswer::Yes);
        close();
        QVERIFY(!w.sheet->isVisible());
    }
};

OSTREL_QT_TEST(SheetWaitTest)
#include "SheetWaitTest.moc"
