// The appliance's flash commands: loader boot, erase, block write, validation.
#include "Appliance.h"

#include <algorithm>

#include "link/Frame.h"

namespace ostrel::sim {

namespace {
// Ranges are inclusive at both ends; true when the range shares at least one address with the
// region.
bool Overlaps(uint32_t first, uint32_t last, const std::pair<uint32_t, uint32_t>& region) {
    return first <= region.second && last >= region.first;
}
// True only when the whole range lies inside the region; a range straddling its edge fails.
bool Within(uint32_t first, uint32_t last, const std::pair<uint32_t, uint32_t>& region) {
    return first >= region.first && last <= region.second;
}
}  // namespace

// Checks the active password as a login does, switches to the loader and issues a new session that
// the ACK carries; the id the request came with stops working.
Appliance::Reply Appliance::BootLoader(CDataStream& in, uint32_t session) {
    if (!PasswordAccepted(in)) {
        return {NakCode(CMD_BOOT_LOADER), session, {}};
    }
    inLoader_ = true;
    session_ = NewSession();
    return {AckCode(CMD_BOOT_LOADER), session_, {}};
}

// The loader may touch any address; the running application, when protection is on, only the
// loader region.
bool Appliance::FlashRangeAllowed(uint32_t first, uint32_t last) const {
    return inLoader_ || !settings_.protectRunningApplication ||
           Within(first, last, LoaderRegionOf(settings_));
}

void Appliance::TouchFlash(uint32_t first, uint32_t last, bool written) {
    auto loader = LoaderRegionOf(settings_);
    // A range straddling the loader's edge both marks the loader as written and invalidates the
    // application.
    if (written && Overlaps(first, last, loader)) {
        loaderWritten_ = true;
    }
    if (!Within(first, last, loader)) {
        applicationValid_ = false;
        validatedSinceRestart_ = false;
    }
}

// An erase never counts as a loader write, so on its own it never changes the reported loader
// version.
Appliance::Reply Appliance::EraseFlash(CDataStream& in, uint32_t session) {
    uint32_t first = 0;
    uint32_t last = 0;
    if (!in.GetU32(first) || !in.GetU32(last) || first > last || !FlashRangeAllowed(first, last)) {
        return {NakCode(CMD_ERASE_FLASH), session, {}};
    }
    flash_.Erase(first, last);
    TouchFlash(first, last, false);
    return {AckCode(CMD_ERASE_FLASH), session, {}};
}

Appliance::Reply Appliance::WriteBlock(CDataStream& in, uint32_t session) {
    uint32_t address = 0;
    uint32_t length = 0;
    Reply refused{NakCode(CMD_WRITE_BLOCK), session, {}};
    if (!in.GetU32(address) || !in.GetU32(length) ||
        static_cast<uint32_t>(in.Remaining()) < length) {
        return refused;
    }
    // Example: address 0xFFFFFF00 with length 0x200 sums past 2^32, so fits is false and the write
    // is refused but still recorded.
    uint32_t last = length == 0 ? address : address + (length - 1);
    bool fits = uint64_t{address} + length <= (uint64_t{1} << 32);
    BlockWriteOutcome outcome{environment_.NowMs(), address, length, false, refused.code};
    const uint8_t* data = in.Data() + in.ReadPosition();
    // A write of the bytes the flash already holds (a late copy of a request)
    // changes nothing, and so leaves a validated image valid.
    bool changes = false;
    if (fits && FlashRangeAllowed(address, last)) {
        changes = !flash_.Holds(address, data, length);
        outcome.stored = flash_.Program(address, data, length) == FlashMemory::WriteResult::Written;
    }
    if (outcome.stored) {
        outcome.replyCode = AckCode(CMD_WRITE_BLOCK);
        if (changes) {
            TouchFlash(address, last, true);
        }
    }
    // Every write that passed the header checks is recorded, refused or not, with the code it was
    // answered with.
    blockWrites_.push_back(outcome);
    return {outcome.replyCode, session, {}};
}

// As an appliance checks the image it holds over the image's whole range:
// every page reads back exactly, and the pages that the image leaves blank
// are blank (a block written at the wrong place shows there too).
bool Appliance::ImageIntact() const {
    if (!settings_.validationImage) {
        return true;
    }
    const auto& expected = settings_.validationImage->Pages();
    if (expected.empty()) {
        return true;
    }
    // std::equal over page pairs needs the stored pages between the image's first and last page to
    // be exactly the image's pages, with the same addresses and contents; one extra or missing
    // page fails.
    const uint32_t first = expected.begin()->first;
    const uint32_t last = expected.rbegin()->first;
    const auto& stored = flash_.Pages();
    auto from = stored.lower_bound(first);
    auto to = stored.upper_bound(last);
    return std::equal(from, to, expected.begin(), expected.end());
}

Appliance::Reply Appliance::Validate(uint32_t session) {
    if (settings_.failValidation || !ImageIntact()) {
        return {NakCode(CMD_VALIDATE), session, {}};
    }
    applicationValid_ = true;
    validatedSinceRestart_ = true;
    return {AckCode(CMD_VALIDATE), session, {}};
}

// Bypasses the range checks and TouchFlash, so the validity and loader markers stay as they are;
// empty data does nothing.
void Appliance::PreloadFlash(uint32_t address, const std::vector<uint8_t>& data) {
    std::lock_guard lock(mutex_);
    if (!data.empty()) {
        flash_.Erase(address, address + static_cast<uint32_t>(data.size() - 1));
        flash_.Program(address, data);
    }
}

}  // namespace ostrel::sim
