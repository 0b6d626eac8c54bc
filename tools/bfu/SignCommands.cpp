// ostrel-bfu keygen, sign and verify: Ed25519 keys, detached signatures of
// firmware files and folders, and checking them against the trusted keys.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include "BfuTool.h"
#include "app/FirmwareTrust.h"
#include "app/TrustedKeys.h"
#include "config/AtomicFile.h"
#include "firmware/BfuFormat.h"
#include "firmware/FirmwareSigning.h"
#include "firmware/SignatureStatement.h"
#include "platform/RegularFile.h"
#include "programming/VersionRules.h"

namespace ostrel::bfutool {

namespace {

namespace fs = std::filesystem;

// Size limit passed to ReadRegularFile for passphrase files.
constexpr size_t MAX_PASSPHRASE_FILE_SIZE = 4096;

// Splits "--option VALUE" pairs from the rest; false (after complaining) on
// an unknown option or a missing value.
bool SplitOptions(const std::vector<std::string>& args, const std::vector<std::string>& valued,
                  const std::vector<std::string>& flags,
                  std::vector<std::pair<std::string, std::string>>& options,
                  std::vector<std::string>& rest) {
    // Valued options consume the next argument. Flags take none and are stored with an empty
    // value. Any other argument starting with - is an error. Everything else, a lone - included,
    // is positional.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (std::find(valued.begin(), valued.end(), arg) != valued.end()) {
            if (i + 1 == args.size()) {
                Complain(arg + " needs a value");
                return false;
            }
            // The value is taken as is, even if it looks like an option: --key --manifest uses
            // --manifest as the key path.
            options.emplace_back(arg, args[++i]);
        } else if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
            options.emplace_back(arg, "");
        } else if (arg.size() > 1 && arg[0] == '-') {
            Complain("unknown option '" + arg + "' (try --help)");
            return false;
        } else {
            rest.push_back(arg);
        }
    }
    return true;
}

std::optional<std::string> Option(const std::vector<std::pair<std::string, std::string>>& options,
                                  const std::string& name) {
    std::optional<std::string> value;
    // The loop runs to the end, so the last occurrence wins: --key a --key b gives b.
    for (const auto& [key, text] : options) {
        if (key == name) {
            value = text;
        }
    }
    return value;
}

// The passphrase: the file's first line, without its line ending.
std::optional<std::string> ReadPassphrase(const std::string& path) {
    std::string text;
    std::string reason;
    if (ReadRegularFile(path, text, reason, MAX_PASSPHRASE_FILE_SIZE) != FileOpenResult::Ok) {
        Complain("cannot read the passphrase file '" + path + "': " + reason);
        return std::nullopt;
    }
    // Everything from the first newline on is dropped. A file with no newline is used whole.
    text = text.substr(0, text.find('\n'));
    // A CRLF line ending leaves a \r, which is removed so it is not part of the passphrase.
    if (!text.empty() && text.back() == '\r') {
        text.pop_back();
    }
    // An empty first line is refused, even if more text follows it.
    if (text.empty()) {
        Complain("the passphrase file '" + path + "' holds no passphrase");
        return std::nullopt;
    }
    return text;
}

// Creates `path` with `mode` and writes `bytes`; never replaces anything
// and never follows a link. The mode is set at creation, so a private key
// is never readable by others, not even for a moment.
bool CreateNewFile(const fs::path& path, const std::string& bytes, mode_t mode,
                   std::string& reason) {
    // O_EXCL makes creation fail if any entry exists at the path. O_NOFOLLOW refuses a symbolic
    // link as the last component. Both are decided atomically by open itself.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        reason = errno == EEXIST ? "it exists already (it is not replaced)" : std::strerror(errno);
        return false;
    }
    size_t done = 0;
    // fchmod applies the exact mode, because the mode given to open is reduced by the umask: with
    // umask 077, 0644 would come out as 0600.
    bool ok = ::fchmod(fd, mode) == 0;
    // write may take only part of the buffer, so the loop runs until every byte is out. EINTR
    // retries, while a return of 0 or any other error stops the loop.
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    // fsync runs only after a complete write, so the bytes reach the disk before success is
    // reported.
    ok = ok && ::fsync(fd) == 0;
    if (!ok) {
        reason = std::strerror(errno);
    }
    ::close(fd);
    // O_EXCL guarantees this call created the file, so removing it on failure deletes only its own
    // partial file.
    if (!ok) {
        ::unlink(path.c_str());
    }
    return ok;
}

