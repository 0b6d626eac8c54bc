// The configuration record: read with CMD_GET_CONFIG, written with
// CMD_SET_CONFIG.
#include <algorithm>
#include <cstdio>
#include <variant>
#include <vector>

#include "link/DeviceText.h"
#include "link/Frame.h"
#include "link/ZelkManager.h"
#include "platform/TextTrim.h"

namespace ostrel {

namespace {

using Record = DeviceConfigRecord;
using MacBytes = std::array<uint8_t, 6>;

// Tag 15 is read and its text dropped.
struct Discarded {};

using FieldRef = std::variant<uint16_t Record::*, int16_t Record::*, uint32_t Record::*,
                              std::string Record::*, MacBytes Record::*, Discarded>;

// When a field is written back to the appliance.
enum class Written { Never, Always, WhenNotZero, WhenNotNegative, WhenNotFFFF, WhenProxy };

struct ConfigField {
    uint16_t tag;
    FieldRef field;
    Written written;
};

// Every field of the record, in the order in which the record is written.
const ConfigField kConfigFields[] = {
    {1, &Record::Tag1Text, Written::Never},
    {2, &Record::ConfigVersion, Written::Never},
    {3, &Record::BoardIP, Written::Always},
    {4, &Record::SubnetMask, Written::Always},
    {5, &Record::DefGateway, Written::Always},
    {6, &Record::DNSServer, Written::Always},
    {7, &Record::DHCPServer, Written::Always},
    {31, &Record::WebserverPort, Written::Always},
    {8, &Record::GroupName, Written::Always},
    {9, &Record::UniqueName, Written::Always},
    {10, &Record::TargetIP, Written::Always},
    {11, &Record::TargetPort, Written::Always},
    {12, &Record::TargetPassword, Written::Always},
    {13, &Record::TargetDNSName, Written::Always},
    {14, &Record::SerialNumber, Written::Never},
    {15, Discarded{}, Written::Never},
    {16, &Record::UseDHCP, Written::Always},
    {17, &Record::MACAddress, Written::Always},
    {18, &Record::TcpRxWinSize, Written::Always},
    {19, &Record::TcpTxWinSize, Written::Always},
    {24, &Record::AutoFWUpd, Written::Always},
    {25, &Record::ManualMSS, Written::Always},
    {20, &Record::Password, Written::Always},
    {23, &Record::TcpMTU, Written::WhenNotZero},
    {26, &Record::NoNetMon, Written::WhenNotNegative},
    {33, &Record::DefDuplex, Written::WhenNotNegative},
    {35, &Record::SimTesting, Written::WhenNotNegative},
    {36, &Record::DisWebConfig, Written::WhenNotNegative},
    {34, &Record::DefaultDSCP, Written::WhenNotFFFF},
    {27, &Record::ProxyHost, Written::WhenProxy},
    {28, &Record::ProxyPort, Written::WhenProxy},
    {29, &Record::ProxyUser, Written::WhenProxy},
    {30, &Record::ProxyPassword, Written::WhenProxy},
    {1000, &Record::RunTime, Written::Never},
};

constexpr uint16_t TAG_PROXY_HOST = 27;
constexpr uint32_t CONFIG_REPLY_MS = 2000;
constexpr int SET_CONFIG_SENDS = 3;

constexpr const char* UPDATE_CAPTION = "Configuration update";
constexpr const char* CONFIG_REJECTED =
    "Configuration rejected by Ostrel device - contact technical support";
constexpr const char* NO_RESPONSE = "No response from Ostrel device";

const ConfigField* FindField(uint16_t tag) {
    for (const auto& field : kConfigFields) {
        if (field.tag == tag) {
            return &field;
        }
    }
    return nullptr;
}

// The MAC address arrives as a u16 count and the bytes. A longer value gives
// its first six bytes and the rest is skipped; a shorter one cannot fill the
// address and makes the reply unusable, so a partial address is never kept
// (and later written back).
bool ReadMac(CDataStream& stream, MacBytes& mac) {
    uint16_t count = 0;
    if (!stream.GetU16(count) || stream.Remaining() < count || count < mac.size()) {
        return false;
    }
    std::copy_n(stream.Data() + stream.ReadPosition(), mac.size(), mac.begin());
    stream.Skip(count);
    return true;
}

// Reads one value into the record; false when it cannot be read completely.
bool ReadValue(CDataStream& stream, const FieldRef& ref, Record& record) {
    struct Reader {
        CDataStream& stream;
        Record& record;
        bool operator()(uint16_t Record::*m) const {
            uint16_t value = 0;
            return stream.GetU16(value) && (record.*m = value, true);
        }
        bool operator()(int16_t Record::*m) const {
            uint16_t value = 0;
            return stream.GetU16(value) && (record.*m = static_cast<int16_t>(value), true);
        }
        bool operator()(uint32_t Record::*m) const {
            uint32_t value = 0;
            return stream.GetU32(value) && (record.*m = value, true);
        }
        bool operator()(std::string Record::*m) const {
            std::string bytes;
            return stream.GetString(bytes) && (record.*m = DecodeDeviceText(bytes), true);
        }
        bool operator()(MacBytes Record::*m) const { return ReadMac(stream, record.*m); }
        bool operator()(Discarded) const {
            std::string dropped;
            return stream.GetString(dropped);
        }
    };
    return std::visit(Reader{stream, record}, ref);
}

enum class RecordRead { Complete, Unusable };

// Reads tagged fields to the end of the datagram or to the first tag that
// does not belong to the record (0, the login tags 21, 22 and 32, and unknown
// tags), which ends it.
RecordRead ReadRecord(CDataStream& stream, Record& record) {
    for (;;) {
        uint16_t tag = 0;
        if (!stream.GetU16(tag)) {
            return RecordRead::Complete;
        }
        const ConfigField* field = FindField(tag);
        if (field == nullptr) {
            return RecordRead::Complete;
        }
        if (!ReadValue(stream, field->field, record)) {
            return RecordRead::Unusable;
        }
        if (tag == TAG_PROXY_HOST) {
            record.HasProxy = 1;
        }
    }
}

// The numeric value of a u16 or signed field, for the write conditions.
int NumericValue(const FieldRef& ref, const Record& record) {
    if (auto m = std::get_if<uint16_t Record::*>(&ref)) {
        return record.**m;
    }
    if (auto m = std::get_if<int16_t Record::*>(&ref)) {
        return record.**m;
    }
    return 0;
}

bool IsWritten(const ConfigField& field, const Record& record) {
    switch (field.written) {
        case Written::Never:
            return false;
        case Written::Always:
            return true;
        case Written::WhenNotZero:
            return NumericValue(field.field, record) != 0;
        case Written::WhenNotNegative:
            return NumericValue(field.field, record) >= 0;
        case Written::WhenNotFFFF:
            return NumericValue(field.field, record) != 0xFFFF;
        case Written::WhenProxy:
            return record.HasProxy != 0;
    }
    return false;
}

// Writes one field; false when it is a text the appliance cannot store.
bool WriteValue(CDataStream& stream, uint16_t tag, const FieldRef& ref, const Record& record) {
    struct Writer {
        CDataStream& stream;
        uint16_t tag;
        const Record& record;
        bool operator()(uint16_t Record::*m) const {
            PutTagU16(stream, tag, record.*m);
            return true;
        }
        bool operator()(int16_t Record::*m) const {
            PutTagU16(stream, tag, static_cast<uint16_t>(record.*m));
            return true;
        }
        bool operator()(uint32_t Record::*m) const {
            PutTagU32(stream, tag, record.*m);
            return true;
        }
        bool operator()(std::string Record::*m) const {
            std::string bytes;
            if (!EncodeDeviceText(record.*m, bytes)) {
                return false;
            }
            PutTagText(stream, tag, bytes);
            return true;
        }
        // In a request the MAC address carries a 32-bit count.
        bool operator()(MacBytes Record::*m) const {
            const MacBytes& mac = record.*m;
            stream.PutU16(tag);
            stream.PutU32(static_cast<uint32_t>(mac.size()));
            stream.PutBytes(mac.data(), static_cast<int>(mac.size()));
            return true;
        }
        bool operator()(Discarded) const { return true; }
    };
    return std::visit(Writer{stream, tag, record}, ref);
}

// How the operator knows each text field: its name in the record (the key
// of the configuration file and the command line) and the pages' label.
struct FieldNames {
    const char* name;
    const char* label;
};

FieldNames NamesOf(uint16_t tag) {
    switch (tag) {
        case 8:
            return {"GroupName", "Agent Name"};
        case 9:
            return {"UniqueName", "Unique Name"};
        case 12:
            return {"TargetPassword", "KTA Password"};
        case 13:
            return {"TargetDNSName", "URL"};
        case 20:
            return {"Password", "Password"};
        case 27:
            return {"ProxyHost", "Proxy Host"};
        case 29:
            return {"ProxyUser", "Proxy User Name"};
        case 30:
            return {"ProxyPassword", "Proxy Password"};
        default:
            return {nullptr, "A text"};
    }
}

const char* FieldLabel(uint16_t tag) {
    return NamesOf(tag).label;
}

struct WrittenText {
    uint16_t tag;
    int bytes;  // the text's own bytes, which shortening it can save
};

// The refusal of a request of `length` bytes: it names the texts to shorten,
// longest first, as many as it takes for their bytes together to cover the
// excess (no fewer texts can make the record fit).
std::string TooLongRefusal(int length, std::vector<WrittenText> texts) {
    std::stable_sort(texts.begin(), texts.end(),
                     [](const WrittenText& a, const WrittenText& b) { return a.bytes > b.bytes; });
    const int excess = length - FRAME_CAPACITY;
    std::string named;
    int covered = 0;
    for (size_t i = 0; i < texts.size() && covered < excess; ++i) {
        const FieldNames names = NamesOf(texts[i].tag);
        if (names.name == nullptr) {
            continue;
        }
        if (!named.empty()) {
            named += covered + texts[i].bytes >= excess ? " and " : ", ";
        }
        named += std::string(names.name) + " (" + names.label + ", " +
                 std::to_string(texts[i].bytes) + " bytes)";
        covered += texts[i].bytes;
    }
    return "The configuration is too long to send to the Ostrel device (" + std::to_string(length) +
           " bytes; at most " + std::to_string(FRAME_CAPACITY) + " fit in one message).\nShorten " +
           (named.empty() ? std::string("the URL, the names or the proxy settings") : named) + ".";
}

// A stream roomy enough for any record (each text's count is 16 bits), so a
// record that is too long is measured, never cut.
constexpr int RECORD_BUILD_CAPACITY = 1 << 20;

void SetReadDefaults(Record& record) {
    record.RunTime = 0;
    record.TcpMTU = 0;
    record.DefaultDSCP = 0xFFFF;
    record.NoNetMon = -1;
    record.DefDuplex = -1;
    record.SimTesting = -1;
    record.DisWebConfig = -1;
    record.HasProxy = 0;
    record.ProxyHost.clear();
    record.ProxyUser.clear();
    record.ProxyPassword.clear();
    record.ProxyPort = 80;
    record.WebserverPort = 80;
}

std::string DottedAddress(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFFu,
                  (address >> 8) & 0xFFu, address & 0xFFu);
    return text;
}

}  // namespace

