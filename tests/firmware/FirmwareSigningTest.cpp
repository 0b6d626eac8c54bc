// Ed25519 keys, signed statements and manifests, and ostrel-bfu keygen, sign
// and verify run as the program they are.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "BfuToolRun.h"
#include "FirmwareFixtures.h"
#include "firmware/BfuWriter.h"
#include "firmware/FirmwareSigning.h"
#include "firmware/SignatureStatement.h"
#include "platform/ScriptedPrompter.h"
#include "support/ChildProcess.h"
#include "support/SigningFixtures.h"

namespace ostrel {
namespace {

using fwtest::TempFolder;
using fwtest::Tool;
using fwtest::ToolRun;
using ::testing::HasSubstr;
using testsupport::NewSigningKey;
using testsupport::ReadAll;
using testsupport::WriteAll;

// Fills every field except Signature, then signs SignedText of those fields, so the statement
// verifies with this key.
SignatureStatement SignedStatement(const SigningKey& key) {
    SignatureStatement statement;
    statement.File = "OstrelCXM_C0.bfu";
    statement.Sha256 = Sha256Hex("firmware bytes");
    statement.Version = "5.2.0.30";
    statement.KeyId = key.KeyId();
    statement.Signature = key.Sign(SignedText(statement));
    return statement;
}

TEST(FirmwareSigning, AStatementRoundTripsAndVerifiesOnlyWithItsKey) {
    const SigningKey key = NewSigningKey();
    const SignatureStatement statement = SignedStatement(key);
    const std::string text = FormatSignatureFile(statement);
    // The search starts at 30 to skip the "signature" inside the first line
    // ("ostrel-firmware-signature" has it at index 16). It compares everything before the final
    // signature line.
    EXPECT_EQ(text.substr(0, text.find("signature ", 30)),
              "ostrel-firmware-signature 1\nfile OstrelCXM_C0.bfu\nsha256 " + statement.Sha256 +
                  "\nversion 5.2.0.30\nkey " + key.KeyId() + "\n");

    SignatureStatement read;
    std::string error;
    ASSERT_TRUE(ParseSignatureFile(text, read, error)) << error;
    EXPECT_EQ(read.File, statement.File);
    EXPECT_EQ(read.Sha256, statement.Sha256);
    EXPECT_EQ(read.Version, statement.Version);
    EXPECT_EQ(read.KeyId, key.KeyId());
    EXPECT_TRUE(VerifyEd25519(key.PublicKey(), SignedText(read), read.Signature));
    // A key that did not sign must fail, and changing one signed field must fail with the right
    // key.
    EXPECT_FALSE(VerifyEd25519(NewSigningKey().PublicKey(), SignedText(read), read.Signature));
    read.Version = "5.2.0.31";
    EXPECT_FALSE(VerifyEd25519(key.PublicKey(), SignedText(read), read.Signature));
}

TEST(FirmwareSigning, TheKeyIdIsTheStartOfTheRawKeysSha256) {
    const SigningKey key = NewSigningKey();
    const PublicKeyBytes raw = key.PublicKey();
    const std::string digest = Sha256Hex(std::string(raw.begin(), raw.end()));
    // Sixteen hex digits are the first eight bytes of the digest.
    EXPECT_EQ(key.KeyId(), digest.substr(0, 16));
}

TEST(FirmwareSigning, PrivateKeysOpenOnlyWithTheirPassphrase) {
    const SigningKey key = NewSigningKey();
    const std::string passphrase = "two words";
    // With a passphrase the PEM is encrypted; with nullptr it is a plain PKCS#8 private key.
    const std::string encrypted = key.PrivatePem(&passphrase);
    EXPECT_THAT(encrypted, HasSubstr("BEGIN ENCRYPTED PRIVATE KEY"));
    EXPECT_THAT(key.PrivatePem(nullptr), HasSubstr("BEGIN PRIVATE KEY"));

    std::string error;
    const auto opened = SigningKey::FromPem(encrypted, &passphrase, error);
    ASSERT_TRUE(opened) << error;
    EXPECT_EQ(opened->KeyId(), key.KeyId());
    const std::string wrong = "one word";
    // A wrong passphrase and a missing one give different messages; the second names the
    // command-line option to use.
    EXPECT_FALSE(SigningKey::FromPem(encrypted, &wrong, error));
    EXPECT_EQ(error, "the passphrase does not open the key");
    EXPECT_FALSE(SigningKey::FromPem(encrypted, nullptr, error));
    EXPECT_EQ(error, "the key is encrypted: give its passphrase with --passphrase-file");
}

TEST(FirmwareSigning, OnlyEd25519PublicKeysAreRead) {
    PublicKeyBytes raw{};
    std::string error;
    // An EC public key is refused with its type named, and an OpenSSH-style line is refused as not
    // PEM.
    EXPECT_FALSE(ParsePublicKeyPem(testsupport::OtherTypePublicPem(), raw, error));
    EXPECT_EQ(error, "a key of type EC, not Ed25519");
    EXPECT_FALSE(ParsePublicKeyPem("ssh-ed25519 AAAA", raw, error));
    EXPECT_EQ(error, "not a PEM public key");
    const SigningKey key = NewSigningKey();
    ASSERT_TRUE(ParsePublicKeyPem(key.PublicPem(), raw, error)) << error;
    EXPECT_EQ(raw, key.PublicKey());
}

TEST(FirmwareSigning, Base64IsStrict) {
    std::string bytes;
    // The 16-byte text encodes with "==" padding, so the round trip covers padding.
    EXPECT_TRUE(Base64Decode(Base64Encode("any carnal pleas"), bytes));
    EXPECT_EQ(bytes, "any carnal pleas");
    EXPECT_TRUE(Base64Decode("YQ==", bytes));
    EXPECT_EQ(bytes, "a");
    // Refused: "YR==" leaves nonzero unused bits, "YQ=" and "Y===" have the wrong padding,
    // "YQ==YQ==" has padding mid-text, and whitespace or a line feed inside.
    for (const char* bad : {"YR==", "YQ=", "Y===", "YQ==YQ==", "Y Q=", "YQ\n="}) {
        EXPECT_FALSE(Base64Decode(bad, bytes)) << bad;
    }
}

// A damaged or foreign .sig file and the rule it breaks.
struct BadSignature {
    // Becomes the test's name through the generator passed to INSTANTIATE_TEST_SUITE_P.
    const char* name;
    // Turns the well-formed signature text into the damaged one.
    std::string (*make)(const std::string& good);
    // Only needs to appear within the parser's error, not equal it.
    const char* error;
};

// A good file has six lines: header, file, sha256, version, key and signature.
const BadSignature BAD_SIGNATURES[] = {
    {"Empty", [](const std::string&) { return std::string(); }, "the file is empty"},
    {"CutShort", [](const std::string& good) { return good.substr(0, good.size() / 2); },
     "does not end with a line feed"},
    {"LinesMissing",
     [](const std::string& good) { return good.substr(0, good.find("\nkey ") + 1); },
     "the signature has 4 lines, not 6"},
    {"NotASignature", [](const std::string&) { return std::string("%PDF-1.4\n"); },
     "line 1: not an ostrel firmware signature"},
    {"LaterFormat",
     [](const std::string& good) { return "ostrel-firmware-signature 2" + good.substr(27); },
     "line 1: a signature of another format version"},
    {"WindowsLineEndings",
     [](const std::string& good) {
         std::string text;
         for (char c : good) {
             text += c == '\n' ? std::string("\r\n") : std::string(1, c);
         }
         return text;
     },
     "line 1 holds a control character (a Windows line ending)"},
    {"UppercaseDigest",
     [](const std::string& good) {
         std::string text = good;
         // Adding 7 skips "sha256 ", and the loop uppercases exactly the 64 digest digits.
         const size_t at = text.find("sha256 ") + 7;
         for (size_t i = at; i < at + 64; ++i) {
             text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
         }
         return text;
     },
     "line 3: the sha256 is not 64 lowercase hexadecimal digits"},
    {"FolderInTheName",
     [](const std::string& good) {
         std::string text = good;
         // Inserts "../" right after "file ", with nothing removed.
         return text.replace(text.find("file ") + 5, 0, "../");
     },
     "line 2: the file name is empty, too long or holds a '/'"},
    {"BadVersion",
     [](const std::string& good) {
         std::string text = good;
         // Replaces the 8 characters of the version with a longer last component.
         return text.replace(text.find("5.2.0.30"), 8, "5.2.0.300");
     },
     "line 4: the version is not A.B.C.D"},
    {"ShortSignature",
     [](const std::string& good) {
         // Adding 11 keeps "\nsignature " and swaps the value for four base64 characters, which
         // decode to 3 bytes, not 64.
         return good.substr(0, good.rfind("\nsignature ") + 11) + "AAAA\n";
     },
     "line 6: the signature is not 64 bytes in base64"},
    {"Huge", [](const std::string& good) { return good + std::string(5000, 'x') + "\n"; },
     "larger than any signature"},
};

class BadSignatureTest : public ::testing::TestWithParam<BadSignature> {};

TEST_P(BadSignatureTest, IsRefusedNamingTheRule) {
    // Each case damages a freshly signed file, so only the applied change can cause the refusal.
    const std::string good = FormatSignatureFile(SignedStatement(NewSigningKey()));
    SignatureStatement statement;
    std::string error;
    EXPECT_FALSE(ParseSignatureFile(GetParam().make(good), statement, error));
    EXPECT_THAT(error, HasSubstr(GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(Files, BadSignatureTest, ::testing::ValuesIn(BAD_SIGNATURES),
                         [](const ::testing::TestParamInfo<BadSignature>& info) {
                             return std::string(info.param.name);
                         });

// A manifest round-trips its entries in order. The parser refuses paths that climb out ("../"),
// start at the root or hold an empty segment ("//"). It also refuses a repeated path, a short
// digest, the wrong keyword, a missing header and empty text, each with the rule's line.
TEST(FirmwareManifest, RoundTripsAndRefusesPathsOutOfItsFolder) {
    const std::string hash = Sha256Hex("x");
    const std::vector<ManifestEntry> entries = {{"v5_0/OstrelCXM_C0.bfu", hash},
                                                {"loader.bfu", hash}};
    std::vector<ManifestEntry> read;
    std::string error;
    ASSERT_TRUE(ParseManifest(FormatManifest(entries), read, error)) << error;
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].Path, "v5_0/OstrelCXM_C0.bfu");
    EXPECT_EQ(read[1].Sha256, hash);

    const std::string header = std::string(MANIFEST_HEADER) + "\n";
    const std::pair<std::string, std::string> bad[] = {
        {header + "file " + hash + " ../secret.bfu\n", "line 2: the path is not relative"},
        {header + "file " + hash + " /etc/x.bfu\n", "line 2: the path is not relative"},
        {header + "file " + hash + " v5_0//x.bfu\n", "line 2: the path is not relative"},
        {header + "file " + hash + " a.bfu\nfile " + hash + " a.bfu\n",
         "line 3: a.bfu is listed twice"},
        {header + "file abc a.bfu\n", "line 2: the sha256 is not 64"},
        {header + "sha256 " + hash + " a.bfu\n", "line 2 should start with \"file \""},
        {"file " + hash + " a.bfu\n", "line 1: not an ostrel firmware manifest"},
        {std::string(), "line 1: not an ostrel firmware manifest"},
    };
    for (const auto& [text, rule] : bad) {
        EXPECT_FALSE(ParseManifest(text, read, error)) << text;
        EXPECT_THAT(error, HasSubstr(rule)) << text;
    }
}

class SignTool : public ::testing::Test {
  protected:
    // Writes a one-page image of 0x42 bytes at 0x10000 with the given version as a BFU file under
    // the temporary folder, creating subfolders. Tests call it again with the same name to change
    // a file after signing.
    std::string Firmware(const std::string& name, uint32_t version) {
        ScriptedPrompter quiet;
        CFirmware image(quiet);
        image.Version = version;
        std::vector<uint8_t> bytes(1024, 0x42);
        image.AddData(0x10000, bytes.data(), 1024);
        const auto path = folder / name;
        std::filesystem::create_directories(path.parent_path());
        EXPECT_TRUE(WriteFileBytes(path, MakeBfu(image, 0)));
        return path.string();
    }
    // The folder verify reads trusted public keys from, when tests pass it with --keys-dir.
    std::string Keys() const { return (folder / "keys").string(); }

    TempFolder folder;
};

TEST_F(SignTool, KeygenWritesAPrivateKeyForItsOwnerOnlyAndNeverReplacesOne) {
    const std::string name = (folder / "release").string();
    const ToolRun made = Tool({"keygen", name});
    ASSERT_EQ(made.status, 0) << made.output;
    struct stat info {};
    ASSERT_EQ(::stat((name + ".key").c_str(), &info), 0);
    // The private key file must be readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string error;
    const auto key = SigningKey::FromPem(ReadAll(name + ".key"), nullptr, error);
    ASSERT_TRUE(key) << error;
    EXPECT_THAT(made.output, HasSubstr("key id " + key->KeyId()));
    PublicKeyBytes raw{};
    ASSERT_TRUE(ParsePublicKeyPem(ReadAll(name + ".pub"), raw, error));
    EXPECT_EQ(raw, key->PublicKey());

    // The second keygen must fail and leave the existing private key byte for byte as it was.
    const std::string before = ReadAll(name + ".key");
    const ToolRun again = Tool({"keygen", name});
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.output, HasSubstr("exists already: keygen never replaces a key"));
    EXPECT_EQ(ReadAll(name + ".key"), before);
}

TEST_F(SignTool, SignedFilesVerifyNamingTheKeyAndChangedOnesDoNot) {
    const std::string name = (folder / "keys" / "release").string();
    std::filesystem::create_directories(Keys());
    WriteAll(folder / "pass", "open sesame\n");
    ASSERT_EQ(Tool({"keygen", name, "--passphrase-file", (folder / "pass").string()}).status, 0);
    const std::string file = Firmware("fw.bfu", 0x05020014);

    // The key was made with a passphrase, so signing without --passphrase-file must fail.
    const ToolRun refused = Tool({"sign", "--key", name + ".key", file});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.output, HasSubstr("give its passphrase with --passphrase-file"));
    const ToolRun signedRun = Tool(
        {"sign", "--key", name + ".key", "--passphrase-file", (folder / "pass").string(), file});
    ASSERT_EQ(signedRun.status, 0) << signedRun.output;
    // Version 0x05020014 is written one byte per component in decimal, so 0x14 shows as 20.
    EXPECT_THAT(ReadAll(file + ".sig"), HasSubstr("version 5.2.0.20\n"));

