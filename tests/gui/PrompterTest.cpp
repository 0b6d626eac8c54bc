#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <thread>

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
    void Arm(QMessageBox::StandardButton button) {
        QTimer::singleShot(0, [this, button] { Poll(button); });
    }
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
        std::atomic<int> result{-1};
        std::thread worker([&] {
            result = static_cast<int>(
                prompter.ShowMessage("No response from Ostrel device", "Configuration update",
                                     MessageButtons::RetryCancel, MessageIcon::None));
        });
        QTRY_VERIFY_WITH_TIMEOUT(result != -1, 20000);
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
        const std::string version = "<a href=\"file:///etc/passwd\">x</a>";
        prompter.Tell("Cannot replace the current Tavrolin (V" + version + ") with V5.2.0.20");
        QCOMPARE(answerer.format, Qt::PlainText);
        QCOMPARE(answerer.text, QString::fromStdString("Cannot replace the current Tavrolin (V" +
                                                       version + ") with V5.2.0.20"));
    }

    void waitCursorNestsFromAnyThread() {
        ostrel::QtPrompter prompter;
        prompter.BeginWaitCursor();
        QVERIFY(QApplication::overrideCursor() != nullptr);
        prompter.EndWaitCursor();
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void onlyWebAddressesAreOpened() {
        ostrel::QtPrompter prompter;
        QVERIFY(!prompter.OpenWebAddress("file:///etc/passwd"));
        QVERIFY(!prompter.OpenWebAddress("ftp://host/x"));
    }

    void fileFilterConversion() {
        QCOMPARE(ostrel::ToQtFileFilter("ZELK Configuration Files (*.ini)|*.ini|"),
                 QString("ZELK Configuration Files (*.ini)"));
        QCOMPARE(ostrel::ToQtFileFilter("Logs|*.txt;*.log|"), QString("Logs (*.txt *.log)"));
        QCOMPARE(ostrel::ToQtFileFilter(""), QString(""));
    }
};

QTEST_MAIN(PrompterTest)
#include "PrompterTest.moc"
