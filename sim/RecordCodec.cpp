/*
 * Encodes and decodes the appliance's tagged records by walking the writable-field table and
 * dispatching on the type of each member pointer. The Put functions append tags to a stream for
 * the login, configuration and status replies, dropping omitted or unsupported tags.
 * ParseConfigRequest reads a CMD_SET_CONFIG payload into a copy of the stored record and commits
 * the copy only if every field and both passwords pass.
 */
#include "RecordCodec.h"

#include <array>
#include <variant>

#include "ConfigFields.h"

#include "link/Frame.h"

namespace ostrel::sim {

namespace {

using R = DeviceConfigRecord;

constexpr uint16_t TAG_PROXY_HOST = 27;

// Writes one field of the reply.
void PutField(CDataStream& out, const ConfigField& field, const R& record) {
    out.PutU16(field.tag);
    std::visit(
        [&](auto member) {
            const auto& value = record.*member;
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, uint32_t>) {
                out.PutU32(value);
            } else if constexpr (std::is_same_v<T, uint16_t>) {
                out.PutU16(value);
            } else if constexpr (std::is_same_v<T, int16_t>) {
                // A signed field goes out as its two's-complement 16 bits, so -1 is sent as
                // 0xFFFF; GetField's cast turns it back into -1.
                out.PutU16(static_cast<uint16_t>(value));
            } else if constexpr (std::is_same_v<T, std::string>) {
                out.PutString(value);
            } else {
                // value.size() is the array's fixed 6, so the count is always 6 and the cast
                // cannot truncate.
                out.PutU16(static_cast<uint16_t>(value.size()));
                out.PutBytes(value.data(), static_cast<int>(value.size()));
            }
        },
        field.field);
}

// Reads one field of a request into `record`; false when it is cut short or
// malformed.
bool GetField(CDataStream& in, const ConfigField& field, R& record) {
    // The visitor writes straight into `record`, so a caller whose record must stay untouched on
    // failure passes a copy, as ParseConfigRequest does.
    return std::visit(
        [&](auto member) {
            auto& value = record.*member;
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, uint32_t>) {
                uint32_t v = 0;
                if (!in.GetU32(v)) {
                    return false;
                }
                value = v;
            } else if constexpr (std::is_same_v<T, uint16_t> || std::is_same_v<T, int16_t>) {
                uint16_t v = 0;
                if (!in.GetU16(v)) {
                    return false;
                }
                value = static_cast<T>(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                std::string text;
                if (!in.GetString(text)) {
                    return false;
                }
                value = std::move(text);
            } else {
                // The request form of the MAC address: a 32-bit count, always 6.
                uint32_t count = 0;
                // Checking Remaining first guarantees that all six GetU8 calls below have a byte
                // to read, so their results need no test.
                if (!in.GetU32(count) || count != value.size() ||
                    in.Remaining() < static_cast<int>(value.size())) {
                    return false;
                }
                for (auto& byte : value) {
                    in.GetU8(byte);
                }
            }
            return true;
        },
        field.field);
}

// Only the length is checked: any 40 characters pass, and empty means no password.
bool IsDigestOrEmpty(const std::string& value) {
    return value.empty() || value.size() == 40;
}

}  // namespace

void PutLoginIdentity(CDataStream& out, const Identity& identity, const std::string& runningImage,
                      const std::set<uint16_t>& omitted) {
    // Pointers avoid copying the texts. The running image is a parameter so that the caller can
    // report either the loader's name or the application's.
    const std::array<std::pair<uint16_t, const std::string*>, 4> tags{{
        {2, &identity.FirmwareVersion},
        {21, &identity.ModelName},
        {22, &runningImage},
        {32, &identity.LoaderVersion},
    }};
    for (const auto& [tag, text] : tags) {
        if (omitted.count(tag) == 0) {
            PutTagText(out, tag, *text);
        }
    }
}

void PutConfigRecord(CDataStream& out, const DeviceConfigRecord& record,
                     const std::string& firmwareVersion, uint32_t runTimeSeconds,
                     const std::set<uint16_t>& unsupported) {
    // Tags 1, 2 and 14 are not in the writable table, so they are written here ahead of it. The
    // firmware version comes from the caller, not from the record.
    if (!record.Tag1Text.empty()) {
        PutTagText(out, 1, record.Tag1Text);
    }
    PutTagText(out, 2, firmwareVersion);
    PutTagText(out, 14, record.SerialNumber);
    for (const auto& field : WritableConfigFields()) {
        if (unsupported.count(field.tag) == 0) {
            PutField(out, field, record);
        }
    }
    PutTagU32(out, 1000, runTimeSeconds);
}

bool ParseConfigRequest(CDataStream& in, DeviceConfigRecord& record,
                        const std::set<uint16_t>& unsupported) {
    // Work on a copy so that a failure at any field leaves `record` as it was. A tag repeated in
    // one request is read twice, and the later value wins.
    R updated = record;
    // An empty request carries no tags and succeeds with the record unchanged.
    while (in.Remaining() > 0) {
        uint16_t tag = 0;
        if (!in.GetU16(tag)) {
            return false;
        }
        const ConfigField* field = FindWritableConfigField(tag);
        if (field == nullptr || unsupported.count(tag) != 0 || !GetField(in, *field, updated)) {
            return false;
        }
        // HasProxy is not writable itself: sending ProxyHost (tag 27) turns it on, and nothing
        // here turns it off.
        if (tag == TAG_PROXY_HOST) {
            updated.HasProxy = 1;
        }
    }
    if (!IsDigestOrEmpty(updated.Password) || !IsDigestOrEmpty(updated.TargetPassword)) {
        return false;
    }
    record = std::move(updated);
    return true;
}

void PutStatusRecord(CDataStream& out, const DeviceStatusRecord& status, const Identity& identity,
                     uint32_t runTimeSeconds, const std::set<uint16_t>& omitted) {
    auto keep = [&](uint16_t tag) { return omitted.count(tag) == 0; };
    if (keep(2)) {
        PutTagText(out, 2, identity.FirmwareVersion);
    }
    if (keep(32)) {
        PutTagText(out, 32, identity.LoaderVersion);
    }
    // Each result is cast to 32 bits, and the tags go out in the fixed order 1000 to 1006, after
    // the two versions.
    const std::array<std::pair<uint16_t, uint32_t>, 7> numbers{{
        {1000, runTimeSeconds},
        {1001, static_cast<uint32_t>(status.TestsCompleted)},
        {1002, static_cast<uint32_t>(status.RoundTripTime)},
        {1003, static_cast<uint32_t>(status.DownloadSpeed)},
        {1004, static_cast<uint32_t>(status.DownloadLineSpeed)},
        {1005, static_cast<uint32_t>(status.UploadSpeed)},
        {1006, static_cast<uint32_t>(status.UploadLineSpeed)},
    }};
    for (const auto& [tag, value] : numbers) {
        if (keep(tag)) {
            PutTagU32(out, tag, value);
        }
    }
}

}  // namespace ostrel::sim