    std::string error;
    const std::string passphrase = "open sesame";
    const auto key = SigningKey::FromPem(ReadAll(name + ".key"), &passphrase, error);
    ASSERT_TRUE(key) << error;
    const ToolRun verified = Tool({"verify", "--keys-dir", Keys(), file});
    EXPECT_EQ(verified.status, 0) << verified.output;
    // The key is named after its file's base name, "release", followed by its key id.
    EXPECT_EQ(verified.output, file + ": Signed by release (" + key->KeyId() + ")\n");

    // Rewrites the signed file with version 0x05020015, so its digest no longer matches the
    // statement.
    Firmware("fw.bfu", 0x05020015);
    const ToolRun changed = Tool({"verify", "--keys-dir", Keys(), file});
    EXPECT_EQ(changed.status, 1);
    EXPECT_THAT(changed.output, HasSubstr("not trusted: fw.bfu was changed after it was signed"));

    const ToolRun noKeys = Tool({"verify", "--keys-dir", (folder / "none").string(), file});
    EXPECT_EQ(noKeys.status, 1);
    EXPECT_THAT(noKeys.output, HasSubstr("no trusted key is installed"));
}

// Signing a folder with --manifest writes firmware.manifest listing each file by its path relative
// to that folder. Verification of a file under the folder then goes by the manifest.
TEST_F(SignTool, AFolderIsSignedAsAManifestThatDecidesForItsFiles) {
    const std::string name = (folder / "keys" / "release").string();
    std::filesystem::create_directories(Keys());
    ASSERT_EQ(Tool({"keygen", name}).status, 0);
    const std::string fleet = (folder / "fleet").string();
    const std::string c0 = Firmware("fleet/v5_0/OstrelCXM_C0.bfu", 0x05020014);
    const std::string c1 = Firmware("fleet/v5_0/OstrelCXM_C1.bfu", 0x05020014);

    const ToolRun signedRun = Tool({"sign", "--key", name + ".key", "--manifest", fleet});
    ASSERT_EQ(signedRun.status, 0) << signedRun.output;
    const std::string manifest = ReadAll(folder / "fleet" / "firmware.manifest");
    EXPECT_THAT(manifest, HasSubstr(" v5_0/OstrelCXM_C0.bfu\n"));
    EXPECT_THAT(manifest, HasSubstr(" v5_0/OstrelCXM_C1.bfu\n"));
    EXPECT_EQ(Tool({"verify", "--keys-dir", Keys(), c0, c1}).status, 0);

    // A file with a valid signature of its own that the manifest does not
    // list is refused: the manifest decides.
    const std::string extra = Firmware("fleet/v5_0/Extra.bfu", 0x05020014);
    ASSERT_EQ(Tool({"sign", "--key", name + ".key", extra}).status, 0);
    const ToolRun mixed = Tool({"verify", "--keys-dir", Keys(), extra});
    EXPECT_EQ(mixed.status, 1);
    EXPECT_THAT(mixed.output, HasSubstr("v5_0/Extra.bfu is not listed in the signed "
                                        "firmware.manifest in " +
                                        fleet));
}

TEST_F(SignTool, SignRefusesKeysOfAnotherTypeAndFilesThatDoNotLoad) {
    // Generates a P-256 EC key with OpenSSL and writes its private PEM to a memory BIO.
    EVP_PKEY* ec = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, ec, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // The pointer from BIO_get_mem_data points into the BIO, so the bytes are copied into a string
    // before BIO_free.
    WriteAll(folder / "ec.key", std::string(data, static_cast<size_t>(length)));
    BIO_free(bio);
    EVP_PKEY_free(ec);
    const std::string file = Firmware("fw.bfu", 0x05020014);

    const ToolRun wrongType = Tool({"sign", "--key", (folder / "ec.key").string(), file});
    EXPECT_EQ(wrongType.status, 1);
    EXPECT_THAT(wrongType.output, HasSubstr("a key of type EC, not Ed25519"));
    // A refused key must not leave a .sig file behind.
    EXPECT_FALSE(std::filesystem::exists(file + ".sig"));

    // A valid Ed25519 key is made, so the refusal that follows is due to the file alone.
    ASSERT_EQ(Tool({"keygen", (folder / "k").string()}).status, 0);
    WriteAll(folder / "bad.bfu", "not firmware");
    const ToolRun bad =
        Tool({"sign", "--key", (folder / "k.key").string(), (folder / "bad.bfu").string()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_THAT(bad.output, HasSubstr("is not a firmware file that loads"));
}

}  // namespace
}  // namespace ostrel
