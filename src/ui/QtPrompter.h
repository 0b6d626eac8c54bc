#pragma once

#include <QMessageBox>
#include <QObject>

#include "platform/Prompter.h"

class QWidget;

namespace ostrel {

// The Prompter of the desktop: QMessageBox, QFileDialog, the override cursor
// and QDesktopServices. It lives on the GUI thread; a call from another
// thread (the programming worker) is handed to the GUI thread and waits for
// the operator's answer there.
class QtPrompter : public QObject, public Prompter {
    Q_OBJECT
  public:
    explicit QtPrompter(QWidget* owner = nullptr);

    MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                              MessageButtons buttons, MessageIcon icon) override;
    MessageAnswer AskWithDefault(const std::string& text, const std::string& caption,
                                 MessageButtons buttons, MessageIcon icon,
                                 MessageAnswer defaultAnswer) override;
    std::string ChooseOpenFile(const OpenFileRequest& request) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    bool OpenWebAddress(const std::string& url) override;
    bool OpenLocalFile(const std::string& path) override;

    void SetOwner(QWidget* owner) { owner_ = owner; }

  private:
    // Runs `work` on the GUI thread and returns when it is done.
    template <typename Work>
    void OnGuiThread(Work&& work);

    MessageAnswer ShowMessageHere(const std::string& text, const std::string& caption,
                                  MessageButtons buttons, MessageIcon icon,
                                  const MessageAnswer* defaultAnswer);
    std::string ChooseOpenFileHere(const OpenFileRequest& request);

    QWidget* owner_;
};

// The icon of a box: the one asked for; for a box that names none, the one
// its buttons tell (a question, a warning before Retry, an error for a bare
// OK, which is how failures are reported).
QMessageBox::Icon IconOf(MessageIcon icon, MessageButtons buttons);

// Widens `box` so that its caption is not cut in the window's title bar.
void KeepCaptionWhole(QMessageBox& box);

// Turns a "Description (*.ext)|*.ext|" filter into QFileDialog's
// "Description (*.ext)" list, separated by ";;".
QString ToQtFileFilter(const std::string& filter);

}  // namespace ostrel