// The passphrase file is read before the key, so a bad passphrase file fails without the key file
// being read.
std::optional<SigningKey> LoadSigningKey(const std::string& keyPath,
                                         const std::optional<std::string>& passphraseFile) {
    std::optional<std::string> passphrase;
    if (passphraseFile) {
        passphrase = ReadPassphrase(*passphraseFile);
        if (!passphrase) {
            return std::nullopt;
        }
    }
    std::string pem;
    std::string reason;
    if (ReadRegularFile(keyPath, pem, reason, MAX_KEY_FILE_SIZE) != FileOpenResult::Ok) {
        Complain("cannot read the key '" + keyPath + "': " + reason);
        return std::nullopt;
    }
    auto key = SigningKey::FromPem(pem, passphrase ? &*passphrase : nullptr, reason);
    if (!key) {
        // The keygen hint is added only when the reason contains "not Ed25519".
        Complain("'" + keyPath + "' cannot sign: " + reason +
                 (reason.find("not Ed25519") != std::string::npos
                      ? " (sign takes Ed25519 keys made by ostrel-bfu keygen)"
                      : ""));
    }
    return key;
}

// A firmware file's bytes, refused (after complaining) unless it is a .bfu
// file that loads.
std::optional<std::string> ReadFirmware(const fs::path& path, uint32_t& version) {
    std::string bytes;
    std::string reason;
    if (ReadRegularFile(path, bytes, reason, BFU_MAX_FILE_SIZE) != FileOpenResult::Ok) {
        Complain("cannot read '" + path.string() + "': " + reason);
        return std::nullopt;
    }
    // Beyond being readable, the bytes must pass CheckFirmwareBytes. On any refusal, version is
    // left untouched.
    const app::FirmwareFileCheck check = app::CheckFirmwareBytes(bytes);
    if (!check.Usable) {
        Complain("'" + path.string() + "' is not a firmware file that loads (" + check.Reason +
                 "); it is not signed");
        return std::nullopt;
    }
    version = check.Version;
    return bytes;
}

bool WriteSignature(const fs::path& path, SignatureStatement statement, const SigningKey& key) {
    // KeyId is filled in before SignedText is built, so the text is made from the statement as it
    // stands with this key's id.
    statement.KeyId = key.KeyId();
    statement.Signature = key.Sign(SignedText(statement));
    // An empty signature counts as failure, and nothing is written then.
    if (statement.Signature.empty()) {
        Complain("OpenSSL could not sign '" + path.string() + "'");
        return false;
    }
    // The signature lies beside the file, at its path plus SIGNATURE_SUFFIX.
    const fs::path sigPath = path.string() + SIGNATURE_SUFFIX;
    if (!ReplaceFileContent(sigPath, FormatSignatureFile(statement), 0644, 0644)) {
        Complain("cannot write '" + sigPath.string() + "'");
        return false;
    }
    std::cout << "signed " << path.string() << " with key " << statement.KeyId << ": "
              << sigPath.string() << '\n';
    return true;
}

bool SignFile(const fs::path& path, const SigningKey& key) {
    uint32_t version = 0;
    const auto bytes = ReadFirmware(path, version);
    if (!bytes) {
        return false;
    }
    SignatureStatement statement;
    statement.Of = SignatureStatement::Kind::Firmware;
    // Only the file name goes into the statement, not the folder it was given in.
    statement.File = path.filename().string();
    statement.Sha256 = Sha256Hex(*bytes);
    // The version comes from CheckFirmwareBytes through ReadFirmware, not from the command line.
    statement.Version = FormatVersion(version);
    return WriteSignature(path, statement, key);
}

bool HasBfuSuffix(const std::string& name) {
    // At least one character must come before the suffix, so .bfu alone is refused. The compare
    // ignores case, so APP.BFU counts.
    if (name.size() <= 4) {
        return false;
    }
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".bfu";
}

// The batch firmware table's folders: v5_0, v3_1, ...
bool IsTableFolderName(const std::string& name) {
    // Only the leading v and an underscore somewhere are checked: v5_0 and v3_1 pass, so would
    // vx_y, and v_ is too short.
    return name.size() > 2 && name[0] == 'v' && name.find('_') != std::string::npos;
}

