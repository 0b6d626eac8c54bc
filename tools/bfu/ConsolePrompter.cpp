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
    switch (buttons) {
        case MessageButtons::Ok:
        case MessageButtons::OkCancel:
            return MessageAnswer::Ok;
        case MessageButtons::YesNo:
            return MessageAnswer::No;
        case MessageButtons::RetryCancel:
            return MessageAnswer::Cancel;
    }
    return MessageAnswer::Cancel;
}

}  // namespace ostrel::bfutool
