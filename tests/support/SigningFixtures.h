#pragma once

// Keys and signatures made in the test (Ed25519 keys are made in
// microseconds, so no private key is kept in the repository), and a public
// key of another type for the trusted-key folders.

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "firmware/FirmwareSigning.h"
#include "firmware/SignatureStatement.h"
#include "platform/RegularFile.h"
#include "programming/VersionRules.h"

namespace ostrel::testsupport {

inline SigningKey NewSigningKey() {
    std::string error;
    return *SigningKey::Generate(error);
}

inline std::string ReadAll(const std::filesystem::path& path) {
    std::string bytes;
    std::string reason;
    ReadRegularFile(path, bytes, reason);
    return bytes;
}

inline void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Installs the key's public half as NAME.pub in `folder`.
inline void InstallPublicKey(const SigningKey& key, const std::filesystem::path& folder,
                             const std::string& name) {
    std::filesystem::create_directories(folder);
    WriteAll(folder / (name + ".pub"), key.PublicPem());
}

// A PEM public key that is not Ed25519 (an EC P-256 key).
inline std::string OtherTypePublicPem() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(length));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pem;
}

// The version in a .bfu header, as a statement names it.
inline std::string HeaderVersionText(const std::string& bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + 8;
    return FormatVersion(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
}

// The .sig text for `file` as ostrel-bfu sign writes it.
inline std::string SignatureOf(const SigningKey& key, const std::filesystem::path& file) {
    const std::string bytes = ReadAll(file);
    SignatureStatement statement;
    statement.File = file.filename().string();
    statement.Sha256 = Sha256Hex(bytes);
    statement.Version = HeaderVersionText(bytes);
    statement.KeyId = key.KeyId();
    statement.Signature = key.Sign(SignedText(statement));
    return FormatSignatureFile(statement);
}

inline void SignFile(const SigningKey& key, const std::filesystem::path& file) {
    WriteAll(file.string() + SIGNATURE_SUFFIX, SignatureOf(key, file));
}

// firmware.manifest and its signature in `folder`, listing `files` (relative
// paths) with their SHA-256 now.
inline void SignManifest(const SigningKey& key, const std::filesystem::path& folder,
                         const std::vector<std::string>& files) {
    std::vector<ManifestEntry> entries;
    for (const auto& file : files) {
        entries.push_back({file, Sha256Hex(ReadAll(folder / file))});
    }
    const std::string manifest = FormatManifest(entries);
    WriteAll(folder / MANIFEST_FILE_NAME, manifest);
    SignatureStatement statement;
    statement.Of = SignatureStatement::Kind::Manifest;
    statement.File = MANIFEST_FILE_NAME;
    statement.Sha256 = Sha256Hex(manifest);
    statement.KeyId = key.KeyId();
    statement.Signature = key.Sign(SignedText(statement));
    WriteAll(folder / (std::string(MANIFEST_FILE_NAME) + SIGNATURE_SUFFIX),
             FormatSignatureFile(statement));
}

}  // namespace ostrel::testsupport
