/*
 * Holds the table of device configuration keys and everything driven by it. Each entry ties a file
 * key name to a record member, a kind, a label, visibility flags, an optional numeric range and an
 * optional text length limit. Keys are looked up by name or by member, and their values are range-
 * or length-checked, formatted and, for passwords, hidden. The same table drives the exchange with
 * INI files, where only keys flagged IN_FILE are read or written, in table order.
 */
#include "config/ConfigFields.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "config/Ini.h"
#include "link/DeviceText.h"
#include "platform/DottedDecimal.h"

namespace ostrel {

namespace {

using R = DeviceConfigRecord;
// Keys with these flags take part in the file exchange; keys flagged only SHOWN are displayed but
// skipped by ExchangeConfigurationKeys.
constexpr unsigned FILE_KEY = IN_FILE | SHOWN | SETTABLE;

// The characters the proxy port box takes.
constexpr int PROXY_PORT_CHARACTERS = 5;

}  // namespace

// The table is built once on first call, as a function-local static, so the pointers and
// references handed out by FindConfigKey and ConfigKeyOf stay valid for the rest of the run.
// Trailing fields are the minimum, maximum and text limit, in that order.
const std::vector<ConfigKey>& ConfigKeys() {
    static const std::vector<ConfigKey> keys = {
        {"BoardIP", 3, KeyKind::Address, &R::BoardIP, "Board Address", FILE_KEY},
        {"SubnetMask", 4, KeyKind::Address, &R::SubnetMask, "Subnet Mask", FILE_KEY},
        {"DefGateway", 5, KeyKind::Address, &R::DefGateway, "Default Gateway", FILE_KEY},
        {"DNSServer", 6, KeyKind::Address, &R::DNSServer, "DNS Server", FILE_KEY},
        {"DHCPServer", 7, KeyKind::Address, &R::DHCPServer, "DHCP Server", FILE_KEY},
        {"WebserverPort", 31, KeyKind::Number, &R::WebserverPort, "Webserver Port", FILE_KEY, 0,
         65535},
        {"GroupName", 8, KeyKind::Text, &R::GroupName, "Agent Name", FILE_KEY, 0, 0,
         GROUP_NAME_BYTES},
        {"UniqueName", 9, KeyKind::UniqueName, &R::UniqueName, "Unique Name", FILE_KEY, 0, 0,
         UNIQUE_NAME_BYTES},
        {"TargetIP", 10, KeyKind::Address, &R::TargetIP, nullptr, FILE_KEY},
        {"TargetDNSName", 13, KeyKind::Text, &R::TargetDNSName, "URL", FILE_KEY, 0, 0,
         TARGET_DNS_NAME_BYTES},
        {"TargetPort", 11, KeyKind::Number, &R::TargetPort, "Port", FILE_KEY, 0, 65535},
        {"TargetPassword", 12, KeyKind::Password, &R::TargetPassword, "KTA Password", FILE_KEY},
        {"UseDHCP", 16, KeyKind::Flag, &R::UseDHCP, "Use DHCP", FILE_KEY, 0, 1},
        {"TcpRxWinSize", 18, KeyKind::Number, &R::TcpRxWinSize, "Receive Window Size", FILE_KEY,
         2000, 65535},
        {"TcpTxWinSize", 19, KeyKind::Number, &R::TcpTxWinSize, "Transmit Window Size", FILE_KEY,
         2000, 65535},
        {"TcpMTU", 23, KeyKind::Number, &R::TcpMTU, "Tcp MTU", FILE_KEY, 500, 1526},
        {"AutoFWUpd", 24, KeyKind::Flag, &R::AutoFWUpd, "Enable automatic updates", FILE_KEY, 0, 1},
        {"ManualMSS", 25, KeyKind::Flag, &R::ManualMSS, "How to use Tcp MTU above", FILE_KEY, 0, 1},
        {"Password", 20, KeyKind::Password, &R::Password, "Password", FILE_KEY},
        {"NoNetMon", 26, KeyKind::Flag, &R::NoNetMon, "Network Downtime Monitor", FILE_KEY, 0, 1},
        {"DefDuplex", 33, KeyKind::Flag, &R::DefDuplex, "Default Link Duplex", FILE_KEY, 0, 1},
        {"SimTesting", 35, KeyKind::Flag, &R::SimTesting, "Simultaneous testing", FILE_KEY, 0, 1},
        {"DisWebConfig", 36, KeyKind::Flag, &R::DisWebConfig, "Disable Web Configuration", FILE_KEY,
         0, 1},
        {"MACAddress", 17, KeyKind::Mac, std::monostate{}, "MAC Address", SHOWN},
        {"SerialNumber", 14, KeyKind::Text, &R::SerialNumber, "Serial Number", SHOWN},
        {"ConfigVersion", 2, KeyKind::Text, &R::ConfigVersion, "Current Tavrolin Version", SHOWN},
        {"RunTime", 1000, KeyKind::Number, &R::RunTime, "Run Time", SHOWN},
        {"DefaultDSCP", 34, KeyKind::Number, &R::DefaultDSCP, "Default DSCP bits", SHOWN, 0, 63},
        {"ProxyHost", 27, KeyKind::Text, &R::ProxyHost, "Proxy Server", SHOWN, 0, 0,
         PROXY_HOST_BYTES},
        {"ProxyPort", 28, KeyKind::Number, &R::ProxyPort, "Proxy Port", SHOWN, 0, 0,
         PROXY_PORT_CHARACTERS},
        {"ProxyUser", 29, KeyKind::Text, &R::ProxyUser, "Proxy Username", SHOWN, 0, 0,
         PROXY_USER_BYTES},
        {"ProxyPassword", 30, KeyKind::Text, &R::ProxyPassword, "Proxy Password", 0, 0, 0,
         PROXY_PASSWORD_BYTES},
    };
    return keys;
}

// Matching ignores case, and the first entry wins: "boardip" finds BoardIP. An unknown name gives
// nullptr.
const ConfigKey* FindConfigKey(const std::string& name) {
    for (const auto& key : ConfigKeys()) {
        if (strcasecmp(key.Name, name.c_str()) == 0) {
            return &key;
        }
    }
    return nullptr;
}

// Compares the variant of member pointers. The fallback dereferences FindConfigKey's result, which
// is non-null only because MACAddress is in the table.
const ConfigKey& ConfigKeyOf(ConfigKeyField field) {
    for (const auto& key : ConfigKeys()) {
        if (key.Field == field) {
            return key;
        }
    }
    // Every field the utility names is in the catalogue; the MAC address
    // stands for any other.
    return *FindConfigKey("MACAddress");
}

// When Min and Max are both zero there is no range, as for RunTime or ProxyPort. TcpMTU, by
// contrast, refuses 499 and 1527.
ValueProblem CheckNumber(const ConfigKey& key, int64_t value) {
    if (key.Min == 0 && key.Max == 0) {
        return ValueProblem::None;
    }
    return value < key.Min || value > key.Max ? ValueProblem::OutOfRange : ValueProblem::None;
}

ValueProblem CheckText(const ConfigKey& key, const std::string& text) {
    // Length is measured by DeviceTextLength, not raw bytes, and a Limit of 0 means there is no
    // limit.
    if (key.Limit > 0 && DeviceTextLength(text) > static_cast<size_t>(key.Limit)) {
        return ValueProblem::TooLong;
    }
    return ValueProblem::None;
}

// A text key must point at a string member, because std::get throws on any other alternative.
ValueProblem CheckValue(const ConfigKey& key, const DeviceConfigRecord& record) {
    if (key.IsNumber()) {
        return CheckNumber(key, NumberOf(record, key));
    }
    if (key.IsText()) {
        return CheckText(key, record.*std::get<std::string R::*>(key.Field));
    }
    return ValueProblem::None;
}

std::string ProblemText(const ConfigKey& key, ValueProblem problem) {
    switch (problem) {
        case ValueProblem::None:
            return "";
        case ValueProblem::NotInteger:
            return "Enter an integer.";
        case ValueProblem::OutOfRange:
            return "Enter an integer between " + std::to_string(key.Min) + " and " +
                   std::to_string(key.Max) + ".";
        case ValueProblem::TooLong:
            return TooLongText(key.Limit);
    }
    return "";
}

std::string TooLongText(int limit) {
    return "Enter no more than " + std::to_string(limit) + " characters.";
}

// Fields of three widths are widened to int64_t, so signed and unsigned members compare correctly
// against Min and Max. Any other member gives 0.
int64_t NumberOf(const DeviceConfigRecord& record, const ConfigKey& key) {
    if (auto p = std::get_if<uint16_t R::*>(&key.Field)) {
        return record.**p;
    }
    if (auto p = std::get_if<int16_t R::*>(&key.Field)) {
        return record.**p;
    }
    if (auto p = std::get_if<uint32_t R::*>(&key.Field)) {
        return record.**p;
    }
    return 0;
}

std::string FormatConfigValue(const DeviceConfigRecord& record, const ConfigKey& key) {
    switch (key.Kind) {
        case KeyKind::Address:
            return FormatDottedAddress(record.*std::get<uint32_t R::*>(key.Field));
        case KeyKind::Mac: {
            // 24 bytes hold six two-digit hex pairs with five dashes (17 characters) plus the
            // terminator. The bytes come straight from record.MACAddress, because the key's Field
            // holds no member pointer.
            char text[24];
            const auto& m = record.MACAddress;
            std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2],
                          m[3], m[4], m[5]);
            return text;
        }
        case KeyKind::Text:
        case KeyKind::UniqueName:
        case KeyKind::Password:
            return record.*std::get<std::string R::*>(key.Field);
        case KeyKind::Number:
        case KeyKind::Flag:
            return std::to_string(NumberOf(record, key));
    }
    return "";
}

