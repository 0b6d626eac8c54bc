#pragma once

#include <string>

namespace ostrel {

// The caption of every message box that does not name its own.
inline constexpr const char* APPLICATION_TITLE = "Ostrel Series Configuration Utility";

enum class MessageButtons { Ok, OkCancel, YesNo, RetryCancel };
enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageAnswer { Ok, Cancel, Yes, No, Retry };

// What the operator is asked when a file is to be opened.
struct OpenFileRequest {
    std::string title;
    // Filter in the "Description (*.ext)|*.ext|" form: pairs of a description
    // and a pattern, each ended by '|'.
    std::string filter;
    std::string defaultExtension;  // without the dot, e.g. "ini"
    std::string initialPath;       // folder and/or pattern to start from; may be empty
};

// Everything through which the core talks to the operator. The GUI implements
// it with Qt; tests use ScriptedPrompter. Implementations must allow calls
// from any thread (the programming worker asks questions from its own thread).
class Prompter {
  public:
    virtual ~Prompter() = default;

    virtual MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                                      MessageButtons buttons, MessageIcon icon) = 0;

    // The same box with `defaultAnswer` as its default button, the one Enter
    // presses (a question that destroys something defaults to No or Cancel).
    // The plain box is shown where an implementation has no default button.
    virtual MessageAnswer AskWithDefault(const std::string& text, const std::string& caption,
                                         MessageButtons buttons, MessageIcon icon,
                                         MessageAnswer defaultAnswer) {
        (void)defaultAnswer;
        return ShowMessage(text, caption, buttons, icon);
    }

    // Returns the chosen existing file's full path, or "" when cancelled.
    virtual std::string ChooseOpenFile(const OpenFileRequest& request) = 0;

    // Shows the busy cursor until the matching EndWaitCursor; calls nest.
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;

    // Opens an http:// or https:// address in the desktop's browser. Any other
    // address is refused (returns false) and nothing is started.
    virtual bool OpenWebAddress(const std::string& url) = 0;

    // Opens a local file (a log) in the desktop's application for its type.
    // False when nothing could open it; implementations without a desktop
    // open nothing.
    virtual bool OpenLocalFile(const std::string& path) {
        (void)path;
        return false;
    }

    // An OK box with the application's caption and no icon.
    void Tell(const std::string& text) {
        ShowMessage(text, APPLICATION_TITLE, MessageButtons::Ok, MessageIcon::None);
    }
};

// True for addresses that may be handed to a browser: http:// or https://.
bool IsWebAddress(const std::string& url);

// Shows the wait cursor for the life of the object.
class WaitCursorScope {
  public:
    explicit WaitCursorScope(Prompter& prompter) : prompter_(prompter) {
        prompter_.BeginWaitCursor();
    }
    ~WaitCursorScope() { prompter_.EndWaitCursor(); }
    WaitCursorScope(const WaitCursorScope&) = delete;
    WaitCursorScope& operator=(const WaitCursorScope&) = delete;

  private:
    Prompter& prompter_;
};

}  // namespace ostrel
