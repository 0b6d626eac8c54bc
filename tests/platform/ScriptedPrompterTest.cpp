/*
 * Checks the scripted prompter. Queued answers and file names are handed out in order, and an
 * empty queue falls back to a fixed answer for each button set. Every box, every file request and
 * every accepted web address is recorded so the test can assert on it afterwards.
 */
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(ScriptedPrompter, AnswersFromTheScriptThenWithSafeDefaultsAndRecordsEveryBox) {
    ScriptedPrompter prompter;
    prompter.QueueAnswer(MessageAnswer::No);
    EXPECT_EQ(prompter.ShowMessage("Sure?", "Cap", MessageButtons::YesNo, MessageIcon::Question),
              MessageAnswer::No);
    // The answer queue is now empty, so a YesNo box gets Yes and, below, a RetryCancel box gets
    // Cancel.
    EXPECT_EQ(prompter.ShowMessage("Again?", "Cap", MessageButtons::YesNo, MessageIcon::None),
              MessageAnswer::Yes);
    EXPECT_EQ(prompter.ShowMessage("Retry?", "Cap", MessageButtons::RetryCancel, MessageIcon::None),
              MessageAnswer::Cancel);
    // Tell records a box too, with the utility's own caption and an Ok button, as shown[3] checks.
    prompter.Tell("Invalid password");

    auto shown = prompter.Messages();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].text, "Sure?");
    EXPECT_EQ(shown[0].icon, MessageIcon::Question);
    EXPECT_EQ(shown[3].caption, "Ostrel Series Configuration Utility");
    EXPECT_EQ(shown[3].buttons, MessageButtons::Ok);
}

TEST(ScriptedPrompter, FilesWaitCursorAndWebAddresses) {
    ScriptedPrompter prompter;
    prompter.QueueFile("/tmp/a.ini");
    EXPECT_EQ(prompter.ChooseOpenFile({"", "F (*.ini)|*.ini|", "ini", ""}), "/tmp/a.ini");
    // The one queued file is already used up, so this request gets an empty name but is still
    // recorded.
    EXPECT_EQ(prompter.ChooseOpenFile({}), "");
    EXPECT_EQ(prompter.FileRequests().size(), 2u);
    {
        WaitCursorScope busy(prompter);
        EXPECT_EQ(prompter.WaitCursorDepth(), 1);
    }
    EXPECT_EQ(prompter.WaitCursorDepth(), 0);
    // Only http and https addresses that have a host are accepted, with the scheme in either case;
    // refused addresses are not added to OpenedAddresses.
    EXPECT_TRUE(prompter.OpenWebAddress("http://192.168.1.5:80"));
    EXPECT_TRUE(prompter.OpenWebAddress("HTTPS://example.com/x"));
    EXPECT_FALSE(prompter.OpenWebAddress("file:///etc/passwd"));
    EXPECT_FALSE(prompter.OpenWebAddress("javascript:alert(1)"));
    EXPECT_FALSE(prompter.OpenWebAddress("http://"));
    EXPECT_EQ(prompter.OpenedAddresses().size(), 2u);
}

}  // namespace
}  // namespace ostrel
