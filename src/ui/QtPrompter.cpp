#include "ui/QtPrompter.h"
#include "ui/WaitProgress.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>
#include <QUrl>

namespace ostrel {

QtPrompter::QtPrompter(QWidget* owner) : owner_(owner) {}

template <typename Work>
void QtPrompter::OnGuiThread(Work&& work) {
    if (QThread::currentThread() == thread()) {
        work();
    } else {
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
    switch (icon) {
        case MessageIcon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case MessageIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
    }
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
        const QMessageBox::StandardButton standard[] = {QMessageBox::Ok, QMessageBox::Cancel,
                                                        QMessageBox::Yes, QMessageBox::No,
                                                        QMessageBox::Retry};
        const QMessageBox::StandardButton chosen = standard[static_cast<int>(*defaultAnswer)];
        if (box.button(chosen) != nullptr) {
            box.setDefaultButton(chosen);
        }
    }
    switch (box.exec()) {
        case QMessageBox::Ok:
            return MessageAnswer::Ok;
        case QMessageBox::Yes:
            return MessageAnswer::Yes;
        case QMessageBox::No:
            return MessageAnswer::No;
        case QMessageBox::Retry:
            return MessageAnswer::Retry;
        default:
            // Escape or the close box on an OK-only box still means "seen".
            return buttons == MessageButtons::Ok      ? MessageAnswer::Ok
                   : buttons == MessageButtons::YesNo ? MessageAnswer::No
                                                      : MessageAnswer::Cancel;
    }
}

QString ToQtFileFilter(const std::string& filter) {
    QStringList parts = QString::fromStdString(filter).split('|', Qt::SkipEmptyParts);
    QStringList entries;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        QString description = parts[i];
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
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, true);
    if (!request.defaultExtension.empty()) {
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().first().toStdString();
}

void QtPrompter::BeginWaitCursor() {
    OnGuiThread([] { QApplication::setOverrideCursor(Qt::WaitCursor); });
}

void QtPrompter::EndWaitCursor() {
    OnGuiThread([] { QApplication::restoreOverrideCursor(); });
}

bool QtPrompter::OpenWebAddress(const std::string& url) {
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
        opened = QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    });
    return opened;
}

}  // namespace ostrel
