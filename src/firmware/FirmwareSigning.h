#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct evp_pkey_st;

namespace ostrel {

// Ed25519 keys and signatures for firmware files, through OpenSSL's EVP
// interface. Keys are kept as PEM files: the private key as PKCS#8
// (encrypted only when a passphrase is given), the public key as
// SubjectPublicKeyInfo.

inline constexpr size_t ED25519_PUBLIC_KEY_SIZE = 32;
inline constexpr size_t ED25519_SIGNATURE_SIZE = 64;
// A key file is a few hundred bytes; anything larger is not one.
inline constexpr size_t MAX_KEY_FILE_SIZE = 16 * 1024;
// The key id: the first KEY_ID_BYTES bytes of the SHA-256 of the raw public
// key, in lowercase hexadecimal.
inline constexpr size_t KEY_ID_BYTES = 8;

using PublicKeyBytes = std::array<uint8_t, ED25519_PUBLIC_KEY_SIZE>;

// SHA-256 of `bytes` as 64 lowercase hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);
std::string KeyIdOf(const PublicKeyBytes& key);

// Strict base64 (RFC 4648, with padding, no line breaks or blanks).
std::string Base64Encode(std::string_view bytes);
bool Base64Decode(std::string_view text, std::string& bytes);

// An Ed25519 private key.
class SigningKey {
  public:
    // A new random key; nullopt (with `error`) when OpenSSL cannot make one.
    static std::optional<SigningKey> Generate(std::string& error);
    // Reads a PEM private key. `passphrase` (may be null) opens an encrypted
    // one; nothing is ever asked on a terminal. Nullopt with `error` saying
    // why: not a PEM private key, encrypted and no or a wrong passphrase, or
    // a key of another type ("an RSA key, not Ed25519").
    static std::optional<SigningKey> FromPem(std::string_view pem, const std::string* passphrase,
                                             std::string& error);

    // PKCS#8 PEM, encrypted with AES-256-CBC when `passphrase` is given.
    // Empty when OpenSSL fails.
    std::string PrivatePem(const std::string* passphrase) const;
    std::string PublicPem() const;
    PublicKeyBytes PublicKey() const;
    std::string KeyId() const { return KeyIdOf(PublicKey()); }
    // The 64-byte signature of `message`; empty when OpenSSL fails.
    std::string Sign(std::string_view message) const;

  private:
    explicit SigningKey(evp_pkey_st* key);
    std::shared_ptr<evp_pkey_st> key_;
};

// Reads a PEM public key. False with `error` when the text is no public key
// or the key is not Ed25519 ("an RSA key, not Ed25519").
bool ParsePublicKeyPem(std::string_view pem, PublicKeyBytes& key, std::string& error);

// Whether `signature` is a valid Ed25519 signature of `message` by `key`.
bool VerifyEd25519(const PublicKeyBytes& key, std::string_view message, std::string_view signature);

}  // namespace ostrel
