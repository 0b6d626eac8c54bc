#include "link/Sha.h"

#include <openssl/sha.h>

#include <cctype>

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
    auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && isSpace(text[end - 1])) {
        --end;
    }
    if (begin == end) {
        return {};
    }
    return CSha(text.substr(begin, end - begin)).Digest();
}

std::string StoredPassword(const std::string& value) {
    if (value.empty() || value.size() == 40) {
        return value;
    }
    return PasswordDigest(value);
}

}  // namespace ostrel
