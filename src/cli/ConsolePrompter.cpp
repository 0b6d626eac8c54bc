/*
 * Answers Prompter questions on the console. ShowMessage passes its text to ShowMessageAbout with
 * no address and ignores the caption and icon. A plain Ok message is only printed; any question
 * with a choice goes to Ask. Ask holds a mutex for the whole question and tries three answers in
 * order: --yes, a terminal prompt, and finally a refusal. The helpers map each button set to its
 * positive answer, its negative answer and the choice hint shown on the terminal.
 */
#include "cli/ConsolePrompter.h"

#include <cctype>

namespace ostrel::cli {

namespace {

MessageAnswer Positive(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::YesNo:
            return MessageAnswer::Yes;
        case MessageButtons::RetryCancel:
            return MessageAnswer::Retry;
        default:
            return MessageAnswer::Ok;
    }
}

MessageAnswer Negative(MessageButtons buttons) {
    return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel;
}

const char* Choices(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::YesNo:
            return " [y/N] ";
        case MessageButtons::RetryCancel:
            return " [r]etry/[C]ancel ";
        default:
            return " [o]k/[C]ancel ";
    }
}

}  // namespace

MessageAnswer ConsolePrompter::ShowMessage(const std::string& text, const std::string& /*caption*/,
                                           MessageButtons buttons, MessageIcon /*icon*/) {
    return ShowMessageAbout("", text, buttons);
}

MessageAnswer ConsolePrompter::ShowMessageAbout(const std::string& address, const std::string& text,
                                                MessageButtons buttons) {
    if (buttons == MessageButtons::Ok) {
        output_.Message(text, address);
        return MessageAnswer::Ok;
    }
    return Ask(text, buttons, address);
}

MessageAnswer ConsolePrompter::Ask(const std::string& text, MessageButtons buttons,
                                   const std::string& address) {
    // One question at a time on the terminal.
    std::lock_guard<std::mutex> asking(askMutex_);
    if (assumeYes_ && buttons != MessageButtons::RetryCancel) {
        output_.Message(text + " yes (--yes)", address);
        return Positive(buttons);
    }
    if (environment_.InputIsTerminal && environment_.Ask) {
        auto answer = environment_.Ask(text + Choices(buttons), true);
        if (answer && !answer->empty()) {
            // Only the first character counts, in either case: "Yes", "y" and "yep" all answer Yes
            // to [y/N]. An empty, missing or unmatched answer gives the negative answer.
            char first = static_cast<char>(std::tolower(static_cast<unsigned char>((*answer)[0])));
            if ((buttons == MessageButtons::YesNo && first == 'y') ||
                (buttons == MessageButtons::RetryCancel && first == 'r') ||
                (buttons == MessageButtons::OkCancel && first == 'o')) {
                return Positive(buttons);
            }
        }
        return Negative(buttons);
    }
    // With neither --yes nor a terminal, Retry/Cancel is answered Cancel with only its text
    // printed. Other questions also print NEEDS_ANSWER before their negative answer.
    if (buttons == MessageButtons::RetryCancel) {
        output_.Message(text, address);
        return MessageAnswer::Cancel;
    }
    output_.Message(text, address);
    output_.Message(NEEDS_ANSWER, address);
    return Negative(buttons);
}

}  // namespace ostrel::cli
