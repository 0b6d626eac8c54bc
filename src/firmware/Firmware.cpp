/*
 * Holds a firmware image as pages in an address-keyed map, with the pages living in fixed-size
 * slabs. PlaceData splits a byte run at page boundaries, and PageAt finds or creates each page,
 * refusing once the page limit is reached. NewPageStorage hands out slab slots, and FreeBlocks
 * drops the map and the slabs together. The accessors read the head and tail of the map, and
 * GetLayoutKind classifies the image from them.
 */
#include "firmware/Firmware.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ostrel {

bool CFirmware::AddData(uint32_t address, const uint8_t* bytes, uint32_t length) {
    return PlaceData(address, bytes, length, 0, true);
}

bool CFirmware::PlaceData(uint32_t address, const uint8_t* bytes, uint32_t length, uint8_t mask,
                          bool tell) {
    while (length > 0) {
        // For example, address 0x1234 gives base 0x1000 and a chunk of at most 0x1400 - 0x1234 =
        // 0x1CC bytes.
        const uint32_t base = address & ~(BIN_BLOCK_SIZE - 1);
        // Bytes up to the end of the page; for the topmost page base + 1024
        // wraps to 0 and the difference still comes out right.
        const uint32_t chunk = std::min(base + BIN_BLOCK_SIZE - address, length);
        bool filled = false;
        // Only a run covering a whole page lets the new page be built straight from the bytes,
        // which skips the 0xFF fill and a second copy.
        CBinBlock* page = PageAt(base, chunk == BIN_BLOCK_SIZE ? bytes : nullptr, mask, filled);
        if (page == nullptr) {
            if (tell) {
                Tell("Failed to create Binary Data Block");
            }
            return false;
        }
        uint8_t* out = page->Data.data() + (address - base);
        if (filled) {
            // the new page was made from these bytes
        } else if (mask == 0) {
            std::memcpy(out, bytes, chunk);
        } else {
            for (uint32_t i = 0; i < chunk; ++i) {
                out[i] = static_cast<uint8_t>(bytes[i] ^ mask);
            }
        }
        address += chunk;
        bytes += chunk;
        length -= chunk;
    }
    return true;
}

void* CFirmware::NewPageStorage() {
    try {
        // slabPagesUsed_ starts at PAGES_PER_SLAB, so the very first page also allocates the first
        // slab.
        if (slabPagesUsed_ == PAGES_PER_SLAB) {
            slabs_.push_back(std::unique_ptr<Slab>(new Slab));  // left unset: pages fill it
            slabPagesUsed_ = 0;
        }
        return slabs_.back()->storage[slabPagesUsed_++];
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CBinBlock* CFirmware::PageAt(uint32_t base, const uint8_t* whole, uint8_t mask, bool& filled) {
    // Pages mostly come in ascending order: try the end first.
    auto next = !blocks_.empty() && blocks_.rbegin()->first < base ? blocks_.end()
                                                                   : blocks_.lower_bound(base);
    if (next != blocks_.end() && next->first == base) {
        return next->second;
    }
    // The limit is checked only for new pages, so data for pages that already exist is still
    // placed at the limit.
    if (blocks_.size() >= pageLimit_) {
        return nullptr;
    }
    void* storage = NewPageStorage();
    if (storage == nullptr) {
        return nullptr;
    }
    CBinBlock* page = whole != nullptr ? new (storage) CBinBlock(base, whole, mask)
                                       : new (storage) CBinBlock(base);
    try {
        blocks_.emplace_hint(next, base, page);
    } catch (const std::bad_alloc&) {
        // Hands back the slot just taken; the page built in it needs no destruction, because its
        // destructor does nothing.
        --slabPagesUsed_;  // the page is given up unused
        return nullptr;
    }
    filled = whole != nullptr;
    return page;
}

void CFirmware::Tell(const std::string& message) {
    failureMessage_ = message;
    if (prompter_ != nullptr) {
        prompter_->Tell(message);
    }
}

void CFirmware::FreeBlocks() {
    // A page's destructor does nothing, so releasing the slabs ends the
    // pages' lives without touching each one.
    blocks_.clear();
    slabs_.clear();
    // Makes the next page allocate a fresh slab.
    slabPagesUsed_ = PAGES_PER_SLAB;
}

const CBinBlock* CFirmware::HeadPage() const {
    return blocks_.empty() ? nullptr : blocks_.begin()->second;
}

const CBinBlock* CFirmware::TailPage() const {
    return blocks_.empty() ? nullptr : blocks_.rbegin()->second;
}

uint32_t CFirmware::FirstAddress() const {
    return blocks_.empty() ? 0 : blocks_.begin()->first;
}

uint32_t CFirmware::EndAddress() const {
    // Gives the last byte, not one past it: a tail page at 0xFFFFFC00 gives 0xFFFFFFFF without
    // wrapping.
    return blocks_.empty() ? 0 : blocks_.rbegin()->first + (BIN_BLOCK_SIZE - 1);
}

LayoutKind CFirmware::GetLayoutKind() const {
    if (blocks_.empty()) {
        return LAYOUT_LOW;
    }
    const uint32_t first = FirstAddress();
    const uint32_t tail = blocks_.rbegin()->first;
    // The tests run in order, so an image from 0 that ends below 64 KiB is LAYOUT_LOW. A first
    // page at 0x10000 wins over one that reaches the top page.
    if (first == 0 && tail + (BIN_BLOCK_SIZE - 1) < 0x10000) {
        return LAYOUT_LOW;
    }
    if (first == 0x10000) {
        return LAYOUT_AT_64K;
    }
    if (tail == 0xFFFFFC00) {
        return LAYOUT_TOP_PAGE;
    }
    // Whatever is left starts at 0 or at 0x10000000 and does not reach the top page.
    if (first != 0 && first != 0x10000000) {
        return LAYOUT_OTHER;
    }
    return LAYOUT_ZERO_OR_HIGH;
}

}  // namespace ostrel
