#include "FlashMemory.h"

#include <algorithm>

#include "link/Sha.h"

namespace ostrel::sim {

namespace {
bool IsBlank(const FlashMemory::Page& page) {
    return std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0xFF; });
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

FlashMemory::WriteResult FlashMemory::Program(uint32_t address, const uint8_t* data,
                                              size_t length) {
    if (length == 0) {
        return WriteResult::Written;
    }
    if (uint64_t{address} + length > uint64_t{1} << 32) {
        return WriteResult::OutOfRange;
    }
    // Check everything before changing anything.
    size_t newPages = 0;
    uint32_t lastNewBase = 0;
    for (size_t i = 0; i < length; ++i) {
        uint32_t at = address + static_cast<uint32_t>(i);
        if ((Read(at) & data[i]) != data[i]) {
            return WriteResult::NotErased;
        }
        uint32_t base = PageBase(at);
        if (data[i] != 0xFF && pages_.find(base) == pages_.end() &&
            (newPages == 0 || base != lastNewBase)) {
            ++newPages;
            lastNewBase = base;
        }
    }
    if (pages_.size() + newPages > maxPages_) {
        return WriteResult::Full;
    }
    for (size_t i = 0; i < length; ++i) {
        if (data[i] == 0xFF) {
            continue;
        }
        uint32_t at = address + static_cast<uint32_t>(i);
        auto [it, created] = pages_.try_emplace(PageBase(at));
        if (created) {
            it->second.fill(0xFF);
        }
        it->second[at - it->first] &= data[i];
    }
    return WriteResult::Written;
}

uint8_t FlashMemory::Read(uint32_t address) const {
    auto it = pages_.find(PageBase(address));
    return it == pages_.end() ? uint8_t{0xFF} : it->second[address - it->first];
}

std::vector<uint8_t> FlashMemory::Read(uint32_t address, size_t length) const {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = Read(address + static_cast<uint32_t>(i));
    }
    return bytes;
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
