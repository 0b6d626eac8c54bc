#pragma once

#include <string>

#include "platform/Prompter.h"

namespace ostrel::bfutool {

// The Prompter of the command-line tool: every message goes to standard
// error as an "ostrel-bfu: TEXT" line. Nothing is ever asked, so a box gets
// its default answer and no file is ever chosen.
class ConsolePrompter : public Prompter {
  public:
    MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                              MessageButtons buttons, MessageIcon icon) override;
    std::string ChooseOpenFile(const OpenFileRequest&) override { return {}; }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    bool OpenWebAddress(const std::string&) override { return false; }
};

}  // namespace ostrel::bfutool
