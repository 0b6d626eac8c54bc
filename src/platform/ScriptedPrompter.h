#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Prompter.h"

namespace ostrel {

// A Prompter for tests: answers from a script and records every box shown.
// With no scripted answer left, a box gets its default button, as if the
// operator pressed Enter: the one asked for with AskWithDefault, otherwise Ok
// for Ok and OkCancel, Yes for YesNo, Cancel for RetryCancel (so nothing
// loops forever).
// Thread-safe: the programming worker asks from its own thread.
class ScriptedPrompter : public Prompter {
  public:
    struct Shown {
        std::string text;
        std::string caption;
        MessageButtons buttons;
        MessageIcon icon;
        MessageAnswer answer;
        MessageAnswer defaultAnswer;  // the box's default button
    };

    MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                              MessageButtons buttons, MessageIcon icon) override;
    MessageAnswer AskWithDefault(const std::string& text, const std::string& caption,
                                 MessageButtons buttons, MessageIcon icon,
                                 MessageAnswer defaultAnswer) override;
    std::string ChooseOpenFile(const OpenFileRequest& request) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    bool OpenWebAddress(const std::string& url) override;
    // Records the path; fails, like a web address, once SetBrowserMissing is set.
    bool OpenLocalFile(const std::string& path) override;

    // Script.
    void QueueAnswer(MessageAnswer answer);
    void QueueFile(const std::string& path);  // "" means the operator cancels
    // From now on no browser takes a web address: OpenWebAddress fails.
    void SetBrowserMissing(bool missing);

    // Records.
    std::vector<Shown> Messages() const;
    std::vector<std::string> MessageTexts() const;
    std::vector<OpenFileRequest> FileRequests() const;
    std::vector<std::string> OpenedAddresses() const;
    std::vector<std::string> OpenedFiles() const;
    int WaitCursorDepth() const;
    int WaitCursorShows() const;  // how often BeginWaitCursor was called
    void Clear();

  private:
    mutable std::mutex mutex_;
    std::deque<MessageAnswer> answers_;
    std::deque<std::string> files_;
    std::vector<Shown> shown_;
    std::vector<OpenFileRequest> fileRequests_;
    std::vector<std::string> opened_;
    std::vector<std::string> openedFiles_;
    int waitDepth_ = 0;
    int waitShows_ = 0;
    bool browserMissing_ = false;
};

}  // namespace ostrel
