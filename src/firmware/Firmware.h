#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "firmware/BinBlock.h"
#include "platform/Prompter.h"

namespace ostrel {

// Which part of the device flash an image is meant for, judged from where its
// pages lie (see CFirmware::GetLayoutKind). The values are fixed: the
// programming engine compares against them.
enum LayoutKind : int {
    LAYOUT_OTHER = 0,         // fits no known role
    LAYOUT_LOW = 1,           // within the first 64 KiB (or empty)
    LAYOUT_AT_64K = 2,        // starts at 0x10000
    LAYOUT_TOP_PAGE = 3,      // reaches the topmost page 0xFFFFFC00
    LAYOUT_ZERO_OR_HIGH = 4,  // starts at 0 and passes 64 KiB, or starts at 0x10000000
};

// The most pages one image holds (64 MiB). Real images are a few hundred
// pages; the bound keeps a crafted file from exhausting memory.
inline constexpr size_t MAX_IMAGE_PAGES = 65536;

// A firmware image: a sparse 32-bit address space held as 1 KiB pages in
// strictly ascending address order, plus the version from the file it was
// read from.
//
// Invariants: page addresses are multiples of BIN_BLOCK_SIZE, unique and
// ascending from head to tail; a page exists only if a byte in it was placed;
// unplaced bytes are 0xFF; the image owns its pages.
//
// Typical use:
//
//     CFirmware image(prompter);
//     if (!image.LoadFile(path) || image.PageCount() == 0) { /* failed */ }
//     for (const CBinBlock& page : image.Pages()) { /* ascending */ }
class CFirmware {
  public:
    // Pages keyed by address. The pages themselves sit in slabs of
    // PAGES_PER_SLAB, so that making and freeing many pages costs few
    // allocations; a page never moves while it exists.
    using PageMap = std::map<uint32_t, CBinBlock*>;

    // Walks the pages from head to tail, yielding const CBinBlock&.
    class PageIterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CBinBlock;
        using difference_type = std::ptrdiff_t;
        using pointer = const CBinBlock*;
        using reference = const CBinBlock&;

        PageIterator() = default;
        explicit PageIterator(PageMap::const_iterator it) : it_(it) {}
        reference operator*() const { return *it_->second; }
        pointer operator->() const { return it_->second; }
        PageIterator& operator++() {
            ++it_;
            return *this;
        }
        PageIterator operator++(int) {
            PageIterator old = *this;
            ++it_;
            return old;
        }
        bool operator==(const PageIterator& other) const = default;

      private:
        PageMap::const_iterator it_;
    };

    struct PageRange {
        PageIterator first;
        PageIterator last;
        PageIterator begin() const { return first; }
        PageIterator end() const { return last; }
    };

    // Messages about failed loads go to `prompter`, which must outlive the image.
    explicit CFirmware(Prompter& prompter) : prompter_(&prompter) {}
    // An image that shows no messages: a failure's message is only kept
    // (FailureMessage), for callers that report it themselves.
    CFirmware() = default;
    virtual ~CFirmware() { FreeBlocks(); }
    CFirmware(const CFirmware&) = delete;
    CFirmware& operator=(const CFirmware&) = delete;

    // Firmware version a.b.c.d packed as (a<<24)|(b<<16)|(c<<8)|d; 0 until a
    // file sets it. FreeBlocks leaves it alone.
    uint32_t Version = 0;

    // Deletes every page. Version is kept.
    void FreeBlocks();

    // Places `length` bytes at consecutive addresses from `address` (32-bit,
    // wrapping past 0xFFFFFFFF to 0), creating pages as needed; later data
    // overwrites earlier. False, after showing "Failed to create Binary Data
    // Block", only when a page cannot be created (out of memory, or the image
    // already holds PageLimit() pages); pages made before then stay.
    bool AddData(uint32_t address, const uint8_t* bytes, uint32_t length);

