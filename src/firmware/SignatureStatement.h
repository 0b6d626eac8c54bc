#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Detached signatures of firmware files and firmware folders.
//
// FILE.bfu.sig holds one signed statement about FILE.bfu, in lines ending
// with a line feed, in this order:
//
//     ostrel-firmware-signature 1
//     file OstrelCXM_C0.bfu                  base name of the signed file
//     sha256 <64 lowercase hex digits>       of the whole file
//     version 5.2.0.30                       the version in its header
//     key <16 lowercase hex digits>          id of the signing key
//     signature <base64 of 64 bytes>         Ed25519, over the lines above
//
// A signed folder has firmware.manifest, which lists files by their path
// relative to the folder:
//
//     ostrel-firmware-manifest 1
//     file <sha256> v5_0/OstrelCXM_C0.bfu
//     ...
//
// and firmware.manifest.sig, a statement of the same form whose first line is
// "ostrel-manifest-signature 1" and which has no version line.
//
// Both are read as hostile input: bounded in size, every line checked, and a
// refusal names the line and the rule.

inline constexpr const char* SIGNATURE_SUFFIX = ".sig";
inline constexpr const char* MANIFEST_FILE_NAME = "firmware.manifest";
inline constexpr const char* FIRMWARE_SIGNATURE_HEADER = "ostrel-firmware-signature 1";
inline constexpr const char* MANIFEST_SIGNATURE_HEADER = "ostrel-manifest-signature 1";
inline constexpr const char* MANIFEST_HEADER = "ostrel-firmware-manifest 1";
inline constexpr size_t MAX_SIGNATURE_FILE_SIZE = 4096;
inline constexpr size_t MAX_MANIFEST_FILE_SIZE = 1024 * 1024;
inline constexpr size_t MAX_MANIFEST_ENTRIES = 4096;
inline constexpr size_t MAX_SIGNED_NAME_LENGTH = 1024;

struct SignatureStatement {
    enum class Kind { Firmware, Manifest };
    Kind Of = Kind::Firmware;
    std::string File;       // base name of the signed file
    std::string Sha256;     // lowercase hexadecimal
    std::string Version;    // "A.B.C.D"; firmware statements only
    std::string KeyId;      // lowercase hexadecimal
    std::string Signature;  // the raw Ed25519 signature
};

// The bytes the signature covers: every line of the statement before the
// signature line.
std::string SignedText(const SignatureStatement& statement);
// The whole .sig file.
std::string FormatSignatureFile(const SignatureStatement& statement);
// Reads a .sig file. False with `error` ("line 3: the sha256 is not 64
// lowercase hexadecimal digits") when it is not a statement of this form.
bool ParseSignatureFile(std::string_view text, SignatureStatement& statement, std::string& error);

struct ManifestEntry {
    std::string Path;  // relative, '/' between folders, no "." or ".." parts
    std::string Sha256;
};

std::string FormatManifest(const std::vector<ManifestEntry>& entries);
// Reads a manifest; false with `error` naming the line and the rule (and
// `entries` empty). A path listed twice is refused.
bool ParseManifest(std::string_view text, std::vector<ManifestEntry>& entries, std::string& error);

// Whether `name` may stand in a statement's file line or a manifest path
// part: not empty, at most MAX_SIGNED_NAME_LENGTH bytes, no control
// characters, no '/'.
bool IsSignableName(std::string_view name);

}  // namespace ostrel
