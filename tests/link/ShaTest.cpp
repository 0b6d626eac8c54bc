/*
 * Checks the password digests: PasswordDigest trims surrounding blanks, tabs and newlines before
 * hashing and returns uppercase hex. StoredPassword passes any 40-character text through unchanged
 * and digests every other length.
 */
#include "link/Sha.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(PasswordDigest, StandardSha1InUppercaseHexOfTheTrimmedText) {
    EXPECT_EQ(PasswordDigest("abc"), "A98DD75BD4EA27CA8DCDFD604F907E06161E6CFE");
    EXPECT_EQ(PasswordDigest("  abc\t\n"), "A98DD75BD4EA27CA8DCDFD604F907E06161E6CFE");
    // Text that trims to nothing gives empty text, not the digest that CSha itself gives for empty
    // input below.
    EXPECT_EQ(PasswordDigest("   "), "");
    EXPECT_EQ(PasswordDigest(""), "");
    EXPECT_EQ(CSha("").Digest(), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

TEST(StoredPassword, FortyCharactersStayOtherLengthsBecomeDigests) {
    const std::string forty(40, 'z');  // not hexadecimal, still taken as a digest
    EXPECT_EQ(StoredPassword(forty), forty);
    // An empty input stays empty, which matches what PasswordDigest gives for it.
    EXPECT_EQ(StoredPassword(""), "");
    EXPECT_EQ(StoredPassword(std::string(39, 'a')), PasswordDigest(std::string(39, 'a')));
    EXPECT_EQ(StoredPassword(std::string(41, 'a')), PasswordDigest(std::string(41, 'a')));
    // Six characters is not 40, so the result is a 40-character digest.
    EXPECT_EQ(StoredPassword("secret").size(), 40u);
}

}  // namespace
}  // namespace ostrel
