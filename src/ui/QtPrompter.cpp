/*
 * Shows the desktop's message boxes, open-file dialog, wait cursor and URL openers on the GUI
 * thread. Each public method wraps its work in OnGuiThread, which runs it directly when already
 * there and otherwise blocks the caller until the GUI thread has run it, so results come back
 * through captured locals. The *Here methods do the widget work: ShowMessageHere builds the box
 * from IconOf, the button set and an optional default, widens it with KeepCaptionWhole and maps
 * the pressed button back to a MessageAnswer.
 */
#include "ui/QtPrompter.h"
#include "ui/WaitProgress.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <QUrl>
#include <algorithm>

namespace ostrel {

namespace {

// Room a window manager's title bar takes beside the caption: the window's
// icon, its buttons and their margins.
constexpr int TITLE_BAR_ALLOWANCE = 140;

}  // namespace

QMessageBox::Icon IconOf(MessageIcon icon, MessageButtons buttons) {
    switch (icon) {
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::None:
            break;
    }
    // A box that names no kind has the kind its buttons tell: a question
    // asks, a retry follows a failure, and a bare OK is how the link and the
    // pages report one.
    switch (buttons) {
        case MessageButtons::YesNo:
        case MessageButtons::OkCancel:
            return QMessageBox::Question;
        case MessageButtons::RetryCancel:
            return QMessageBox::Warning;
        case MessageButtons::Ok:
            break;
    }
    // An OK box with no named icon ends here and is shown as an error.
    return QMessageBox::Critical;
}

void KeepCaptionWhole(QMessageBox& box) {
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    // The bold title-font width of the caption plus the allowance, capped at three quarters of the
    // screen; e.g. a 300 px caption asks for 440 px, and on a 1920 px wide screen the cap is 1440.
    int width = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + TITLE_BAR_ALLOWANCE;
    if (const QScreen* screen = box.screen()) {
        width = std::min(width, screen->availableGeometry().width() * 3 / 4);
    }
    // The box sizes itself to its layout: a row as wide as the caption.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        // A zero-height spacer in a new bottom row spanning every column widens the box without
        // adding height; the layout takes ownership of it. A box whose layout is not a grid is
        // left as is.
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
}

QtPrompter::QtPrompter(QWidget* owner) : owner_(owner) {}

template <typename Work>
void QtPrompter::OnGuiThread(Work&& work) {
    // thread() is this object's thread affinity; calling through a blocking queued connection from
    // that same thread would deadlock, so the work runs inline.
    if (QThread::currentThread() == thread()) {
        work();
    } else {
        // The caller waits until the GUI thread has run `work`, which is why the lambdas may
        // capture the caller's locals by reference.
        QMetaObject::invokeMethod(this, std::forward<Work>(work), Qt::BlockingQueuedConnection);
    }
}

MessageAnswer QtPrompter::ShowMessage(const std::string& text, const std::string& caption,
                                      MessageButtons buttons, MessageIcon icon) {
    MessageAnswer answer = MessageAnswer::Cancel;
    OnGuiThread([&] { answer = ShowMessageHere(text, caption, buttons, icon, nullptr); });
    return answer;
}

MessageAnswer QtPrompter::AskWithDefault(const std::string& text, const std::string& caption,
                                         MessageButtons buttons, MessageIcon icon,
                                         MessageAnswer defaultAnswer) {
    MessageAnswer answer = MessageAnswer::Cancel;
    // The default is passed by address and stays valid because OnGuiThread returns only after the
    // box is closed.
    OnGuiThread([&] { answer = ShowMessageHere(text, caption, buttons, icon, &defaultAnswer); });
    return answer;
}

MessageAnswer QtPrompter::ShowMessageHere(const std::string& text, const std::string& caption,
                                          MessageButtons buttons, MessageIcon icon,
                                          const MessageAnswer* defaultAnswer) {
    // A box asked during a device wait stands alone, not over its progress.
    CWaitProgress::HideShown();
    QMessageBox box(owner_);
    box.setObjectName("promptBox");
    box.setWindowTitle(QString::fromStdString(caption));
    // Texts may carry an appliance's or a file's words: never read as markup
    // (whose links Qt would open by itself).
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(text));
    box.setIcon(IconOf(icon, buttons));
    switch (buttons) {
        case MessageButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MessageButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MessageButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case MessageButtons::RetryCancel:
            box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
            break;
    }
    if (defaultAnswer != nullptr) {
        // Indexed by the integer value of MessageAnswer, so entry n must be the button of the
        // answer whose value is n.
        const QMessageBox::StandardButton standard[] = {QMessageBox::Ok, QMessageBox::Cancel,
                                                        QMessageBox::Yes, QMessageBox::No,
                                                        QMessageBox::Retry};
        const QMessageBox::StandardButton chosen = standard[static_cast<int>(*defaultAnswer)];
        // A default naming a button the box lacks, such as Yes on an OK box, is ignored.
        if (box.button(chosen) != nullptr) {
            box.setDefaultButton(chosen);
        }
    }
    KeepCaptionWhole(box);
    switch (box.exec()) {
        case QMessageBox::Ok:
            return MessageAnswer::Ok;
        case QMessageBox::Yes:
            return MessageAnswer::Yes;
        case QMessageBox::No:
            return MessageAnswer::No;
        case QMessageBox::Retry:
            return MessageAnswer::Retry;
        // Cancel, Escape and the close box arrive here; a Yes/No box then answers No, OK-Cancel
        // and Retry-Cancel boxes answer Cancel.
        default:
            // Escape or the close box on an OK-only box still means "seen".
            return buttons == MessageButtons::Ok      ? MessageAnswer::Ok
                   : buttons == MessageButtons::YesNo ? MessageAnswer::No
                                                      : MessageAnswer::Cancel;
    }
}

