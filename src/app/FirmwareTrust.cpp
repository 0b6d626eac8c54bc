/*
 * Decides whether a firmware file may be trusted and loads firmware for single upgrades and for
 * batches. With no trusted key installed every file is Unsigned. Otherwise a manifest found in the
 * file's folder or in its parent decides, and without one a signature file beside the firmware
 * must vouch for it. In both cases ReadStatement checks a signed statement against the trusted
 * keys before its hash and name are compared. LoadVerifiedFirmware reads the bytes once, keeps
 * them in a shared buffer with their SHA-256, and records the format check and the trust verdict
 * side by side. LoadBatchFirmware does this for each firmware file of the batch table that exists,
 * keeping the first refusal and the notes to show.
 */
#include "app/FirmwareTrust.h"

#include <system_error>

#include "firmware/BfuFormat.h"
#include "firmware/Firmware.h"
#include "firmware/SignatureStatement.h"
#include "platform/RegularFile.h"
#include "programming/BatchFirmwareTable.h"
#include "programming/VersionRules.h"

namespace ostrel::app {

namespace {

namespace fs = std::filesystem;
using Verdict = FirmwareTrust::Verdict;

// The reason given for a file whose name does not end in bfu.
constexpr const char* LOAD_FAILED = "Failed to load binary image";

// Every refusal carries only its text; KeyName and KeyId stay empty.
FirmwareTrust Refuse(std::string reason) {
    FirmwareTrust trust;
    trust.Result = Verdict::Refused;
    trust.Text = std::move(reason);
    return trust;
}

// Names the key that vouched, so the text shown to the user says who signed.
FirmwareTrust Trust(const TrustedKey& key) {
    FirmwareTrust trust;
    trust.Result = Verdict::Trusted;
    trust.KeyName = key.Name;
    trust.KeyId = key.KeyId;
    trust.Text = "Signed by " + key.Name + " (" + key.KeyId + ")";
    return trust;
}

// The version in a .bfu header ("" when the file is too short for one).
std::string HeaderVersion(const std::string& bytes) {
    // Twelve bytes are needed because the version takes bytes 8 to 11. A shorter file yields "",
    // which no signed version equals.
    if (bytes.size() < 12) {
        return "";
    }
    // Read as unsigned bytes so shifting cannot sign-extend. The header bytes 01 02 03 04 give
    // 0x01020304, which is then passed to FormatVersion.
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + 8;
    return FormatVersion(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
}

// Missing is kept apart from Unreadable so callers can say that a file is not signed rather than
// that it cannot be read.
enum class Presence { Missing, Read, Unreadable };

// Reads a small file of signatures or a manifest; `reason` says why not.
Presence ReadSmallFile(const fs::path& path, size_t most, std::string& text, std::string& reason) {
    // ReadRegularFile refuses files larger than `most`; every result other than Ok or Missing
    // counts as unreadable, and `reason` keeps its text.
    switch (ReadRegularFile(path, text, reason, most)) {
        case FileOpenResult::Ok:
            return Presence::Read;
        case FileOpenResult::Missing:
            return Presence::Missing;
        default:
            return Presence::Unreadable;
    }
}

// Reads and checks a statement by a trusted key; nullptr with `refusal` set
// when it is missing, damaged, by an untrusted key or does not verify.
const TrustedKey* ReadStatement(const fs::path& sigPath, SignatureStatement::Kind kind,
                                const TrustedKeySet& keys, SignatureStatement& statement,
                                FirmwareTrust& refusal) {
    const std::string name = sigPath.filename().string();
    std::string text;
    std::string reason;
    switch (ReadSmallFile(sigPath, MAX_SIGNATURE_FILE_SIZE, text, reason)) {
        case Presence::Missing:
            // The refusal text is left empty as a signal: each caller checks for it and writes its
            // own "is not signed" message.
            refusal = Refuse("");  // the caller says what is missing
            return nullptr;
        case Presence::Unreadable:
            refusal = Refuse(name + " cannot be read: " + reason);
            return nullptr;
        case Presence::Read:
            break;
    }
    // The checks run in order (parse, kind, trusted key, Ed25519 signature), and the first failure
    // gives the refusal text. The key found is returned only when all four pass.
    if (!ParseSignatureFile(text, statement, reason)) {
        refusal = Refuse(name + " is not a valid signature: " + reason);
        return nullptr;
    }
    // A manifest's signature put beside a firmware file, or the other way round, is refused here
    // even though it may verify.
    if (statement.Of != kind) {
        refusal = Refuse(name + (kind == SignatureStatement::Kind::Firmware
                                     ? " signs a manifest, not a firmware file"
                                     : " signs a firmware file, not a manifest"));
        return nullptr;
    }
    const TrustedKey* key = keys.Find(statement.KeyId);
    if (key == nullptr) {
        refusal =
            Refuse(name + " is signed by key " + statement.KeyId + ", which is not a trusted key");
        return nullptr;
    }
    // The signature covers SignedText(statement), so the File, Sha256 and Version fields the
    // callers compare are only trusted after this passes.
    if (!VerifyEd25519(key->Key, SignedText(statement), statement.Signature)) {
        refusal = Refuse("the signature in " + name + " does not verify with key " + key->Name +
                         " (" + key->KeyId + "): the signature was altered");
        return nullptr;
    }
    return key;
}

FirmwareTrust CheckBySignatureFile(const fs::path& path, const std::string& bytes,
                                   const TrustedKeySet& keys) {
    const std::string name = path.filename().string();
    // The suffix is appended to the whole name, so "a.bfu" is vouched for by "a.bfu" followed by
    // SIGNATURE_SUFFIX in the same folder.
    const fs::path sigPath = fs::path(path.string() + SIGNATURE_SUFFIX);
    SignatureStatement statement;
    FirmwareTrust refusal;
    const TrustedKey* key =
        ReadStatement(sigPath, SignatureStatement::Kind::Firmware, keys, statement, refusal);
    if (key == nullptr) {
        if (refusal.Text.empty()) {
            refusal.Text = name + " is not signed (there is no " + name + SIGNATURE_SUFFIX +
                           ") and trusted keys are installed";
        }
        return refusal;
    }
    // A valid signature copied beside a file with another name is refused, because the signed name
    // must be this file's name.
    if (statement.File != name) {
        return Refuse(name + SIGNATURE_SUFFIX + " is the signature of " + statement.File +
                      ", not of " + name);
    }
    if (statement.Sha256 != Sha256Hex(bytes)) {
        return Refuse(name + " was changed after it was signed (its SHA-256 is not the one " +
                      name + SIGNATURE_SUFFIX + " signs)");
    }
    // The signed version must equal the header's, so a file is refused if its header does not
    // carry the version that was signed.
    if (statement.Version != HeaderVersion(bytes)) {
        return Refuse(name + SIGNATURE_SUFFIX + " signs version " + statement.Version +
                      ", but the file's header says " + HeaderVersion(bytes));
    }
    return Trust(*key);
}

FirmwareTrust CheckByManifest(const fs::path& folder, const fs::path& path,
                              const std::string& bytes, const TrustedKeySet& keys) {
    // Unlike the signature file, a manifest that ManifestFolder found but that cannot be read is
    // refused outright, and nothing falls back to a per-file signature.
    const fs::path manifestPath = folder / MANIFEST_FILE_NAME;
    const std::string where = std::string(MANIFEST_FILE_NAME) + " in " + folder.string();
    std::string text;
    std::string reason;
    if (ReadSmallFile(manifestPath, MAX_MANIFEST_FILE_SIZE, text, reason) != Presence::Read) {
        return Refuse(where + " cannot be read: " + reason);
    }
    SignatureStatement statement;
    FirmwareTrust refusal;
    const TrustedKey* key =
        ReadStatement(fs::path(manifestPath.string() + SIGNATURE_SUFFIX),
                      SignatureStatement::Kind::Manifest, keys, statement, refusal);
    if (key == nullptr) {
        if (refusal.Text.empty()) {
            refusal.Text = where + " is not signed (there is no " + MANIFEST_FILE_NAME +
                           SIGNATURE_SUFFIX + ")";
        }
        return refusal;
    }
    // The signed name must be the manifest's own name, so a statement made for some other file
    // cannot vouch for this manifest.
    if (statement.File != MANIFEST_FILE_NAME) {
        return Refuse(std::string(MANIFEST_FILE_NAME) + SIGNATURE_SUFFIX + " is the signature of " +
                      statement.File + ", not of " + MANIFEST_FILE_NAME);
    }
    // The manifest's text is hashed before it is parsed, so no entry is read from a manifest that
    // does not match its signature.
    if (statement.Sha256 != Sha256Hex(text)) {
        return Refuse(where + " was changed after it was signed");
    }
    std::vector<ManifestEntry> entries;
    if (!ParseManifest(text, entries, reason)) {
        return Refuse(where + " is damaged: " + reason);
    }
    // For folder /fw and path /fw/unit/a.bfu the entry to find is "unit/a.bfu"; generic_string
    // uses forward slashes on every platform.
    const std::string relative = path.lexically_relative(folder).generic_string();
    // The first entry with this path decides; a later entry with the same path is never looked at.
    for (const auto& entry : entries) {
        if (entry.Path != relative) {
            continue;
        }
        if (entry.Sha256 != Sha256Hex(bytes)) {
            return Refuse(relative + " does not match the signed " + where +
                          " (the file was changed or swapped after signing)");
        }
        return Trust(*key);
    }
    return Refuse(relative + " is not listed in the signed " + where);
}

// The folder whose manifest decides for `path`, or empty.
fs::path ManifestFolder(const fs::path& path) {
    // For /fw/unit/a.bfu, /fw/unit is tried before /fw. Anything with the manifest's name counts,
    // even a broken link or a folder, and any stat error counts as nothing there.
    const fs::path own = path.parent_path();
    for (const fs::path& folder : {own, own.parent_path()}) {
        std::error_code error;
        if (!folder.empty() &&
            fs::symlink_status(folder / MANIFEST_FILE_NAME, error).type() !=
                fs::file_type::not_found &&
            !error) {
            return folder;
        }
        // At the root the parent is the root again, so stopping here avoids trying the same folder
        // twice.
        if (folder == folder.root_path()) {
            break;
        }
    }
    return {};
}

}  // namespace

FirmwareTrust CheckFirmwareTrust(const fs::path& path, const std::string& bytes,
                                 const TrustedKeySet& keys) {
    // With no keys nothing is refused; the verdict is Unsigned and its text says the file was not
    // checked.
    if (keys.Empty()) {
        FirmwareTrust trust;
        trust.Result = Verdict::Unsigned;
        trust.Text = "No trusted key is installed: " + path.filename().string() +
                     " is not checked for a signature";
        return trust;
    }
    std::error_code error;
    // If the absolute path cannot be formed, the path as given is used instead. Normalizing it
    // removes "." and ".." so that the parent folders and the manifest's relative name come out
    // right.
    fs::path absolute = fs::absolute(path, error);
    if (error) {
        absolute = path;
    }
    absolute = absolute.lexically_normal();
    const fs::path folder = ManifestFolder(absolute);
    return folder.empty() ? CheckBySignatureFile(absolute, bytes, keys)
                          : CheckByManifest(folder, absolute, bytes, keys);
}

// Only a refusal that was overridden gets the file name and the "upgrading with it as asked" note;
// every other verdict shows its own text.
std::string VerifiedFirmware::TrustNote() const {
    if (Trust.Result == Verdict::Refused && Overridden) {
        return fs::path(Path).filename().string() + " is not trusted: " + Trust.Text +
               "; upgrading with it as asked";
    }
    return Trust.Text;
}

VerifiedFirmware LoadVerifiedFirmware(const std::string& path, const TrustedKeySet& keys,
                                      bool allowUnsigned) {
    VerifiedFirmware firmware;
    firmware.Path = path;
    // The messages CFirmware::LoadFile gives: a file that cannot be opened,
    // a name that is not a .bfu file's, a file larger than any firmware file.
    std::string reason;
    RegularFile file;
    // As with CFirmware::LoadFile, a file that cannot be opened gets no bytes, and the same
    // message serves as both the load reason and the refusal.
    if (file.Open(path, reason) != FileOpenResult::Ok) {
        firmware.Check.Reason = "Failed to open file '" + path + "'";
        firmware.Trust = Refuse(firmware.Check.Reason);
        return firmware;
    }
    // A file over BFU_MAX_FILE_SIZE is never read: its bytes stay an empty string, it gets the
    // "Bad file" reason, and its trust is judged on those empty bytes.
    const bool tooLarge = file.Stamp().size > BFU_MAX_FILE_SIZE;
    file.Close();
    std::string bytes;
    if (!tooLarge &&
        ReadRegularFile(path, bytes, reason, BFU_MAX_FILE_SIZE) != FileOpenResult::Ok) {
        firmware.Check.Reason = "Failed to open file '" + path + "'";
        firmware.Trust = Refuse(firmware.Check.Reason);
        return firmware;
    }
    // Shared and const, so a batch can hand out the same buffer to many units without copying it.
    firmware.Bytes = std::make_shared<const std::string>(std::move(bytes));
    firmware.Sha256 = Sha256Hex(*firmware.Bytes);
    // The last three characters are lowered by OR-ing with 0x20, so ".BFU" and ".Bfu" pass too.
    // Only these three letters are checked, not the dot.
    const std::string tail = path.size() >= 3 ? path.substr(path.size() - 3) : "";
    const bool bfuName = tail.size() == 3 && (tail[0] | 0x20) == 'b' && (tail[1] | 0x20) == 'f' &&
                         (tail[2] | 0x20) == 'u';
    if (!bfuName) {
        firmware.Check.Reason = LOAD_FAILED;
    } else if (tooLarge) {
        firmware.Check.Reason = "Fatal Error: Bad file";
    } else {
        firmware.Check = CheckFirmwareBytes(*firmware.Bytes);
    }
    // The trust verdict is worked out even when the format check failed, so both reasons can be
    // shown.
    firmware.Trust = CheckFirmwareTrust(path, *firmware.Bytes, keys);
    // Only a refused file can be overridden; an Unsigned verdict, when no keys are installed,
    // needs no override.
    firmware.Overridden = firmware.Trust.Result == Verdict::Refused && allowUnsigned;
    return firmware;
}

std::string TrustOverrideQuestion(const FirmwareTrust& trust) {
    return "This firmware file cannot be trusted:\n" + trust.Text +
           "\n\nAnyone who can change the file could program every appliance with it. Upgrade "
           "with it anyway?";
}

// Files is keyed by the full path string LoadBatchFirmware built, so a lookup must use the same
// spelling.
const VerifiedFirmware* BatchFirmware::Find(const std::string& path) const {
    const auto found = Files.find(path);
    return found == Files.end() ? nullptr : &found->second;
}

std::shared_ptr<const std::string> BatchFirmware::BytesFor(const std::string& path) const {
    const VerifiedFirmware* firmware = Find(path);
    // For a file that is absent or could not be read: with keys installed the result is a shared
    // empty buffer, and without keys it is nullptr.
    if (firmware == nullptr || !firmware->Bytes) {
        return KeysInstalled ? std::make_shared<const std::string>() : nullptr;
    }
    return firmware->Bytes;
}

// Clears the batch refusal and marks each loaded file that TrustAllows rejects as overridden,
// adding one note per file. Files without bytes are left as they are.
void BatchFirmware::OverrideRefusals() {
    Refusal.clear();
    for (auto& [path, firmware] : Files) {
        if (firmware.Bytes && !firmware.TrustAllows()) {
            firmware.Overridden = true;
            Notes.push_back(firmware.TrustNote());
        }
    }
}

BatchFirmware LoadBatchFirmware(const fs::path& folder, const TrustedKeySet& keys,
                                bool allowUnsigned) {
    BatchFirmware batch;
    // Recorded here because BytesFor needs it after the keys are gone.
    batch.KeysInstalled = !keys.Empty();
    for (const fs::path& relative : BatchFirmwareTableFiles()) {
        const std::string path = (folder / relative).string();
        std::error_code error;
        // A table file that does not exist is skipped and never reaches Files; a stat error other
        // than not found still lets the load be tried, and the load then reports it.
        if (fs::symlink_status(path, error).type() == fs::file_type::not_found) {
            continue;
        }
        VerifiedFirmware firmware = LoadVerifiedFirmware(path, keys, allowUnsigned);
        // A file that cannot be read is left to the units that need it:
        // nothing of it can be programmed.
        if (firmware.Bytes && !firmware.TrustAllows() && !batch.Refused()) {
            // Only the first refused file's text becomes the batch refusal; later refused files
            // still get Overridden and notes when allowUnsigned is set.
            batch.Refusal = firmware.Trust.Text;
        }
        if (firmware.Overridden) {
            batch.Notes.push_back(firmware.TrustNote());
        }
        // Keyed by the joined path, so BytesFor and Find must be given the same string.
        batch.Files.emplace(path, std::move(firmware));
    }
    // One note for the whole batch here, in place of an Unsigned text for each file.
    if (keys.Empty()) {
        batch.Notes.push_back(
            "No trusted key is installed: the firmware files are not checked for a signature");
    }
    return batch;
}

}  // namespace ostrel::app
