#include "ConsolePrompter.h"

#include <iostream>

#include "BfuTool.h"

namespace ostrel::bfutool {

void Complain(const std::string& text) {
    std::cerr << "ostrel-bfu: " << text << '\n';
}

MessageAnswer ConsolePrompter::ShowMessage(const std::string& text, const std::string&,
                                           MessageButtons buttons, MessageIcon) {
    Complain(text);
    // Nobody is there to answer: questions get the answer that changes nothing.
    if (buttons == MessageButtons::YesNo) {
        return MessageAnswer::No;
    }
    return buttons == MessageButtons::RetryCancel ? MessageAnswer::Cancel : MessageAnswer::Ok;
}

}  // namespace ostrel::bfutool