std::string TargetNameAsRead(const DeviceConfigRecord& record) {
    std::string name = Trimmed(record.TargetDNSName);
    return name.empty() ? DottedAddress(record.TargetIP) : name;
}

// One request; replies are polled until AnswerWait() (2000 ms unless set)
// after it. A reply that cannot be read completely is passed over (the values
// it gave stay stored). A link that gets no complete record closes.
bool CZelkManager::GetConfiguration() {
    OperationScope operation(*this);
    if (!socket_) {
        return false;
    }
    SendHeaderOnly(CMD_GET_CONFIG);
    SetReadDefaults(DeviceConfig);
    bool complete = PollReplies(answerWaitMs_, [this](CDataStream& reply, uint16_t code) {
        return code == AckCode(CMD_GET_CONFIG) &&
               ReadRecord(reply, DeviceConfig) == RecordRead::Complete;
    });
    if (!complete) {
        if (!Aborted()) {
            CloseSocket();
        }
        return false;
    }
    DeviceConfig.TargetDNSName = TargetNameAsRead(DeviceConfig);
    return true;
}

bool CZelkManager::BuildConfigRequest(CDataStream& request, std::string& refusal) const {
    CDataStream whole(RECORD_BUILD_CAPACITY);
    PutFrameHeader(whole, CMD_SET_CONFIG, sessionId_);
    std::vector<WrittenText> texts;
    for (const auto& field : kConfigFields) {
        if (!IsWritten(field, DeviceConfig)) {
            continue;
        }
        const int before = whole.Length();
        if (!WriteValue(whole, field.tag, field.field, DeviceConfig)) {
            refusal = DeviceTextRefusal(FieldLabel(field.tag));
            return false;
        }
        if (std::holds_alternative<std::string Record::*>(field.field)) {
            // Tag and count stay whatever the text holds.
            texts.push_back({field.tag, whole.Length() - before - 4});
        }
    }
    if (whole.Length() > FRAME_CAPACITY) {
        refusal = TooLongRefusal(whole.Length(), std::move(texts));
        return false;
    }
    request = CDataStream(whole.Length(), whole.Data());
    return true;
}