// Adds the .bfu files directly in `dir` (regular files, no links), and
// with `descend` those of its table folders, as paths relative to the
// folder being signed.
void AddFirmwareFiles(const fs::path& dir, const std::string& prefix, bool descend,
                      std::vector<std::string>& files, std::string& error) {
    std::error_code code;
    // Listing errors go to code and end the loop instead of throwing. After the loop they are
    // reported through error.
    for (fs::directory_iterator it(dir, code), end; !code && it != end; it.increment(code)) {
        const std::string name = it->path().filename().string();
        std::error_code kind;
        // symlink_status describes a link itself, so links are neither regular files nor folders
        // here and are skipped.
        const fs::file_status status = it->symlink_status(kind);
        if (HasBfuSuffix(name) && fs::is_regular_file(status)) {
            files.push_back(prefix + name);
        } else if (descend && IsTableFolderName(name) && fs::is_directory(status)) {
            // The nested call passes descend as false, so only one level of table folders is
            // searched.
            AddFirmwareFiles(it->path(), prefix + name + "/", false, files, error);
        }
    }
    if (code) {
        error = "cannot list " + dir.string() + ": " + code.message();
    }
}

// The .bfu files of a firmware folder: those directly in it and those in
// its v*_* folders (the batch firmware table's), by relative path.
std::vector<std::string> FolderFirmware(const fs::path& folder, std::string& error) {
    std::vector<std::string> files;
    AddFirmwareFiles(folder, "", true, files, error);
    // Sorting gives the manifest the same order whatever order the directory listing yields.
    std::sort(files.begin(), files.end());
    return files;
}

bool SignFolder(const fs::path& folder, const SigningKey& key) {
    std::string error;
    const std::vector<std::string> files = FolderFirmware(folder, error);
    if (!error.empty()) {
        Complain(error);
        return false;
    }
    if (files.empty()) {
        Complain("no .bfu files in '" + folder.string() + "' or its v*_* folders: nothing to sign");
        return false;
    }
    // Every file must load and have a signable name before the manifest is written. The first that
    // fails stops the signing with nothing written.
    std::vector<ManifestEntry> entries;
    for (const std::string& relative : files) {
        uint32_t version = 0;
        const auto bytes = ReadFirmware(folder / relative, version);
        if (!bytes) {
            return false;
        }
        if (!IsSignableName(fs::path(relative).filename().string())) {
            Complain("'" + relative + "' has a name a manifest cannot hold");
            return false;
        }
        // Entries keep the path relative to the folder, such as v5_0/app.bfu, while IsSignableName
        // checks only its last component.
        entries.push_back({relative, Sha256Hex(*bytes)});
        std::cout << "listed " << relative << " (version " << FormatVersion(version) << ")\n";
    }
    const std::string manifest = FormatManifest(entries);
    const fs::path manifestPath = folder / MANIFEST_FILE_NAME;
    // The manifest is written first. Its signature is then made from the hash of the same
    // in-memory text that was written.
    if (!ReplaceFileContent(manifestPath, manifest, 0644, 0644)) {
        Complain("cannot write '" + manifestPath.string() + "'");
        return false;
    }
    SignatureStatement statement;
    // A manifest statement carries no version, and File names the manifest itself.
    statement.Of = SignatureStatement::Kind::Manifest;
    statement.File = MANIFEST_FILE_NAME;
    statement.Sha256 = Sha256Hex(manifest);
    return WriteSignature(manifestPath, statement, key);
}

}  // namespace

int RunKeygen(const std::vector<std::string>& args) {
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> rest;
    // keygen has one valued option and no flags, and exactly one NAME must remain.
    if (!SplitOptions(args, {"--passphrase-file"}, {}, options, rest)) {
        return EXIT_USAGE;
    }
    if (rest.size() != 1) {
        Complain("keygen needs exactly one NAME (try --help)");
        return EXIT_USAGE;
    }
    std::optional<std::string> passphrase;
    if (const auto file = Option(options, "--passphrase-file")) {
        passphrase = ReadPassphrase(*file);
        if (!passphrase) {
            return EXIT_BAD_FILE;
        }
    }
    // NAME may include a folder part, because .key and .pub are appended to the whole text.
    const fs::path keyPath = rest[0] + ".key";
    const fs::path pubPath = rest[0] + ".pub";
    // Both paths are checked before a key is generated, so nothing is made when either exists.
    // symlink_status sees a dangling link too, and any result other than not_found, an error
    // included, refuses.
    for (const fs::path& path : {keyPath, pubPath}) {
        std::error_code code;
        if (fs::symlink_status(path, code).type() != fs::file_type::not_found) {
            Complain("'" + path.string() + "' exists already: keygen never replaces a key");
            return EXIT_BAD_FILE;
        }
    }
    std::string reason;
    const auto key = SigningKey::Generate(reason);
    if (!key) {
        Complain(reason);
        return EXIT_BAD_FILE;
    }
    const std::string privatePem = key->PrivatePem(passphrase ? &*passphrase : nullptr);
    const std::string publicPem = key->PublicPem();
    // Empty text from PrivatePem or PublicPem counts as failure. This is checked before any file
    // is created.
    if (privatePem.empty() || publicPem.empty()) {
        Complain("OpenSSL could not write the key");
        return EXIT_BAD_FILE;
    }
    // The private key is written first, with mode 0600. CreateNewFile still refuses if a file
    // appeared at the path since the check above.
    if (!CreateNewFile(keyPath, privatePem, 0600, reason)) {
        Complain("cannot write '" + keyPath.string() + "': " + reason);
        return EXIT_BAD_FILE;
    }
    // If the public key cannot be written, the private key just created is removed, so no half
    // pair is left.
    if (!CreateNewFile(pubPath, publicPem, 0644, reason)) {
        Complain("cannot write '" + pubPath.string() + "': " + reason);
        ::unlink(keyPath.c_str());
        return EXIT_BAD_FILE;
    }
    std::cout << "wrote " << keyPath.string() << " (private: keep it secret"
              << (passphrase ? ", encrypted" : "") << ") and " << pubPath.string()
              << " (public); key id " << key->KeyId() << '\n';
    return EXIT_OK;
}

