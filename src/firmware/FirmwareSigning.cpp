/*
 * Handles Ed25519 keys and signatures through OpenSSL, and adds SHA-256 hex digests and a strict
 * Base64 codec. PEM text enters through a memory BIO and becomes an EVP_PKEY, which WrongType
 * checks before it is accepted. A SigningKey then owns that key and signs with it, while bare
 * public keys travel as raw PublicKeyBytes that VerifyEd25519 rebuilds. After the OpenSSL calls
 * the error queue is cleared, so a failure here leaves nothing queued for later calls. Failures
 * come back as an error text, an empty string, a zeroed key or false, and never as an exception.
 */
#include "firmware/FirmwareSigning.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <climits>
#include <cstring>

namespace ostrel {

namespace {

// These deleters let unique_ptr release OpenSSL objects on every early return.
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using MdContextPtr = std::unique_ptr<EVP_MD_CTX, MdContextFree>;

// Lowercase, high nibble first, two characters per byte: 0xA5 gives "a5".
std::string Hex(const unsigned char* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

// BIO_new_mem_buf takes an int length, so a longer text yields a null BIO, which callers treat as
// unreadable input.
BioPtr ReadBio(std::string_view text) {
    if (text.size() > static_cast<size_t>(INT_MAX)) {
        return nullptr;
    }
    return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// Copies out whatever the memory BIO holds; with no data it gives an empty string.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

// Hands OpenSSL the passphrase, or nothing: an encrypted key without one
// fails instead of asking on the terminal.
int PassphraseCallback(char* buffer, int size, int, void* user) {
    const auto* passphrase = static_cast<const std::string*>(user);
    // Returning 0 tells OpenSSL that no passphrase is available, and a passphrase longer than its
    // buffer is refused in the same way rather than cut short.
    if (passphrase == nullptr || passphrase->size() > static_cast<size_t>(size)) {
        return 0;
    }
    std::memcpy(buffer, passphrase->data(), passphrase->size());
    return static_cast<int>(passphrase->size());
}

// "an RSA key, not Ed25519"; empty for an Ed25519 key.
std::string WrongType(EVP_PKEY* key) {
    // Only the type id decides; the type name is used just to word the message.
    if (EVP_PKEY_get_id(key) == EVP_PKEY_ED25519) {
        return "";
    }
    const char* name = EVP_PKEY_get0_type_name(key);
    return std::string("a key of type ") + (name != nullptr ? name : "unknown") + ", not Ed25519";
}

// Maps the standard alphabet to 0..63; '=' and every other character give -1, so the caller
// handles padding itself.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    return c == '/' ? 63 : -1;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return Hex(digest, sizeof digest);
}

// The id is the first KEY_ID_BYTES bytes of the SHA-256 of the raw key, printed as 2 *
// KEY_ID_BYTES hex characters.
std::string KeyIdOf(const PublicKeyBytes& key) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(key.data(), key.size(), digest);
    return Hex(digest, KEY_ID_BYTES);
}

std::string Base64Encode(std::string_view bytes) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    size_t i = 0;
    // Each 3 bytes form 24 bits, read as four 6-bit indices: "Man" is 0x4D616E, which gives
    // "TWFu".
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 |
                           static_cast<uint8_t>(bytes[i + 1]) << 8 |
                           static_cast<uint8_t>(bytes[i + 2]);
        text += alphabet[v >> 18];
        text += alphabet[v >> 12 & 63];
        text += alphabet[v >> 6 & 63];
        text += alphabet[v & 63];
    }
    // One leftover byte gives two characters and "==" ("M" becomes "TQ=="), and two leftover bytes
    // give three characters and "=".
    const size_t left = bytes.size() - i;
    if (left > 0) {
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (left == 2) {
            v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        }
        text += alphabet[v >> 18];
        text += alphabet[v >> 12 & 63];
        text += left == 2 ? alphabet[v >> 6 & 63] : '=';
        text += '=';
    }
    return text;
}

bool Base64Decode(std::string_view text, std::string& bytes) {
    bytes.clear();
    // An empty text passes and decodes to no bytes.
    if (text.size() % 4 != 0) {
        return false;
    }
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // '=' is taken only in positions 2 and 3 of the last group, and once padding starts, a
            // following non-'=' fails through the padding check below.
            if (c == '=' && last && k >= 2) {
                ++padding;
                v[k] = 0;
                continue;
            }
            v[k] = Base64Value(c);
            if (v[k] < 0 || padding > 0) {
                return false;
            }
        }
        // Packs the four 6-bit values into 24 bits; the bytes are then taken from the top, and one
        // padding character drops one byte.
        const uint32_t n = static_cast<uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
        bytes += static_cast<char>(n >> 16);
        if (padding < 2) {
            bytes += static_cast<char>(n >> 8 & 0xFF);
        }
        if (padding < 1) {
            bytes += static_cast<char>(n & 0xFF);
        }
        // Bits that padding leaves over must be zero: one text per byte string.
        if ((padding == 1 && (v[2] & 3) != 0) || (padding == 2 && (v[1] & 15) != 0)) {
            return false;
        }
    }
    return true;
}

