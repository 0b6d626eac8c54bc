// Password digests log in as the passwords do: the command line shows them
// only when asked, and takes new passwords from a file or standard input
// instead of its arguments.
#include <gmock/gmock.h>

#include "CliFixture.h"
#include "link/Frame.h"
#include "link/Sha.h"

namespace ostrel::clitest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(CliTest, ConfigGetMasksBothPasswordsUnlessAsked) {
    auto settings = sim::StandardSettings(APPLIANCE);
    // The appliance holds a digest, and the test checks that this digest is never shown by
    // default.
    settings.record.Password = PasswordDigest("old-pw");
    AddAppliance(APPLIANCE, settings);
    variables["OSTREL_PASSWORD"] = "old-pw";
    const std::string digest = PasswordDigest("old-pw");

    ASSERT_EQ(Run({"config", "get", APPLIANCE}), cli::EXIT_DONE);
    // The standard record has no target password, shown as "(empty)"; the set password is shown
    // only as "(set)".
    EXPECT_THAT(Out(), HasSubstr("\nTargetPassword = (empty)\n"));
    EXPECT_THAT(Out(), HasSubstr("\nPassword = (set)\n"));
    ASSERT_EQ(Run({"--json", "config", "get", APPLIANCE}), cli::EXIT_DONE);
    EXPECT_THAT(LastLine(), HasSubstr(R"x("TargetPassword":"(empty)")x"));
    EXPECT_THAT(LastLine(), HasSubstr(R"x("Password":"(set)")x"));
    // Neither the text nor the JSON output, nor standard error, contains the digest.
    EXPECT_THAT(Out() + Err(), Not(HasSubstr(digest)));

    ASSERT_EQ(Run({"--json", "config", "get", APPLIANCE, "--show-secrets"}), cli::EXIT_DONE);
    // --show-secrets prints the stored digest itself as the Password value.
    EXPECT_THAT(LastLine(), HasSubstr(R"("Password":")" + digest + "\""));
}

TEST_F(CliTest, ANewPasswordFromStandardInputIsSetAndThenLogsIn) {
    auto& appliance = AddAppliance(APPLIANCE);
    // CRLF line ends, a comment line and a blank line are all taken. Only the two KEY=VALUE lines
    // count.
    standardInput.str("# new credentials\r\nPassword=new pw 7\r\n\r\nUniqueName=lab\r\n");
    // "-" as the values file reads the values from standard input.
    ASSERT_EQ(Run({"--json", "config", "set", APPLIANCE, "--values-file", "-"}), cli::EXIT_DONE)
        << LastLine();
    // UniqueName is listed before Password, although Password comes first in the input.
    EXPECT_THAT(LastLine(), HasSubstr(R"("changed":["UniqueName","Password"])"));
    // The new password never appears in the output.
    EXPECT_THAT(Out(), Not(HasSubstr("new pw 7")));
    // The appliance holds the digest of the typed form (a space stands for +).
    EXPECT_EQ(appliance->Record().Password, PasswordDigest(DevicePasswordText("new pw 7")));
    variables["OSTREL_PASSWORD"] = "new pw 7";
    // Logging in with the new password shows that the appliance holds a digest the login accepts.
    EXPECT_EQ(Run({"info", APPLIANCE}), cli::EXIT_DONE) << Err();
}

TEST_F(CliTest, AValuesFileLineIsRefusedByItsNumberNeverItsText) {
    AddAppliance(APPLIANCE);
    const auto file = WriteFile("values.txt", "UniqueName=lab\nPassword secret-pw\n");
    EXPECT_EQ(Run({"--json", "config", "set", APPLIANCE, "--values-file", file.string()}),
              cli::EXIT_USAGE);
    // The error names the line by its number and the file, never by its text, because the text may
    // hold a password.
    EXPECT_THAT(LastLine(), HasSubstr("line 2 of " + file.string() + " is not KEY=VALUE"));
    EXPECT_THAT(Out() + Err(), Not(HasSubstr("secret-pw")));
    EXPECT_EQ(Run({"--json", "config", "set", APPLIANCE, "--values-file",
                   (folder / "none.txt").string()}),
              cli::EXIT_USAGE);
    // A values file that cannot be read is also a usage error.
    EXPECT_THAT(LastLine(), HasSubstr("cannot read the values file"));
    // config set with no values at all is refused as usage.
    EXPECT_EQ(Run({"--json", "config", "set", APPLIANCE}), cli::EXIT_USAGE);
    // No run in this test sent a record, since the sent log was not cleared between them.
    EXPECT_EQ(SentCount(CMD_SET_CONFIG), 0);
}

}  // namespace
}  // namespace ostrel::clitest
