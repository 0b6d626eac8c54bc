#include "link/Sha.h"

#include <algorithm>

#include <openssl/sha.h>

#include "link/DeviceText.h"
#include "platform/TextTrim.h"

namespace ostrel {

CSha::CSha(const std::string& text) {
    unsigned char hash[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), hash);
    static const char* const kHex = "0123456789ABCDEF";
    digest_.reserve(2 * SHA_DIGEST_LENGTH);
    for (unsigned char byte : hash) {
        digest_.push_back(kHex[byte >> 4]);
        digest_.push_back(kHex[byte & 0x0F]);
    }
}

std::string PasswordDigest(const std::string& text) {
    const std::string trimmed = Trimmed(text);
    if (trimmed.empty()) {
        return {};
    }
    // The appliance digests its own single-byte text, so the digest is taken
    // over the device bytes. A text it cannot store (which callers refuse
    // before it gets here) keeps its UTF-8 bytes.
    std::string bytes;
    return CSha(EncodeDeviceText(trimmed, bytes) ? bytes : trimmed).Digest();
}

std::string DevicePasswordText(const std::string& typed) {
    std::string text = typed;
    std::replace(text.begin(), text.end(), ' ', '+');
    return text;
}

bool IsPasswordDigest(const std::string& value) {
    return DeviceTextLength(value) == PASSWORD_DIGEST_LENGTH;
}

std::string StoredPassword(const std::string& value) {
    if (value.empty() || IsPasswordDigest(value)) {
        return value;
    }
    return PasswordDigest(value);
}

}  // namespace ostrel