// Takes ownership of key; key_ frees it with EVP_PKEY_free.
SigningKey::SigningKey(evp_pkey_st* key) : key_(key, [](EVP_PKEY* k) { EVP_PKEY_free(k); }) {}

std::optional<SigningKey> SigningKey::Generate(std::string& error) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (key == nullptr) {
        error = "OpenSSL could not make an Ed25519 key";
        return std::nullopt;
    }
    return SigningKey(key);
}

std::optional<SigningKey> SigningKey::FromPem(std::string_view pem, const std::string* passphrase,
                                              std::string& error) {
    BioPtr bio = ReadBio(pem);
    if (!bio) {
        error = "not a PEM private key";
        return std::nullopt;
    }
    // This guess from the text only picks the error message; OpenSSL itself decides whether the
    // key opens.
    const bool encrypted = pem.find("ENCRYPTED PRIVATE KEY") != std::string_view::npos;
    KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, PassphraseCallback,
                                       const_cast<std::string*>(passphrase)));
    ERR_clear_error();
    if (!key) {
        if (encrypted) {
            error = passphrase == nullptr
                        ? "the key is encrypted: give its passphrase with --passphrase-file"
                        : "the passphrase does not open the key";
        } else {
            error = "not a PEM private key";
        }
        return std::nullopt;
    }
    if (std::string wrong = WrongType(key.get()); !wrong.empty()) {
        error = wrong;
        return std::nullopt;
    }
    // The key is released only after every check, so a rejected key is still freed by KeyPtr.
    return SigningKey(key.release());
}

std::string SigningKey::PrivatePem(const std::string* passphrase) const {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) {
        return "";
    }
    // With a passphrase the key is written as PKCS#8 under AES-256-CBC; without one it is written
    // in the clear.
    const EVP_CIPHER* cipher = passphrase != nullptr ? EVP_aes_256_cbc() : nullptr;
    const int written = PEM_write_bio_PKCS8PrivateKey(
        bio.get(), key_.get(), cipher, nullptr, 0,
        passphrase != nullptr ? PassphraseCallback : nullptr, const_cast<std::string*>(passphrase));
    ERR_clear_error();
    // Any failure, including a passphrase too long for the callback's buffer, gives an empty
    // string.
    return written == 1 ? BioText(bio.get()) : std::string();
}

std::string SigningKey::PublicPem() const {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), key_.get()) != 1) {
        ERR_clear_error();
        return "";
    }
    return BioText(bio.get());
}

PublicKeyBytes SigningKey::PublicKey() const {
    PublicKeyBytes raw{};
    size_t length = raw.size();
    // A raw key of the wrong length counts as a failure too, and the result is then all zeros
    // rather than partly filled.
    if (EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &length) != 1 || length != raw.size()) {
        ERR_clear_error();
        raw.fill(0);
    }
    return raw;
}

std::string SigningKey::Sign(std::string_view message) const {
    MdContextPtr context(EVP_MD_CTX_new());
    unsigned char signature[ED25519_SIGNATURE_SIZE];
    size_t length = sizeof signature;
    // Ed25519 signs in one pass, so no digest is named and EVP_DigestSign takes the whole message.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1 ||
        length != sizeof signature) {
        ERR_clear_error();
        return "";
    }
    return std::string(reinterpret_cast<const char*>(signature), length);
}

bool ParsePublicKeyPem(std::string_view pem, PublicKeyBytes& raw, std::string& error) {
    BioPtr bio = ReadBio(pem);
    // A null BIO skips the read, so an oversized text gets the same "not a PEM public key" error.
    KeyPtr key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    ERR_clear_error();
    if (!key) {
        error = "not a PEM public key";
        return false;
    }
    if (std::string wrong = WrongType(key.get()); !wrong.empty()) {
        error = wrong;
        return false;
    }
    size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &length) != 1 || length != raw.size()) {
        ERR_clear_error();
        error = "the Ed25519 key cannot be read";
        return false;
    }
    return true;
}

bool VerifyEd25519(const PublicKeyBytes& raw, std::string_view message,
                   std::string_view signature) {
    // A signature of the wrong size is refused before any OpenSSL object is made.
    if (signature.size() != ED25519_SIGNATURE_SIZE) {
        return false;
    }
    KeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()));
    MdContextPtr context(EVP_MD_CTX_new());
    // A key that cannot be built, a failed init and a bad signature all give the same false, so
    // callers cannot tell them apart.
    const bool valid =
        key && context &&
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                         message.size()) == 1;
    ERR_clear_error();
    return valid;
}

}  // namespace ostrel
