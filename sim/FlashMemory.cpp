#include "FlashMemory.h"

#include <algorithm>

#include "link/Sha.h"

namespace ostrel::sim {

namespace {
bool IsBlank(const uint8_t* bytes, size_t count) {
    return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == 0xFF; });
}

bool IsBlank(const FlashMemory::Page& page) {
    return IsBlank(page.data(), page.size());
}
}  // namespace

void FlashMemory::Erase(uint32_t first, uint32_t last) {
    if (first > last) {
        return;
    }
    auto it = pages_.lower_bound(PageBase(first));
    while (it != pages_.end() && it->first <= last) {
        uint32_t base = it->first;
        uint32_t from = std::max(first, base) - base;
        uint32_t to = static_cast<uint32_t>(
            std::min<uint64_t>(last, uint64_t{base} + FLASH_PAGE_SIZE - 1) - base);
        std::fill(it->second.begin() + from, it->second.begin() + to + 1, uint8_t{0xFF});
        ++it;
        DropIfBlank(base);
    }
}

void FlashMemory::DropIfBlank(uint32_t base) {
    auto it = pages_.find(base);
    if (it != pages_.end() && IsBlank(it->second)) {
        pages_.erase(it);
    }
}

bool FlashMemory::AboveLastPage(uint32_t base) const {
    return pages_.empty() || base > pages_.rbegin()->first;
}

// A simulator holds the images of many appliances, and walking one's page
// tree costs a cache miss at every level: a page above the last one, which
// is where an image being written grows, is known absent at once.
FlashMemory::PageMap::const_iterator FlashMemory::FindPage(uint32_t base) const {
    return AboveLastPage(base) ? pages_.end() : pages_.find(base);
}

template <typename Visit>
void FlashMemory::ForEachPageChunk(uint32_t address, size_t length, Visit visit) {
    size_t done = 0;
    while (done < length) {
        uint32_t at = address + static_cast<uint32_t>(done);
        uint32_t offset = at - PageBase(at);
        size_t count = std::min<size_t>(FLASH_PAGE_SIZE - offset, length - done);
        visit(PageBase(at), offset, done, count);
        done += count;
    }
}

FlashMemory::WriteResult FlashMemory::Program(uint32_t address, const uint8_t* data,
                                              size_t length) {
    if (uint64_t{address} + length > uint64_t{1} << 32) {
        return WriteResult::OutOfRange;
    }
    // Check everything before changing anything.
    bool erased = true;
    size_t newPages = 0;
    ForEachPageChunk(address, length,
                     [&](uint32_t base, uint32_t offset, size_t from, size_t count) {
                         auto it = FindPage(base);
                         const uint8_t* wanted = data + from;
                         if (it == pages_.end()) {
                             // Erased bytes take anything; a page is made
                             // only for bytes that are not 0xFF.
                             newPages += IsBlank(wanted, count) ? 0 : 1;
                             return;
                         }
                         // A bit the write wants set that the page has
                         // cleared cannot be set again.
                         uint8_t setAgain = 0;
                         for (size_t i = 0; i < count; ++i) {
                             setAgain |= static_cast<uint8_t>(~it->second[offset + i] & wanted[i]);
                         }
                         erased = erased && setAgain == 0;
                     });
    if (!erased) {
        return WriteResult::NotErased;
    }
    if (pages_.size() + newPages > maxPages_) {
        return WriteResult::Full;
    }
    ForEachPageChunk(
        address, length, [&](uint32_t base, uint32_t offset, size_t from, size_t count) {
            if (IsBlank(data + from, count)) {
                return;
            }
            // An image is written upwards, so a new page usually
            // goes after the last one.
            const auto hint = AboveLastPage(base) ? pages_.end() : pages_.lower_bound(base);
            const bool created = hint == pages_.end() || hint->first != base;
            auto it = created ? pages_.try_emplace(hint, base) : hint;
            if (created) {
                it->second.fill(0xFF);
            }
            for (size_t i = 0; i < count; ++i) {
                it->second[offset + i] &= data[from + i];
            }
        });
    return WriteResult::Written;
}

uint8_t FlashMemory::Read(uint32_t address) const {
    auto it = FindPage(PageBase(address));
    return it == pages_.end() ? uint8_t{0xFF} : it->second[address - it->first];
}

// A page at a time: a block write compares whole pages with what it brings.
std::vector<uint8_t> FlashMemory::Read(uint32_t address, size_t length) const {
    std::vector<uint8_t> bytes(length, 0xFF);
    ForEachPageChunk(address, length, [&](uint32_t base, uint32_t offset, size_t to, size_t count) {
        auto it = FindPage(base);
        if (it != pages_.end()) {
            std::copy_n(it->second.begin() + offset, count, bytes.begin() + static_cast<long>(to));
        }
    });
    return bytes;
}

bool FlashMemory::Holds(uint32_t address, const uint8_t* data, size_t length) const {
    bool same = true;
    ForEachPageChunk(
        address, length, [&](uint32_t base, uint32_t offset, size_t from, size_t count) {
            if (!same) {
                return;
            }
            auto it = FindPage(base);
            const uint8_t* wanted = data + from;
            same = it == pages_.end()
                       ? IsBlank(wanted, count)
                       : std::equal(wanted, wanted + count, it->second.begin() + offset);
        });
    return same;
}

std::string FlashMemory::Digest() const {
    std::string content;
    content.reserve(pages_.size() * (4 + FLASH_PAGE_SIZE));
    for (const auto& [base, page] : pages_) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            content.push_back(static_cast<char>((base >> shift) & 0xFF));
        }
        content.append(reinterpret_cast<const char*>(page.data()), page.size());
    }
    return CSha(content).Digest();
}

}  // namespace ostrel::sim
