// Where trusted keys are looked for, and how a key set is read from them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "app/TrustedKeys.h"
#include "support/SigningFixtures.h"

namespace ostrel::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Builds the folders from a map of variables. The lookup answers from the map, or gives nullopt
// for an absent name, so each case decides exactly which variables DefaultTrustedKeyFolders sees.
TrustedKeyFolders FoldersFor(std::map<std::string, std::string> variables) {
    return DefaultTrustedKeyFolders(
        [&variables](const std::string& name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            if (found == variables.end()) {
                return std::nullopt;
            }
            return found->second;
        });
}

TEST(TrustedKeyFolders, AreTheMachinesAndTheUsersConfigurationFolders) {
    EXPECT_EQ(FoldersFor({}).System, "/etc/ostrel/trusted-keys.d");
    // Without HOME there is no user folder, and the field is left empty.
    EXPECT_EQ(FoldersFor({}).User, "");
    EXPECT_EQ(FoldersFor({{"HOME", "/home/op"}}).User, "/home/op/.config/ostrel/trusted-keys.d");
    // An absolute XDG_CONFIG_HOME replaces HOME/.config as the base of the user folder.
    EXPECT_EQ(FoldersFor({{"HOME", "/home/op"}, {"XDG_CONFIG_HOME", "/cfg"}}).User,
              "/cfg/ostrel/trusted-keys.d");
    // A relative XDG_CONFIG_HOME is not a base folder.
    EXPECT_EQ(FoldersFor({{"HOME", "/home/op"}, {"XDG_CONFIG_HOME", "cfg"}}).User,
              "/home/op/.config/ostrel/trusted-keys.d");
}

TEST(TrustedKeySet, ReadsEveryEd25519KeyOnceAndNamesWhatItIgnores) {
    const auto root = std::filesystem::temp_directory_path() /
                      ("ostrel-keys-" + std::to_string(std::random_device{}()));
    const SigningKey a = testsupport::NewSigningKey();
    const SigningKey b = testsupport::NewSigningKey();
    testsupport::InstallPublicKey(a, root / "system", "alpha");
    testsupport::InstallPublicKey(b, root / "user", "beta");
    // The same key a, under a second name. The set keeps it once, as alpha from the system folder,
    // which was read first, and gives no warning for the repeat.
    testsupport::InstallPublicKey(a, root / "user", "alpha-again");
    testsupport::WriteAll(root / "user" / "ec.pub", testsupport::OtherTypePublicPem());
    testsupport::WriteAll(root / "user" / "notes.txt", "not a key");

    const TrustedKeySet set = LoadTrustedKeys({root / "system", root / "user"});
    ASSERT_EQ(set.Keys.size(), 2u);
    EXPECT_EQ(set.Keys[0].Name, "alpha");
    EXPECT_EQ(set.Keys[1].Name, "beta");
    ASSERT_NE(set.Find(b.KeyId()), nullptr);
    EXPECT_EQ(set.Find(b.KeyId())->Name, "beta");
    // Only the EC key is reported. notes.txt and the duplicate key are skipped without a warning.
    EXPECT_THAT(set.Warnings,
                ElementsAre("ignoring trusted key " + (root / "user" / "ec.pub").string() +
                            ": a key of type EC, not Ed25519"));

    // A missing folder and an empty path give an empty set rather than an error.
    EXPECT_TRUE(LoadTrustedKeys({root / "missing", {}}).Empty());
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace ostrel::app