QString ToQtFileFilter(const std::string& filter) {
    // Parts are read as description/pattern pairs: "Scripts|*.txt;*.csv|" gives "Scripts (*.txt
    // *.csv)". A last description with no patterns after it is dropped; entries are joined with
    // ";;".
    QStringList parts = QString::fromStdString(filter).split('|', Qt::SkipEmptyParts);
    QStringList entries;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        QString description = parts[i];
        // A description that already holds parentheses is used unchanged and its pattern part is
        // not added.
        entries << (description.contains('(') ? description : description + " (" + patterns + ")");
    }
    return entries.join(";;");
}

std::string QtPrompter::ChooseOpenFile(const OpenFileRequest& request) {
    std::string path;
    OnGuiThread([&] { path = ChooseOpenFileHere(request); });
    return path;
}

std::string QtPrompter::ChooseOpenFileHere(const OpenFileRequest& request) {
    QFileDialog dialog(owner_, QString::fromStdString(request.title),
                       QString::fromStdString(request.initialPath), ToQtFileFilter(request.filter));
    dialog.setObjectName("openFileDialog");
    // Only one file that already exists can be accepted.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, true);
    if (!request.defaultExtension.empty()) {
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    }
    // An empty path tells the caller the dialog was cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().first().toStdString();
}

void QtPrompter::BeginWaitCursor() {
    // Qt stacks override cursors, so each BeginWaitCursor needs one matching EndWaitCursor.
    OnGuiThread([] { QApplication::setOverrideCursor(Qt::WaitCursor); });
}

void QtPrompter::EndWaitCursor() {
    OnGuiThread([] { QApplication::restoreOverrideCursor(); });
}

bool QtPrompter::OpenWebAddress(const std::string& url) {
    // A string IsWebAddress rejects returns false without reaching the GUI thread or the desktop.
    if (!IsWebAddress(url)) {
        return false;
    }
    bool opened = false;
    OnGuiThread([&] { opened = QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); });
    return opened;
}

bool QtPrompter::OpenLocalFile(const std::string& path) {
    bool opened = false;
    OnGuiThread([&] {
        // Turned into a file URL so the desktop opens it with the application it associates with
        // the file.
        opened = QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    });
    return opened;
}

}  // namespace ostrel
