#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>

namespace ostrel {

// Fixed-capacity byte buffer with big-endian put and get primitives and
// u16-counted texts. Every frame is built and parsed in one; whole files are
// read into one. The storage never grows: bytes written past the capacity are
// dropped silently.
//
// Invariant: 0 <= ReadPosition() <= Length() <= Capacity().
class CDataStream {
  public:
    CDataStream() = default;
    // Allocates `capacity` bytes. When `initial` is given, copies `capacity`
    // bytes from it and the stream holds them all (Length() == capacity).
    explicit CDataStream(int capacity, const uint8_t* initial = nullptr);
    // Reads the whole stream: capacity = the file's length, length = the
    // number of bytes read.
    explicit CDataStream(std::istream& file);
    virtual ~CDataStream() { Reset(); }

    CDataStream(const CDataStream&) = delete;
    CDataStream& operator=(const CDataStream&) = delete;
    // A moved-from stream is empty: no storage, capacity, length and read
    // position 0.
    CDataStream(CDataStream&& other) noexcept;
    CDataStream& operator=(CDataStream&& other) noexcept;

    // Frees the storage; capacity, length and read position become 0.
    void Reset();
    // Forgets the contents (length and read position 0), keeps the storage.
    void Clear() {
        length_ = 0;
        readPosition_ = 0;
    }

    void PutU8(uint8_t value);
    void PutU16(uint16_t value);
    void PutU32(uint32_t value);
    // The byte count as u16 (cut to 16 bits), then the bytes.
    void PutString(const std::string& text);
    // Raw bytes without a count.
    void PutBytes(const uint8_t* data, int count);

    // Each reads while bytes remain, shifting them into `value`
    // (value = value * 256 + byte); false as soon as a byte is missing, the
    // bytes already read staying consumed. Callers clear `value` first.
    bool GetU8(uint8_t& value);
    bool GetU16(uint16_t& value);
    bool GetU32(uint32_t& value);
    // A u16 count, then that many bytes. On failure `text` is unchanged.
    bool GetString(std::string& text);

    const uint8_t* Data() const { return buffer_.get(); }
    int Capacity() const { return capacity_; }
    int Length() const { return length_; }
    int ReadPosition() const { return readPosition_; }
    int Remaining() const { return length_ - readPosition_; }
    void SetReadPosition(int position);
    // Moves the read position forward by up to `count` bytes.
    void Skip(int count);

    // Receiving: a datagram is written at the write position into the free
    // space, then Commit raises the length by the count, capped at capacity.
    uint8_t* WritePointer() { return buffer_.get() + length_; }
    int FreeSpace() const { return capacity_ - length_; }
    void Commit(int count);

  private:
    std::unique_ptr<uint8_t[]> buffer_;
    int capacity_ = 0;
    int length_ = 0;
    int readPosition_ = 0;
};

}  // namespace ostrel
