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
    // The same for the appliance at `address` (a batch unit's): with --json
    // its "message" events name the address.
    MessageAnswer ShowMessageAbout(const std::string& address, const std::string& text,
                                   MessageButtons buttons);

  private:
    MessageAnswer Ask(const std::string& text, MessageButtons buttons, const std::string& address);

    CliEnvironment& environment_;
    CliOutput& output_;
    bool assumeYes_;
    std::mutex askMutex_;
};

}  // namespace ostrel::cli
