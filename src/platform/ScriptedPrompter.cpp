/*
 * Stands in for the Prompter in tests. Message boxes take answers from a queue filled by
 * QueueAnswer and fall back to a default per button set. File choices come from a queue filled by
 * QueueFile, or are empty when that queue is used up. Every call is recorded and read back through
 * accessors that return copies. One mutex guards all the state, so a worker thread can ask while
 * the test thread reads.
 */
#include "platform/ScriptedPrompter.h"

namespace ostrel {

namespace {
MessageAnswer DefaultAnswer(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
        case MessageButtons::OkCancel:
            return MessageAnswer::Ok;
        case MessageButtons::YesNo:
            return MessageAnswer::Yes;
        case MessageButtons::RetryCancel:
            return MessageAnswer::Cancel;
    }
    // Reached only for a value outside the enumerators, such as a cast integer; it gives Cancel.
    return MessageAnswer::Cancel;
}
}  // namespace

MessageAnswer ScriptedPrompter::ShowMessage(const std::string& text, const std::string& caption,
                                            MessageButtons buttons, MessageIcon icon) {
    // Goes through AskWithDefault so both kinds of box share one answer queue and one record.
    return AskWithDefault(text, caption, buttons, icon, DefaultAnswer(buttons));
}

MessageAnswer ScriptedPrompter::AskWithDefault(const std::string& text, const std::string& caption,
                                               MessageButtons buttons, MessageIcon icon,
                                               MessageAnswer defaultAnswer) {
    std::lock_guard lock(mutex_);
    MessageAnswer answer = defaultAnswer;
    // A queued answer is used whatever the buttons are: a queued Yes given to an OkCancel box
    // comes back as Yes.
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    // Both the answer given and the default are kept, so a test can tell a scripted answer from a
    // defaulted one.
    shown_.push_back({text, caption, buttons, icon, answer, defaultAnswer});
    return answer;
}

std::string ScriptedPrompter::ChooseOpenFile(const OpenFileRequest& request) {
    std::lock_guard lock(mutex_);
    // The request is recorded even when no path is queued; the empty string returned then reads as
    // a cancel.
    fileRequests_.push_back(request);
    if (files_.empty()) {
        return {};
    }
    std::string path = files_.front();
    files_.pop_front();
    return path;
}

void ScriptedPrompter::BeginWaitCursor() {
    std::lock_guard lock(mutex_);
    // Depth follows nesting while the show count only grows: Begin, Begin, End leaves depth 1 and
    // shows 2.
    ++waitDepth_;
    ++waitShows_;
}

void ScriptedPrompter::EndWaitCursor() {
    std::lock_guard lock(mutex_);
    --waitDepth_;
}

bool ScriptedPrompter::OpenWebAddress(const std::string& url) {
    // An address that IsWebAddress rejects fails before the lock is taken and is not recorded,
    // even when a browser is present.
    if (!IsWebAddress(url)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    if (browserMissing_) {
        return false;
    }
    opened_.push_back(url);
    return true;
}

void ScriptedPrompter::SetBrowserMissing(bool missing) {
    std::lock_guard lock(mutex_);
    browserMissing_ = missing;
}

void ScriptedPrompter::QueueAnswer(MessageAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
}

void ScriptedPrompter::QueueFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    files_.push_back(path);
}

std::vector<ScriptedPrompter::Shown> ScriptedPrompter::Messages() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can keep reading after the lock is released while the worker
    // goes on adding.
    return shown_;
}

std::vector<std::string> ScriptedPrompter::MessageTexts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& s : shown_) {
        texts.push_back(s.text);
    }
    return texts;
}

std::vector<OpenFileRequest> ScriptedPrompter::FileRequests() const {
    std::lock_guard lock(mutex_);
    return fileRequests_;
}

std::vector<std::string> ScriptedPrompter::OpenedAddresses() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

bool ScriptedPrompter::OpenLocalFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (browserMissing_) {
        return false;
    }
    openedFiles_.push_back(path);
    return true;
}

std::vector<std::string> ScriptedPrompter::OpenedFiles() const {
    std::lock_guard lock(mutex_);
    return openedFiles_;
}

int ScriptedPrompter::WaitCursorDepth() const {
    std::lock_guard lock(mutex_);
    return waitDepth_;
}

int ScriptedPrompter::WaitCursorShows() const {
    std::lock_guard lock(mutex_);
    return waitShows_;
}

// The wait-cursor counters and browserMissing_ survive a Clear; only the queues and records are
// emptied.
void ScriptedPrompter::Clear() {
    std::lock_guard lock(mutex_);
    answers_.clear();
    files_.clear();
    shown_.clear();
    fileRequests_.clear();
    opened_.clear();
    openedFiles_.clear();
}

}  // namespace ostrel
