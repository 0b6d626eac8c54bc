#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "cli/CliEnvironment.h"
#include "cli/CliOutput.h"
#include "platform/Prompter.h"

namespace ostrel::cli {

// A Prompter without a desktop: no file dialogs, no wait cursor, no browser.
class HeadlessPrompter : public Prompter {
  public:
    std::string ChooseOpenFile(const OpenFileRequest&) override { return ""; }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    bool OpenWebAddress(const std::string&) override { return false; }
};

// The command line's Prompter. Messages become notes; a question is answered
// yes by --yes, asked on a terminal otherwise, and without either it is
// refused with a message saying so (it never waits for an answer that cannot
// come). A Retry/Cancel question is never answered Retry by --yes, so no
// loop can run on unattended. Thread-safe: programming workers and batch
// units ask from their own threads.
class ConsolePrompter : public HeadlessPrompter {
  public:
    static constexpr const char* NEEDS_ANSWER =
        "This question needs an answer: run again with --yes or from a terminal.";

    ConsolePrompter(CliEnvironment& environment, CliOutput& output, bool assumeYes)
        : environment_(environment), output_(output), assumeYes_(assumeYes) {}

    MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                              MessageButtons buttons, MessageIcon icon) override;

    // The texts shown since the last call, oldest first.
    std::vector<std::string> TakeMessages();
    // The last text shown, or "" when none.
    std::string LastMessage() const;

  private:
    MessageAnswer Ask(const std::string& text, MessageButtons buttons);

    CliEnvironment& environment_;
    CliOutput& output_;
    bool assumeYes_;
    mutable std::mutex mutex_;
    std::mutex askMutex_;
    std::vector<std::string> messages_;
    std::string last_;
};

// A Prompter for one batch unit: keeps the unit's own messages and passes
// every box on to the console.
class UnitPrompter : public HeadlessPrompter {
  public:
    explicit UnitPrompter(Prompter& console) : console_(console) {}
    MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                              MessageButtons buttons, MessageIcon icon) override;
    std::vector<std::string> Messages() const;

  private:
    Prompter& console_;
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

}  // namespace ostrel::cli
