#pragma once

#include <cstddef>
#include <string>

namespace ostrel {

// One-shot SHA-1 digest of a text, held as 40 uppercase hexadecimal digits
// (the five 32-bit result words, first word first). Computed by OpenSSL.
class CSha {
  public:
    explicit CSha(const std::string& text);
    virtual ~CSha() = default;
    const std::string& Digest() const { return digest_; }

  private:
    std::string digest_;
};

// Passwords travel and are stored only as digests: SHA-1 of the text (UTF-8)
// with white space trimmed from both ends, taken over its device bytes
// (DeviceText.h), so a password typed on any page gives the same digest; ""
// when nothing is left. A text the appliance cannot store is refused by the
// pages first (IsDeviceText); should one arrive, its UTF-8 bytes are used.
std::string PasswordDigest(const std::string& text);

// The form in which a typed device password is used, wherever it comes from
// (a page, a file, the command line, a batch line): a space stands for a plus
// sign, so "two words" and "two+words" are the same password.
std::string DevicePasswordText(const std::string& typed);

// Whether a stored password value is taken to be a digest already: exactly
// 40 characters (PASSWORD_DIGEST_LENGTH), counted as characters, not bytes.
inline constexpr size_t PASSWORD_DIGEST_LENGTH = 40;
bool IsPasswordDigest(const std::string& value);

// The stored-password rule: an empty value or a digest (IsPasswordDigest)
// stays as it is; any other value becomes its PasswordDigest.
std::string StoredPassword(const std::string& value);

}  // namespace ostrel
