// Reading a binary firmware file (.bfu) into a CFirmware.
//
// The file is read in pieces, and each piece is used once while it is fresh
// in the cache: it goes into the CRC, its records are walked and their
// payloads placed into pages. The CRC decides last: when it does not hold,
// whatever was placed is dropped and the file counts as damaged, whatever
// else was found in it.
#include <algorithm>
#include <cctype>
#include <functional>
#include <istream>
#include <memory>

#include "firmware/BfuFormat.h"
#include "firmware/Firmware.h"
#include "firmware/FirmwareCrc.h"
#include "platform/RegularFile.h"

namespace ostrel {

namespace {

constexpr size_t READ_PIECE_SIZE = 128 * 1024;

bool HasBfuName(const std::string& path) {
    std::string tail = path.substr(path.size() - std::min<size_t>(path.size(), 3));
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return tail == "BFU";
}

uint32_t BigEndianAt(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

std::string Hex32(uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) {
        text += digits[(value >> shift) & 0xF];
    }
    return text;
}

// Walks a .bfu file fed to it in order, piece by piece.
class BfuWalk {
  public:
    using Place =
        std::function<bool(uint32_t address, const uint8_t* bytes, uint32_t length, uint8_t mask)>;

    // Damaged: too short, a wrong CRC or a cut header; nothing of it counts.
    // BadRecord and NoPage: a sound file whose records cannot be loaded.
    enum class Outcome { Loaded, OtherMagic, Damaged, BadRecord, NoPage };

    // `pageLimit` only goes into the reason when a page cannot be made.
    BfuWalk(uint64_t size, uint32_t expectedMagic, size_t pageLimit, Place place)
        : size_(size),
          expectedMagic_(expectedMagic),
          pageLimit_(pageLimit),
          place_(std::move(place)) {}

    void Feed(const uint8_t* data, size_t count) {
        Checksum(data, count);
        while (count > 0 && state_ != State::Finished) {
            const size_t used = Walk(data, count);
            data += used;
            count -= used;
            offset_ += used;
        }
        offset_ += count;
    }

    // After the whole file has been fed.
    Outcome Finish(std::string& reason) {
        if (size_ < BFU_CRC_SIZE) {
            reason =
                "the file is shorter than its 4-byte CRC (" + std::to_string(size_) + " bytes)";
            return Outcome::Damaged;
        }
        const uint32_t stored = BigEndianAt(crcBytes_);
        const uint32_t computed = FirmwareCrcFromZip(zip_);
        if (stored != computed) {
            reason = "CRC mismatch: the file says " + Hex32(stored) + ", its bytes give " +
                     Hex32(computed);
            return Outcome::Damaged;
        }
        switch (state_) {
            case State::Header:
                reason = "the file ends inside the header (" + std::to_string(size_) + " of " +
                         std::to_string(BFU_RECORDS_OFFSET) + " bytes)";
                return Outcome::Damaged;
            case State::RecordHeader:
                reason = AtRecord() + (pending_ >= 2 ? "the file ends inside the record header"
                                                     : "the file ends before the record");
                return Outcome::BadRecord;
            case State::Payload:  // a length past the end is refused as it is read
            case State::Finished:
                break;
        }
        if (otherMagic_) {
            reason = "magic " + Hex32(header_.Magic) + " is not " + Hex32(expectedMagic_) +
                     ": not a binary firmware file";
            return Outcome::OtherMagic;
        }
        reason = fault_;
        return fault_.empty() ? Outcome::Loaded : noPage_ ? Outcome::NoPage : Outcome::BadRecord;
    }

    const BfuHeader& Header() const { return header_; }

  private:
    enum class State { Header, RecordHeader, Payload, Finished };

    // CRC of every byte up to the last four; those four are kept.
    void Checksum(const uint8_t* data, size_t count) {
        const uint64_t covered = size_ >= BFU_CRC_SIZE ? size_ - BFU_CRC_SIZE : 0;
        const uint64_t start = checksummed_;
        const uint64_t end = start + count;
        if (start < covered) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(end, covered) - start);
            zip_ = ZipCrc32(zip_, data, n);
        }
        for (uint64_t at = std::max(start, covered); at < std::min(end, size_); ++at) {
            crcBytes_[at - covered] = data[at - start];
        }
        checksummed_ = end;
    }

    std::string AtRecord() const {
        return "record " + std::to_string(record_ + 1) + " of " +
               std::to_string(header_.BlockCount) + " at offset " + std::to_string(recordOffset_) +
               ": ";
    }

