#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/TrustedKeys.h"
#include "app/UpgradeRun.h"

namespace ostrel::app {

// Whether a firmware file may be programmed, judged from the local trusted
// keys and the file's detached signature: never from anything the file or
// its folder says about policy.
//
// Which signature decides: the nearest firmware.manifest, in the file's own
// folder or else in the folder above it (a batch folder holds the manifest,
// its firmware in v*_*/ below it), when there is one; the file must then be
// listed in it, by its path relative to the manifest's folder, with its
// SHA-256, and the manifest must carry a valid signature by a trusted key
// (firmware.manifest.sig). A FILE.sig beside the file is then ignored, so
// files cannot be mixed from different signed sets. Without a manifest,
// FILE.sig beside the file decides.
struct FirmwareTrust {
    enum class Verdict {
        Trusted,   // a valid signature by a trusted key
        Unsigned,  // no trusted key is installed: nothing is checked
        Refused,   // trusted keys are installed and the file has no valid signature by one
    };
    Verdict Result = Verdict::Refused;
    // Trusted: which key.
    std::string KeyName;
    std::string KeyId;
    // Trusted: "Signed by NAME (KEYID)"; Unsigned: the notice; Refused: why,
    // naming the file ("OstrelCXM_C0.bfu was changed after it was signed").
    std::string Text;
};

// The policy for one file whose bytes have been read: `bytes` are what will
// be programmed.
FirmwareTrust CheckFirmwareTrust(const std::filesystem::path& path, const std::string& bytes,
                                 const TrustedKeySet& keys);

// A firmware file read once, checked and judged: the engine programs Bytes
// (UpgradeOptions::FileBytes) and never opens the file again.
struct VerifiedFirmware {
    std::string Path;
    // Empty (null) when the file could not be read.
    std::shared_ptr<const std::string> Bytes;
    // SHA-256 of Bytes (Sha256Hex) once they were read.
    std::string Sha256;
    FirmwareFileCheck Check;
    FirmwareTrust Trust;
    // The operator let a refused file through (--allow-unsigned, or a Yes in
    // the window).
    bool Overridden = false;

    // Trusted or unsigned without trusted keys, or refused and overridden.
    bool TrustAllows() const {
        return Trust.Result != FirmwareTrust::Verdict::Refused || Overridden;
    }
    // What the front says before the upgrade: "Signed by NAME (KEYID)", the
    // unsigned notice, or after an override "FILE is not trusted: REASON;
    // upgrading with it as asked".
    std::string TrustNote() const;
};

// Reads the file (at most BFU_MAX_FILE_SIZE bytes), checks it as
// CheckFirmwareFile does and judges it (CheckFirmwareTrust). With
// `allowUnsigned` a refusal is overridden.
VerifiedFirmware LoadVerifiedFirmware(const std::string& path, const TrustedKeySet& keys,
                                      bool allowUnsigned);

// The question the window asks before it overrides a refusal (default No).
std::string TrustOverrideQuestion(const FirmwareTrust& trust);

// Every file of the batch firmware table found in a batch folder, read and
// judged before the first unit starts.
struct BatchFirmware {
    // By the file's path as the batch names it (folder / table entry).
    std::map<std::string, VerifiedFirmware> Files;
    // Refused and not overridden: the first file's reason ("" when none).
    std::string Refusal;
    // What to tell before the batch starts: the unsigned notice once, or one
    // line per overridden file.
    std::vector<std::string> Notes;

    // Trusted keys were installed when the batch read its files.
    bool KeysInstalled = false;

    bool Refused() const { return !Refusal.empty(); }
    // The file the batch read for `path`; nullptr when it was not there
    // when the batch started.
    const VerifiedFirmware* Find(const std::string& path) const;
    // What the engine programs for `path`: the bytes read when the batch
    // started. For a file that was not there then: empty bytes (a bad file)
    // once keys are trusted, else nothing (the engine opens the file).
    std::shared_ptr<const std::string> BytesFor(const std::string& path) const;
    // The operator overrode the refusal (one question per batch): every
    // refused file is let through, with a note each.
    void OverrideRefusals();
};

BatchFirmware LoadBatchFirmware(const std::filesystem::path& folder, const TrustedKeySet& keys,
                                bool allowUnsigned);

}  // namespace ostrel::app