// Sends the whole record (there is no shorter form; the flag is accepted and
// ignored): three sends of 2000 ms each, then the operator may retry. A
// refusal is final. A record that cannot go out whole (a text the appliance
// cannot store, or more than one datagram) is refused with a message before
// anything is sent. A failure leaves the message it showed in LastError
// (empty when a stop was requested), so that callers without message boxes
// can report it.
bool CZelkManager::SetConfiguration(bool /*shortForm*/) {
    OperationScope operation(*this);
    LastError.clear();
    CDataStream request;
    std::string refusal;
    if (!BuildConfigRequest(request, refusal)) {
        LastError = refusal;
        prompter_.ShowMessage(refusal, UPDATE_CAPTION, MessageButtons::Ok, MessageIcon::None);
        return false;
    }

    for (;;) {
        for (int attempt = 0; attempt < SET_CONFIG_SENDS; ++attempt) {
            if (Aborted()) {
                return false;
            }
            SendFrame(request);
            if (!socket_) {
                continue;
            }
            bool accepted = false;
            bool answered = PollReplies(CONFIG_REPLY_MS, [&](CDataStream&, uint16_t code) {
                accepted = code == AckCode(CMD_SET_CONFIG);
                return accepted || code == NakCode(CMD_SET_CONFIG);
            });
            if (accepted) {
                return true;
            }
            if (answered) {
                LastError = CONFIG_REJECTED;
                prompter_.ShowMessage(CONFIG_REJECTED, UPDATE_CAPTION, MessageButtons::Ok,
                                      MessageIcon::None);
                return false;
            }
        }
        if (Aborted()) {
            return false;
        }
        if (prompter_.ShowMessage(NO_RESPONSE, UPDATE_CAPTION, MessageButtons::RetryCancel,
                                  MessageIcon::None) != MessageAnswer::Retry) {
            LastError = NO_RESPONSE;
            return false;
        }
    }
}

}  // namespace ostrel
