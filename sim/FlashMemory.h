#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ostrel::sim {

inline constexpr uint32_t FLASH_PAGE_SIZE = 1024;

// The appliance's flash: a sparse 32-bit address space of 1024-byte pages in
// which erased bytes read 0xFF. Like NOR flash, programming only clears bits,
// so a byte can be written once after an erase. A write that would have to set
// a cleared bit again is refused as a whole and changes nothing, which keeps
// "acknowledged" and "stored" the same thing.
class FlashMemory {
  public:
    using Page = std::array<uint8_t, FLASH_PAGE_SIZE>;
    using PageMap = std::map<uint32_t, Page>;

    enum class WriteResult {
        Written,
        NotErased,   // some byte would need a cleared bit set again
        OutOfRange,  // the data would run past 0xFFFFFFFF
        Full,        // more pages than the flash holds
    };

    explicit FlashMemory(size_t maxPages = 65536) : maxPages_(maxPages) {}

    // Sets every byte from `first` to `last` (inclusive) to 0xFF.
    void Erase(uint32_t first, uint32_t last);
    WriteResult Program(uint32_t address, const uint8_t* data, size_t length);
    WriteResult Program(uint32_t address, const std::vector<uint8_t>& data) {
        return Program(address, data.data(), data.size());
    }

    uint8_t Read(uint32_t address) const;
    std::vector<uint8_t> Read(uint32_t address, size_t length) const;
    // Whether the flash from `address` on holds exactly these bytes; the
    // range must not run past 0xFFFFFFFF.
    bool Holds(uint32_t address, const uint8_t* data, size_t length) const;

    // The pages holding at least one byte other than 0xFF, by page address.
    const PageMap& Pages() const { return pages_; }
    bool Blank() const { return pages_.empty(); }
    // SHA-1 (40 uppercase hex digits) over every non-blank page, each as its
    // 4-byte big-endian address followed by its 1024 bytes, in address order.
    std::string Digest() const;

    bool operator==(const FlashMemory& other) const { return pages_ == other.pages_; }

  private:
    static uint32_t PageBase(uint32_t address) { return address & ~(FLASH_PAGE_SIZE - 1); }
    void DropIfBlank(uint32_t base);
    bool AboveLastPage(uint32_t base) const;
    PageMap::const_iterator FindPage(uint32_t base) const;
    // Calls visit(page base, offset in the page, offset in the data, count)
    // for each piece of [address, address + length) that lies in one page.
    template <typename Visit>
    static void ForEachPageChunk(uint32_t address, size_t length, Visit visit);

    size_t maxPages_;
    PageMap pages_;
};

}  // namespace ostrel::sim
