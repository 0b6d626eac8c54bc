#pragma once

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

// The stored-password rule: a value of length 0 or exactly 40 characters
// (taken to be a digest already) stays as it is; any other value becomes its
// PasswordDigest.
std::string StoredPassword(const std::string& value);

}  // namespace ostrel