    // Stops walking; the CRC still runs to the end.
    void Fail(std::string reason, bool noPage = false) {
        fault_ = std::move(reason);
        noPage_ = noPage;
        state_ = State::Finished;
    }

    // Collects up to `want` bytes into `into`; true once it holds them all.
    bool Collect(uint8_t* into, size_t want, const uint8_t*& data, size_t& count, size_t& used) {
        const size_t n = std::min(want - pending_, count);
        std::copy(data, data + n, into + pending_);
        pending_ += n;
        used += n;
        data += n;
        count -= n;
        return pending_ == want;
    }

    // Consumes bytes of the current structure; returns how many.
    size_t Walk(const uint8_t* data, size_t count) {
        size_t used = 0;
        switch (state_) {
            case State::Header:
                if (Collect(headerBytes_, BFU_RECORDS_OFFSET, data, count, used)) {
                    StartRecords();
                }
                return used;
            case State::RecordHeader:
                if (pending_ == 0) {
                    recordOffset_ = offset_;
                }
                if (Collect(recordBytes_, BFU_RECORD_HEADER_SIZE, data, count, used)) {
                    StartPayload();
                } else if (pending_ >= 2) {
                    CheckType();
                }
                return used;
            case State::Payload: {
                const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, left_));
                if (!place_(address_, data, n, mask_)) {
                    Fail(AtRecord() + "no page can be made for address " + Hex32(address_) +
                             " (an image holds at most " + std::to_string(pageLimit_) + " pages)",
                         true);
                    return 0;
                }
                address_ += n;
                left_ -= n;
                if (left_ == 0) {
                    NextRecord();
                }
                return n;
            }
            case State::Finished:
                break;
        }
        return count;
    }

    void StartRecords() {
        pending_ = 0;
        uint32_t* fields[] = {&header_.Magic,      &header_.HeaderLength, &header_.Version,
                              &header_.FamilyFlag, &header_.FirstAddress, &header_.EndAddress,
                              &header_.BlockCount};
        for (size_t i = 0; i < std::size(fields); ++i) {
            *fields[i] = BigEndianAt(headerBytes_ + 4 * i);
        }
        if (header_.Magic != expectedMagic_) {
            otherMagic_ = true;
            state_ = State::Finished;
            return;
        }
        record_ = 0;
        state_ = header_.BlockCount == 0 ? State::Finished : State::RecordHeader;
    }

    bool CheckType() {
        const uint16_t type = static_cast<uint16_t>(recordBytes_[0] << 8 | recordBytes_[1]);
        if (type != REC_PLAIN && type != REC_SCRAMBLED) {
            Fail(AtRecord() + "unknown record type " + std::to_string(type) + " (" +
                 std::to_string(REC_PLAIN) + " is plain, " + std::to_string(REC_SCRAMBLED) +
                 " scrambled)");
            return false;
        }
        mask_ = type == REC_SCRAMBLED ? BFU_SCRAMBLE_MASK : 0;
        return true;
    }

    void StartPayload() {
        pending_ = 0;
        if (!CheckType()) {
            return;
        }
        address_ = BigEndianAt(recordBytes_ + 2);
        left_ = BigEndianAt(recordBytes_ + 6);
        const uint64_t payloadStart = recordOffset_ + BFU_RECORD_HEADER_SIZE;
        if (left_ > size_ - payloadStart) {
            Fail(AtRecord() + "its payload of " + std::to_string(left_) +
                 " bytes runs past the end of the file (" + std::to_string(size_ - payloadStart) +
                 " bytes left)");
            return;
        }
        state_ = State::Payload;
        if (left_ == 0) {
            NextRecord();
        }
    }

    void NextRecord() {
        ++record_;
        state_ = record_ == header_.BlockCount ? State::Finished : State::RecordHeader;
    }

    const uint64_t size_;
    const uint32_t expectedMagic_;
    const size_t pageLimit_;
    Place place_;

    uint32_t zip_ = 0;  // zip CRC-32 so far
    uint64_t checksummed_ = 0;
    uint8_t crcBytes_[BFU_CRC_SIZE] = {};

    State state_ = State::Header;
    uint64_t offset_ = 0;  // file offset of the next byte to walk
    size_t pending_ = 0;   // bytes collected of the header being read
    uint8_t headerBytes_[BFU_RECORDS_OFFSET] = {};
    uint8_t recordBytes_[BFU_RECORD_HEADER_SIZE] = {};
    BfuHeader header_;
    bool otherMagic_ = false;

    uint32_t record_ = 0;  // index of the record being read
    uint64_t recordOffset_ = 0;
    uint32_t address_ = 0;  // where the next payload byte goes
    uint64_t left_ = 0;     // payload bytes still to place
    uint8_t mask_ = 0;

    std::string fault_;
    bool noPage_ = false;
};

}  // namespace

