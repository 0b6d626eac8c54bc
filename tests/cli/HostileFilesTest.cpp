// Configuration bundles from someone else: a value list is read only from
// the bundle's folder, and nothing is written through a link planted in it.
#include <gmock/gmock.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <fstream>
#include <sstream>

#include "CliFixture.h"
#include "config/TempFolder.h"
#include "link/Frame.h"
#include "support/FileSizeLimit.h"

namespace ostrel::clitest {
namespace {

using ::testing::HasSubstr;

using test::ReadBytes;

// BundleNaming needs an appliance added at APPLIANCE first: it writes that appliance's template
// with config get, then swaps "UniqueName=Ostrel-50" (20 characters) for "UniqueName=file@" and
// the list, so the unique name is taken from that list.
class HostileFilesTest : public CliTest {
  protected:
    // A bundle: the appliance's template naming `list` for its unique name.
    std::filesystem::path BundleNaming(const std::string& list) {
        auto ini = folder / "bundle" / "unit.ini";
        std::filesystem::create_directories(ini.parent_path());
        EXPECT_EQ(Run({"config", "get", APPLIANCE, "--ini", ini.string()}), cli::EXIT_DONE);
        std::string text = ReadBytes(ini);
        text.replace(text.find("UniqueName=Ostrel-50"), 20, "UniqueName=file@" + list);
        std::ofstream(ini, std::ios::binary) << text;
        return ini;
    }
};

struct OutsideCase {
    const char* Name;
    const char* List;  // as written after "file@"; a file "secret.key" lies outside
};

class OutsideListTest : public HostileFilesTest,
                        public ::testing::WithParamInterface<OutsideCase> {};

TEST_P(OutsideListTest, IsRefusedAndCreatesNothingUnlessAllowed) {
    auto& appliance = AddAppliance(APPLIANCE);
    const auto secret = WriteFile("secret.key", "private-line\n");
    std::string list = GetParam().List;
    // An empty List stands for the absolute path of the file outside the bundle.
    if (list.empty()) {
        list = secret.string();
    }
    auto ini = BundleNaming(list);
    // Clears the traffic of BundleNaming's config get, so only apply's requests are counted.
    ClearSent();
    // Runs once as a dry run and once for real (with --json given twice); both are refused the
    // same way and show no line of the list.
    for (const char* dryRun : {"--dry-run", "--json"}) {
        EXPECT_EQ(Run({"--json", "config", "apply", APPLIANCE, ini.string(), dryRun}),
                  cli::EXIT_USAGE);
        EXPECT_THAT(LastLine(), HasSubstr("UniqueName: the value list '" + list +
                                          "' is outside the folder of " + ini.string()));
        EXPECT_THAT(Out(), ::testing::Not(HasSubstr("private-line")));
    }
    // A refused run leaves no .asg file next to the list.
    EXPECT_FALSE(std::filesystem::exists(secret.string() + ".asg"));
    EXPECT_EQ(SentCount(CMD_SET_CONFIG), 0);

    // With --allow-outside-lists the list is read and its only line becomes the unique name.
    EXPECT_EQ(Run({"config", "apply", APPLIANCE, ini.string(), "--allow-outside-lists"}),
              cli::EXIT_DONE);
    EXPECT_EQ(appliance->Record().UniqueName, "private-line");
}

INSTANTIATE_TEST_SUITE_P(Lists, OutsideListTest,
                         ::testing::Values(OutsideCase{"Parent", "../secret.key"},
                                           OutsideCase{"Absolute", ""}),
                         [](const ::testing::TestParamInfo<OutsideCase>& info) {
                             return std::string(info.param.Name);
                         });

TEST_F(HostileFilesTest, ALinkedAssignmentFileLeavesItsTargetAlone) {
    auto& appliance = AddAppliance(APPLIANCE);
    const auto keys = WriteFile("authorized_keys", "ssh-ed25519 operator\n");
    auto ini = BundleNaming("names.txt");
    WriteFile("bundle/names.txt", "ssh-ed25519 operator\nssh-ed25519 attacker\n");
    // The bundle's .asg file for names.txt is planted as a link to a file outside the bundle.
    std::filesystem::create_symlink(keys, folder / "bundle" / "names.txt.asg");
    EXPECT_EQ(Run({"config", "apply", APPLIANCE, ini.string()}), cli::EXIT_DONE);
    // The link's target keeps its content, and the link itself is replaced by a regular file.
    EXPECT_EQ(ReadBytes(keys), "ssh-ed25519 operator\n");
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "bundle" / "names.txt.asg"));
    // The unique name set is the list's second line.
    EXPECT_EQ(appliance->Record().UniqueName, "ssh-ed25519 attacker");
}

