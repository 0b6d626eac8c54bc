#pragma once

#include <array>
#include <cstdint>

namespace ostrel {

// Size of one image page; page addresses are multiples of it.
inline constexpr uint32_t BIN_BLOCK_SIZE = 1024;

// One page of a firmware image: BIN_BLOCK_SIZE bytes at a page-aligned
// address. A new page holds 0xFF everywhere (erased flash), so bytes that no
// file record set are programmed as 0xFF.
class CBinBlock {
  public:
    explicit CBinBlock(uint32_t address) : Address(address) { Data.fill(0xFF); }
    // A page made whole at once from BIN_BLOCK_SIZE `bytes`, each XORed with
    // `mask` (what a page-sized record places into a new page).
    CBinBlock(uint32_t address, const uint8_t* bytes, uint8_t mask) : Address(address) {
        for (uint32_t i = 0; i < BIN_BLOCK_SIZE; ++i) {
            Data[i] = static_cast<uint8_t>(bytes[i] ^ mask);
        }
    }
    virtual ~CBinBlock() = default;

    std::array<uint8_t, BIN_BLOCK_SIZE> Data;
    uint32_t Address;  // address of Data[0]; a multiple of BIN_BLOCK_SIZE
};

}  // namespace ostrel