int CFirmware::LoadFile(const std::string& path) {
    FreeBlocks();
    loadError_.clear();
    failureMessage_.clear();
    RegularFile file;
    if (file.Open(path, loadError_) != FileOpenResult::Ok) {
        Tell("Failed to open file '" + path + "'");
        return 0;
    }
    if (!HasBfuName(path)) {
        loadError_ = "only .bfu files are read";
        return 0;
    }
    const uint64_t size = file.Stamp().size;
    auto read = [&file, this](uint8_t* buffer, size_t count) {
        return file.Read(buffer, count, loadError_);
    };
    return FinishBinary(ReadBinary(size, BFU_MAGIC, read)) ? 1 : 0;
}

bool CFirmware::LoadBinary(std::istream& file, uint32_t expectedMagic) {
    loadError_.clear();
    failureMessage_.clear();
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    file.seekg(0, std::ios::beg);
    if (end < 0) {
        loadError_ = "the file's size cannot be told";
        return FinishBinary(false);
    }
    auto read = [&file](uint8_t* buffer, size_t count) -> long {
        file.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
        return static_cast<long>(file.gcount());
    };
    return FinishBinary(ReadBinary(static_cast<uint64_t>(end), expectedMagic, read));
}

bool CFirmware::LoadBytes(const std::string& bytes) {
    FreeBlocks();
    loadError_.clear();
    failureMessage_.clear();
    size_t at = 0;
    auto read = [&bytes, &at](uint8_t* buffer, size_t count) -> long {
        const size_t n = std::min(count, bytes.size() - at);
        std::copy(bytes.data() + at, bytes.data() + at + n, buffer);
        at += n;
        return static_cast<long>(n);
    };
    return FinishBinary(ReadBinary(bytes.size(), BFU_MAGIC, read));
}

bool CFirmware::FinishBinary(bool read) {
    if (!read) {
        Tell("Fatal Error: Bad file");
    }
    return read;
}

bool CFirmware::ReadBinary(uint64_t size, uint32_t expectedMagic,
                           const std::function<long(uint8_t*, size_t)>& read) {
    if (size > BFU_MAX_FILE_SIZE) {
        loadError_ = "the file is larger than any firmware file (" + std::to_string(size) +
                     " bytes, at most " + std::to_string(BFU_MAX_FILE_SIZE) + ")";
        return false;
    }
    auto place = [this](uint32_t address, const uint8_t* bytes, uint32_t length, uint8_t mask) {
        return PlaceData(address, bytes, length, mask, false);
    };
    BfuWalk walk(size, expectedMagic, PageLimit(), place);
    const size_t pieceSize = static_cast<size_t>(std::min<uint64_t>(size, READ_PIECE_SIZE));
    std::unique_ptr<uint8_t[]> piece(new uint8_t[std::max<size_t>(pieceSize, 1)]);
    uint64_t done = 0;
    while (done < size) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(size - done, pieceSize));
        const long n = read(piece.get(), want);
        if (n < 0) {
            FreeBlocks();
            return false;  // the reader said why
        }
        if (n == 0) {
            FreeBlocks();
            loadError_ = "the file ended after " + std::to_string(done) + " of " +
                         std::to_string(size) + " bytes (it changed while it was read)";
            return false;
        }
        walk.Feed(piece.get(), static_cast<size_t>(n));
        done += static_cast<uint64_t>(n);
    }
    switch (walk.Finish(loadError_)) {
        case BfuWalk::Outcome::Loaded:
            Version = walk.Header().Version;
            return true;
        case BfuWalk::Outcome::OtherMagic:
            return true;  // not ours: an empty image, and the caller says so
        case BfuWalk::Outcome::Damaged:
            FreeBlocks();
            return false;
        case BfuWalk::Outcome::NoPage:
            Tell("Failed to create Binary Data Block");
            [[fallthrough]];
        case BfuWalk::Outcome::BadRecord:
            // The records failed, not the file: its version was read, and the
            // pages placed so far stay until the next load.
            Version = walk.Header().Version;
            return false;
    }
    return false;
}

}  // namespace ostrel
