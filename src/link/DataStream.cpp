/*
 * Implements the fixed-capacity byte stream declared in DataStream.h. Puts append big-endian at
 * the length and silently drop what does not fit. Gets read from the read position and report a
 * shortfall with false, so a parser can chain them with && and stop at the first missing byte. A
 * stream whose storage could not be had has capacity 0: puts do nothing and gets fail.
 */
#include "link/DataStream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace ostrel {

CDataStream::CDataStream(int capacity, const uint8_t* initial) {
    // Zeroing first means every early return below leaves an empty stream rather than one with
    // garbage fields; a capacity of 0 or less, or a failed nothrow allocation, gives capacity 0.
    Reset();
    if (capacity <= 0) {
        return;
    }
    buffer_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]);
    if (!buffer_) {
        return;
    }
    capacity_ = capacity;
    if (initial != nullptr) {
        // The caller must supply at least `capacity` readable bytes.
        std::memcpy(buffer_.get(), initial, static_cast<size_t>(capacity));
        length_ = capacity;
    }
}

CDataStream::CDataStream(std::istream& file) {
    file.seekg(0, std::ios::end);
    std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    // An empty or unseekable stream, or one over 2^31-1 bytes (too long for the int sizes), leaves
    // the stream empty.
    if (size <= 0 || size > 0x7FFFFFFF) {
        return;
    }
    buffer_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!buffer_) {
        return;
    }
    capacity_ = static_cast<int>(size);
    file.read(reinterpret_cast<char*>(buffer_.get()), size);
    // A short read leaves Length() below Capacity(), so callers should compare the two.
    length_ = static_cast<int>(file.gcount());
}

CDataStream::CDataStream(CDataStream&& other) noexcept {
    *this = std::move(other);
}

CDataStream& CDataStream::operator=(CDataStream&& other) noexcept {
    if (this != &other) {
        buffer_ = std::move(other.buffer_);
        // The exchanges zero the source, which keeps its invariant and makes its destructor
        // harmless.
        capacity_ = std::exchange(other.capacity_, 0);
        length_ = std::exchange(other.length_, 0);
        readPosition_ = std::exchange(other.readPosition_, 0);
    }
    return *this;
}

void CDataStream::Reset() {
    buffer_.reset();
    capacity_ = 0;
    length_ = 0;
    readPosition_ = 0;
}

void CDataStream::PutU8(uint8_t value) {
    if (length_ < capacity_) {
        buffer_[static_cast<size_t>(length_++)] = value;
    }
}

void CDataStream::PutU16(uint16_t value) {
    // Most significant byte first: 0x1234 is stored as 12 34.
    PutU8(static_cast<uint8_t>(value >> 8));
    PutU8(static_cast<uint8_t>(value));
}

void CDataStream::PutU32(uint32_t value) {
    PutU8(static_cast<uint8_t>(value >> 24));
    PutU8(static_cast<uint8_t>(value >> 16));
    PutU8(static_cast<uint8_t>(value >> 8));
    PutU8(static_cast<uint8_t>(value));
}

void CDataStream::PutString(const std::string& text) {
    PutU16(static_cast<uint16_t>(text.size()));
    PutBytes(reinterpret_cast<const uint8_t*>(text.data()),
             static_cast<int>(std::min<size_t>(text.size(), 0x7FFFFFFF)));
}

void CDataStream::PutBytes(const uint8_t* data, int count) {
    // Clamping to the free space and to zero means a negative count writes nothing and an overlong
    // one writes only the prefix that fits.
    int fits = std::max(0, std::min(count, capacity_ - length_));
    if (fits > 0) {
        std::memcpy(buffer_.get() + length_, data, static_cast<size_t>(fits));
        length_ += fits;
    }
}

bool CDataStream::GetU8(uint8_t& value) {
    if (readPosition_ >= length_) {
        return false;
    }
    value = buffer_[static_cast<size_t>(readPosition_++)];
    return true;
}

bool CDataStream::GetU16(uint16_t& value) {
    for (int i = 0; i < 2; ++i) {
        uint8_t byte = 0;
        if (!GetU8(byte)) {
            return false;
        }
        // Because the old value is shifted in, a caller that passes 0xFFFF and reads bytes 12 34
        // gets 0x1234 only by chance of the shift width; for GetU32 leftover high bits would
        // survive.
        value = static_cast<uint16_t>((value << 8) | byte);
    }
    return true;
}

bool CDataStream::GetU32(uint32_t& value) {
    for (int i = 0; i < 4; ++i) {
        uint8_t byte = 0;
        if (!GetU8(byte)) {
            return false;
        }
        value = (value << 8) | byte;
    }
    return true;
}

bool CDataStream::GetString(std::string& text) {
    uint16_t count = 0;
    if (!GetU16(count)) {
        return false;
    }
    if (Remaining() < count) {
        // A cut text consumes the rest of the data, so any later get also fails.
        readPosition_ = length_;
        return false;
    }
    text.assign(reinterpret_cast<const char*>(buffer_.get() + readPosition_), count);
    readPosition_ += count;
    return true;
}

void CDataStream::SetReadPosition(int position) {
    readPosition_ = std::clamp(position, 0, length_);
}

void CDataStream::Skip(int count) {
    SetReadPosition(readPosition_ + std::max(0, count));
}

void CDataStream::Commit(int count) {
    if (count > 0) {
        // A non-positive count is ignored, and the cap keeps Length() <= Capacity().
        length_ = std::min(capacity_, length_ + count);
    }
}

}  // namespace ostrel