struct PlantedCase {
    const char* Name;
    const char* Planted;  // BatchLog.txt or the journal's name
    bool Pipe;            // a named pipe, else a link to the operator's file
};

class PlantedBatchFileTest : public CliTest, public ::testing::WithParamInterface<PlantedCase> {};

// A log file or journal is planted in the batch folder as a named pipe or as a link to another
// file, and the batch must not write through it.
TEST_P(PlantedBatchFileTest, IsRefusedAtOnceAndItsTargetStaysAsItWas) {
    const auto& c = GetParam();
    const auto bashrc = WriteFile("bashrc", "# the operator's own\n");
    std::filesystem::create_directories(folder / "batch");
    const auto script = WriteFile("batch/fleet.txt", "echo owned >> ~/.bashrc\n");
    const auto planted = folder / "batch" / c.Planted;
    if (c.Pipe) {
        ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
    } else {
        std::filesystem::create_symlink(bashrc, planted);
    }
    const auto journal = (folder / "batch" / "journal.jsonl").string();
    // Runs fresh and with --resume, since both open the journal.
    for (const bool resume : {false, true}) {
        std::vector<std::string> args{"--json", "batch", script.string(), "--journal", journal};
        if (resume) {
            args.push_back("--resume");
        }
        const int status = Run(args);
        // A planted journal stops the batch with a usage error; a planted log only yields a
        // message, and the batch still ends with EXIT_DONE.
        if (std::string(c.Planted) == "journal.jsonl") {
            EXPECT_EQ(status, cli::EXIT_USAGE);
            EXPECT_THAT(LastLine(), HasSubstr("cannot open the journal '" + journal + "': it is"));
        } else {
            EXPECT_EQ(status, cli::EXIT_DONE);
            EXPECT_THAT(Out(),
                        HasSubstr("Failed to create log file '" + planted.string() + "': it is"));
        }
    }
    EXPECT_EQ(ReadBytes(bashrc), "# the operator's own\n");
    // The planted entry is still there as it was: a link stays a link and a pipe is not turned
    // into one.
    EXPECT_EQ(std::filesystem::is_symlink(planted), !c.Pipe);
}

INSTANTIATE_TEST_SUITE_P(Files, PlantedBatchFileTest,
                         ::testing::Values(PlantedCase{"LogLink", "BatchLog.txt", false},
                                           PlantedCase{"LogPipe", "BatchLog.txt", true},
                                           PlantedCase{"JournalLink", "journal.jsonl", false},
                                           PlantedCase{"JournalPipe", "journal.jsonl", true}),
                         [](const ::testing::TestParamInfo<PlantedCase>& info) {
                             return std::string(info.param.Name);
                         });

TEST_F(HostileFilesTest, ATemplateIsWrittenWholeOwnerOnlyOrFailsLoudly) {
    AddAppliance(APPLIANCE);
    auto ini = folder / "unit.ini";
    ASSERT_EQ(Run({"config", "get", APPLIANCE, "--ini", ini.string()}), cli::EXIT_DONE);
    struct stat info {};
    ASSERT_EQ(::stat(ini.c_str(), &info), 0);
    // No group or other permission bits may be set on the written template.
    EXPECT_EQ(info.st_mode & 0077, 0u) << "the template holds the password digests";

    const std::string old = "[OstrelCtCommission]\nUniqueName=stale\n";
    std::ofstream(ini, std::ios::binary) << old;
    {
        // Caps the file size at 200 for this scope only, so writing the template fails partway.
        testsupport::FileSizeLimit full(200);
        EXPECT_EQ(Run({"--json", "config", "get", APPLIANCE, "--ini", ini.string()}),
                  cli::EXIT_FAILED);
    }
    // The failure comes as code "file-error" naming the file, and the file still holds its old
    // content: the write lands whole or not at all.
    EXPECT_EQ(LastLine(), R"({"ok":false,"command":"config get","address":"192.168.1.50",)"
                          R"("answeredBy":"192.168.1.50","error":"cannot write ')" +
                              ini.string() + "'\",\"code\":\"file-error\",\"schema\":1}");
    EXPECT_THAT(Out(), ::testing::Not(HasSubstr("Wrote")));
    EXPECT_EQ(ReadBytes(ini), old);
}

}  // namespace
}  // namespace ostrel::clitest