std::string ShownConfigValue(const DeviceConfigRecord& record, const ConfigKey& key,
                             bool showSecrets) {
    std::string value = FormatConfigValue(record, key);
    // Hidden passwords still show whether one is set: an empty value reads "(empty)", anything
    // else "(set)".
    if (key.Kind == KeyKind::Password && !showSecrets) {
        return value.empty() ? "(empty)" : "(set)";
    }
    return value;
}

std::string DeviceUniqueName(const std::string& typed) {
    std::string name = typed;
    // For example, "Lab rack 2" becomes "Lab_rack_2".
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

// A TcpMTU of 0, a DefaultDSCP of 0xFFFF and a negative value in any int16_t field count as not
// reported. Every other key counts as reported.
bool IsReported(const ConfigKey& key, const DeviceConfigRecord& record) {
    if (key.Field == ConfigKeyField{&R::TcpMTU}) {
        return record.TcpMTU != 0;
    }
    if (key.Field == ConfigKeyField{&R::DefaultDSCP}) {
        return record.DefaultDSCP != 0xFFFF;
    }
    return !std::holds_alternative<int16_t R::*>(key.Field) || NumberOf(record, key) >= 0;
}

void ExchangeAddressKey(CIni& ini, bool read, uint32_t& field, const std::string& key) {
    if (read) {
        field = DottedAddressValue(ini.ReadText(key));
    } else {
        ini.WriteText(key, FormatDottedAddress(field));
    }
}

bool ExchangeConfigurationKeys(CIni& ini, bool read, DeviceConfigRecord& config) {
    if (!read) {
        // When writing, all keys are staged and then committed together by CommitWrites at the
        // end.
        ini.DeferWrites();
    }
    for (const auto& key : ConfigKeys()) {
        if (!key.Has(IN_FILE)) {
            continue;
        }
        // Address is tested by kind before the member type is inspected. The remaining branches
        // pick the INI exchange by member type, and an IN_FILE key of any other member type is
        // passed over.
        if (key.Kind == KeyKind::Address) {
            ExchangeAddressKey(ini, read, config.*std::get<uint32_t R::*>(key.Field), key.Name);
        } else if (auto p = std::get_if<uint16_t R::*>(&key.Field)) {
            ini.ExchangeUInt16(read, config.**p, key.Name);
        } else if (auto p = std::get_if<int16_t R::*>(&key.Field)) {
            ini.ExchangeInt16(read, config.**p, key.Name);
        } else if (auto p = std::get_if<std::string R::*>(&key.Field)) {
            ini.ExchangeString(read, config.**p, key.Name);
        }
    }
    // A template holds the password digests, which log in as the passwords
    // do: it is for its owner's eyes only.
    return read || ini.CommitWrites(0600);
}

}  // namespace ostrel