int RunSign(const std::vector<std::string>& args) {
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> rest;
    if (!SplitOptions(args, {"--key", "--passphrase-file", "--manifest"}, {}, options, rest)) {
        return EXIT_USAGE;
    }
    const auto keyPath = Option(options, "--key");
    const auto manifest = Option(options, "--manifest");
    // Exactly one of --manifest or a list of files is required. Giving both, or neither, is a
    // usage error.
    if (!keyPath || (manifest ? !rest.empty() : rest.empty())) {
        Complain("sign needs --key KEY and either FILE.bfu... or --manifest DIR (try --help)");
        return EXIT_USAGE;
    }
    // The key is loaded once and used for every file.
    const auto key = LoadSigningKey(*keyPath, Option(options, "--passphrase-file"));
    if (!key) {
        return EXIT_BAD_FILE;
    }
    if (manifest) {
        return SignFolder(*manifest, *key) ? EXIT_OK : EXIT_BAD_FILE;
    }
    bool all = true;
    for (const std::string& file : rest) {
        // SignFile comes before &&, so every file is tried even after a failure. all only records
        // that one failed.
        all = SignFile(file, *key) && all;
    }
    return all ? EXIT_OK : EXIT_BAD_FILE;
}

int RunVerify(const std::vector<std::string>& args) {
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> rest;
    if (!SplitOptions(args, {"--keys-dir"}, {}, options, rest)) {
        return EXIT_USAGE;
    }
    if (rest.empty()) {
        Complain("verify needs at least one FILE.bfu (try --help)");
        return EXIT_USAGE;
    }
    app::TrustedKeyFolders folders;
    // With --keys-dir only User is set, and the environment-based defaults are not looked up.
    if (const auto dir = Option(options, "--keys-dir")) {
        folders.User = *dir;
    } else {
        // The lookup tells an unset variable (nullopt) apart from one set to empty text.
        folders = app::DefaultTrustedKeyFolders([](const std::string& name) {
            const char* value = std::getenv(name.c_str());
            return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        });
    }
    const app::TrustedKeySet keys = app::LoadTrustedKeys(folders);
    // Warnings are printed but do not stop verification on their own.
    for (const std::string& warning : keys.Warnings) {
        Complain(warning);
    }
    if (keys.Empty()) {
        // The message names the folders searched. System is left out when empty, and an empty User
        // shows as "no user folder".
        Complain("no trusted key is installed (" +
                 (folders.System.empty() ? std::string() : folders.System.string() + ", ") +
                 (folders.User.empty() ? std::string("no user folder") : folders.User.string()) +
                 "): there is nothing to verify against");
        return EXIT_BAD_FILE;
    }
    bool all = true;
    for (const std::string& file : rest) {
        const app::VerifiedFirmware firmware = app::LoadVerifiedFirmware(file, keys, false);
        // Only the Trusted verdict passes. Any other verdict prints its text after "not trusted"
        // and makes the exit status fail, while the remaining files are still checked.
        if (firmware.Trust.Result == app::FirmwareTrust::Verdict::Trusted) {
            std::cout << file << ": " << firmware.Trust.Text << '\n';
        } else {
            std::cout << file << ": not trusted: " << firmware.Trust.Text << '\n';
            all = false;
        }
    }
    return all ? EXIT_OK : EXIT_BAD_FILE;
}

}  // namespace ostrel::bfutool
