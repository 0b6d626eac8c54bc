#include "programming/SharedImage.h"

#include <map>
#include <mutex>

namespace ostrel {

namespace {

struct Entry {
    // The bytes are compared by identity: an address that is used again
    // for other bytes after the first ones were freed does not match.
    std::weak_ptr<const std::string> bytes;
    std::weak_ptr<const CFirmware> image;
};

std::mutex lock;
std::map<const std::string*, Entry> images;

}  // namespace

std::shared_ptr<const CFirmware> SharedImageOf(const std::shared_ptr<const std::string>& bytes) {
    if (!bytes) {
        return nullptr;
    }
    std::lock_guard guard(lock);
    for (auto it = images.begin(); it != images.end();) {
        it = it->second.image.expired() ? images.erase(it) : std::next(it);
    }
    if (auto found = images.find(bytes.get()); found != images.end()) {
        if (found->second.bytes.lock() == bytes) {
            if (auto image = found->second.image.lock()) {
                return image;
            }
        }
    }
    auto image = std::make_shared<CFirmware>();
    if (!image->LoadBytes(*bytes) || image->PageCount() == 0) {
        return nullptr;
    }
    images[bytes.get()] = {bytes, image};
    return image;
}

}  // namespace ostrel