    // Reads a firmware file into the image (emptied first). Non-zero on
    // success; an empty image also counts as a failed load for every caller,
    // so check PageCount() too. Only names ending in "bfu" (any case) are
    // read; others fail without a message.
    int LoadFile(const std::string& path);
    // Reads a .bfu file from `file` into the (emptied) image and sets
    // Version. A file with another magic loads nothing and returns true.
    // Every other failure shows "Fatal Error: Bad file" and returns false.
    // The file is read once: its CRC, its records and their placement in
    // one pass.
    bool LoadBinary(std::istream& file, uint32_t expectedMagic);
    // LoadFile on a .bfu file's bytes already in memory (read and checked
    // once, then programmed as they are: the file is not opened again).
    // Same results and messages as LoadBinary with the .bfu magic.
    bool LoadBytes(const std::string& bytes);

    // Why the last LoadFile or LoadBinary failed (which record, which
    // offset, which rule), or what it found instead of an image (another
    // magic); empty after a load that found an image.
    const std::string& LoadError() const { return loadError_; }
    // The operator's message for the last failure ("Fatal Error: Bad file",
    // "Failed to open file '...'", "Failed to create Binary Data Block"),
    // whether or not a prompter showed it; empty when the last load showed
    // none.
    const std::string& FailureMessage() const { return failureMessage_; }

    size_t PageCount() const { return blocks_.size(); }
    // Head (lowest) and tail (highest) page; nullptr when the image is empty.
    const CBinBlock* HeadPage() const;
    const CBinBlock* TailPage() const;
    // Ascending page order, head to tail.
    PageRange Pages() const { return {PageIterator(blocks_.begin()), PageIterator(blocks_.end())}; }
    // Address of the head page, and the last byte the tail page covers;
    // both 0 for an empty image.
    uint32_t FirstAddress() const;
    uint32_t EndAddress() const;

    LayoutKind GetLayoutKind() const;

    // Most pages AddData will create; MAX_IMAGE_PAGES unless changed.
    size_t PageLimit() const { return pageLimit_; }
    void SetPageLimit(size_t limit) { pageLimit_ = limit; }

  private:
    // AddData with every byte XORed with `mask` on the way in; `tell` shows
    // the message about a page that cannot be created.
    bool PlaceData(uint32_t address, const uint8_t* bytes, uint32_t length, uint8_t mask,
                   bool tell);
    // The page at `base`, created if missing; nullptr if it cannot be. A
    // page created for `whole` (BIN_BLOCK_SIZE bytes, or nullptr) is made
    // from those bytes XORed with `mask`, and `filled` is set.
    CBinBlock* PageAt(uint32_t base, const uint8_t* whole, uint8_t mask, bool& filled);
    // Storage for one more page; nullptr when there is none.
    void* NewPageStorage();
    // Reads `size` bytes through `read` (which returns the count read, 0 at
    // the end, -1 on an error with loadError_ set) as a .bfu file.
    bool ReadBinary(uint64_t size, uint32_t expectedMagic,
                    const std::function<long(uint8_t*, size_t)>& read);
    // Shows "Fatal Error: Bad file" when `read` is false; returns it.
    bool FinishBinary(bool read);
    // Keeps `message` as FailureMessage and shows it through the prompter,
    // if there is one.
    void Tell(const std::string& message);

    static constexpr size_t PAGES_PER_SLAB = 64;
    struct Slab {
        alignas(CBinBlock) unsigned char storage[PAGES_PER_SLAB][sizeof(CBinBlock)];
    };

    Prompter* prompter_ = nullptr;
    PageMap blocks_;  // ascending by address, head to tail
    std::vector<std::unique_ptr<Slab>> slabs_;
    size_t slabPagesUsed_ = PAGES_PER_SLAB;  // in slabs_.back()
    size_t pageLimit_ = MAX_IMAGE_PAGES;
    std::string loadError_;
    std::string failureMessage_;
};

}  // namespace ostrel
