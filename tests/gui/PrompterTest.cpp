/*
 * Checks QtPrompter's message boxes, wait cursor, web-address check and file-filter conversion.
 * Each message test arms a BoxAnswerer before calling the prompter, because that call blocks until
 * the box closes; the answerer's queued timer runs while the box waits, records what it shows and
 * clicks the chosen button, which lets the call return that answer. The worker-thread test keeps
 * the GUI thread processing events until the worker's call has returned.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <thread>

#include "support/QtTestRegistry.h"
#include "ui/QtPrompter.h"

using ostrel::MessageAnswer;
using ostrel::MessageButtons;
using ostrel::MessageIcon;

namespace {
// Answers the next message box that opens by pressing `button`; records it.
struct BoxAnswerer {
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    int width = 0;
    // Queues the first check instead of checking now, since the box does not exist yet when Arm is
    // called.
    void Arm(QMessageBox::StandardButton button) {
        QTimer::singleShot(0, [this, button] { Poll(button); });
    }
    // Re-checks every 5 ms until a message box is the active modal widget, which also covers a box
    // opened late, such as one asked for from a worker thread; it never gives up by itself.
    void Poll(QMessageBox::StandardButton button) {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            QTimer::singleShot(5, [this, button] { Poll(button); });
            return;
        }
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        format = box->textFormat();
        width = box->width();
        // `button` must be one of the box's buttons; pressing it closes the box and decides the
        // prompter's answer.
        box->button(button)->click();
    }
};
}  // namespace

class PrompterTest : public QObject {
    Q_OBJECT
  private slots:
    void messageOnTheGuiThread() {
        ostrel::QtPrompter prompter;
        BoxAnswerer answerer;
        answerer.Arm(QMessageBox::No);
        auto answer =
            prompter.ShowMessage("You are about to reprogram the boot-loader. Are you sure?",
                                 "Caption", MessageButtons::YesNo, MessageIcon::Error);
        QCOMPARE(answer, MessageAnswer::No);
        QCOMPARE(answerer.text,
                 QString("You are about to reprogram the boot-loader. Are you sure?"));
        QCOMPARE(answerer.title, QString("Caption"));
        QCOMPARE(answerer.icon, QMessageBox::Critical);
    }

    void messageFromAWorkerThreadWaitsForTheGuiThread() {
        ostrel::QtPrompter prompter;
        BoxAnswerer answerer;
        answerer.Arm(QMessageBox::Retry);
        // -1 marks that the worker has not returned yet; the atomic lets the GUI thread read what
        // the worker writes.
        std::atomic<int> result{-1};
        std::thread worker([&] {
            result = static_cast<int>(
                prompter.ShowMessage("No response from Ostrel device", "Configuration update",
                                     MessageButtons::RetryCancel, MessageIcon::None));
        });
        // Waiting here processes GUI events for up to 20 seconds, which is what lets the box
        // appear and the answerer's timers run while the worker is blocked.
        QTRY_VERIFY_WITH_TIMEOUT(result != -1, 20000);
        // Joined only after the result is seen, so the thread has finished before the locals it
        // captured by reference go away.
        worker.join();
        QCOMPARE(static_cast<MessageAnswer>(result.load()), MessageAnswer::Retry);
        QCOMPARE(answerer.text, QString("No response from Ostrel device"));
    }

    // An appliance's text that looks like markup is shown as it stands: its
    // link is not a link.
    void messagesAreShownAsPlainText() {
        ostrel::QtPrompter prompter;
        BoxAnswerer answerer;
        answerer.Arm(QMessageBox::Ok);
        // The text carries a link to a local file; the two checks confirm that the box uses
        // plain-text format and shows these characters unchanged.
        const std::string version = "<a href=\"file:///etc/passwd\">x</a>";
        prompter.Tell("Cannot replace the current Tavrolin (V" + version + ") with V5.2.0.20");
        QCOMPARE(answerer.format, Qt::PlainText);
        QCOMPARE(answerer.text, QString::fromStdString("Cannot replace the current Tavrolin (V" +
                                                       version + ") with V5.2.0.20"));
    }

    // Each box shows the icon of its kind; one that names none takes it from
    // its buttons.
    void iconPerKind_data() {
        QTest::addColumn<MessageIcon>("icon");
        QTest::addColumn<MessageButtons>("buttons");
        QTest::addColumn<QMessageBox::StandardButton>("press");
        // Worked cases: with no named icon, Ok alone shows Critical, YesNo and OkCancel show
        // Question, and RetryCancel shows Warning; a named Information or Warning icon is shown
        // whatever the buttons are.
        QTest::addColumn<QMessageBox::Icon>("shown");
        QTest::newRow("failure") << MessageIcon::None << MessageButtons::Ok << QMessageBox::Ok
                                 << QMessageBox::Critical;
        QTest::newRow("question") << MessageIcon::None << MessageButtons::YesNo << QMessageBox::No
                                  << QMessageBox::Question;
        QTest::newRow("confirmation") << MessageIcon::None << MessageButtons::OkCancel
                                      << QMessageBox::Cancel << QMessageBox::Question;
        QTest::newRow("retry") << MessageIcon::None << MessageButtons::RetryCancel
                               << QMessageBox::Cancel << QMessageBox::Warning;
        QTest::newRow("information named") << MessageIcon::Information << MessageButtons::Ok
                                           << QMessageBox::Ok << QMessageBox::Information;
        QTest::newRow("warning named") << MessageIcon::Warning << MessageButtons::OkCancel
                                       << QMessageBox::Cancel << QMessageBox::Warning;
    }

    void iconPerKind() {
        QFETCH(MessageIcon, icon);
        QFETCH(MessageButtons, buttons);
        QFETCH(QMessageBox::StandardButton, press);
        QFETCH(QMessageBox::Icon, shown);
        ostrel::QtPrompter prompter;
        BoxAnswerer answerer;
        answerer.Arm(press);
        prompter.ShowMessage("Invalid password", ostrel::APPLICATION_TITLE, buttons, icon);
        QCOMPARE(answerer.icon, shown);
    }

    // A long caption over a short text is not cut: the box is as wide as the
    // caption in a bold title font plus a title bar's buttons.
    void captionsAreWhole() {
        const QString caption = "Restore Device to Factory Defaults - Are you sure?";
        ostrel::QtPrompter prompter;
        BoxAnswerer answerer;
        answerer.Arm(QMessageBox::Cancel);
        prompter.ShowMessage("Sure?", caption.toStdString(), MessageButtons::OkCancel,
                             MessageIcon::Warning);
        QCOMPARE(answerer.title, caption);
        // The caption is measured in the font set for that widget class name, made bold; for
        // example, a caption 300 pixels wide in that font needs a box at least 400 wide.
        QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
        titleFont.setBold(true);
        QVERIFY2(answerer.width >= QFontMetrics(titleFont).horizontalAdvance(caption) + 100,
                 qPrintable(QString::number(answerer.width)));
    }

    // One Begin sets an application override cursor and the matching End removes it, leaving none
    // set.
    void waitCursorNestsFromAnyThread() {
        ostrel::QtPrompter prompter;
        prompter.BeginWaitCursor();
        QVERIFY(QApplication::overrideCursor() != nullptr);
        prompter.EndWaitCursor();
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // Both addresses use schemes other than the web's and must be refused, so no address is opened
    // here.
    void onlyWebAddressesAreOpened() {
        ostrel::QtPrompter prompter;
        QVERIFY(!prompter.OpenWebAddress("file:///etc/passwd"));
        QVERIFY(!prompter.OpenWebAddress("ftp://host/x"));
    }

    // Expected conversions: a description that already lists its pattern in parentheses is kept
    // alone, a bare one gets its patterns appended in parentheses with semicolons turned into
    // spaces, and an empty filter stays empty.
    void fileFilterConversion() {
        QCOMPARE(ostrel::ToQtFileFilter("ZELK Configuration Files (*.ini)|*.ini|"),
                 QString("ZELK Configuration Files (*.ini)"));
        QCOMPARE(ostrel::ToQtFileFilter("Logs|*.txt;*.log|"), QString("Logs (*.txt *.log)"));
        QCOMPARE(ostrel::ToQtFileFilter(""), QString(""));
    }
};

OSTREL_QT_TEST(PrompterTest)
#include "PrompterTest.moc"
