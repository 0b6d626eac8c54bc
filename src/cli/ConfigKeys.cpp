#include "cli/ConfigKeys.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "link/DeviceText.h"
#include "link/Sha.h"
#include "platform/DottedDecimal.h"

namespace ostrel::cli {

namespace {

using R = DeviceConfigRecord;
constexpr const char* CHANGED = "(changed)";
constexpr const char* HIDDEN = "(hidden)";

bool ParseInteger(const std::string& text, int64_t& value) {
    if (text.empty() || text.size() > 12) {
        return false;
    }
    size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (i == text.size()) {
        return false;
    }
    for (size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') {
            return false;
        }
    }
    value = std::stoll(text);
    return true;
}

int64_t NumberOf(const R& record, const ConfigKey& key) {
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

std::string RangeMessage(const ConfigKey& key) {
    return std::string(key.Name) + ": Enter an integer between " + std::to_string(key.Min) +
           " and " + std::to_string(key.Max) + ".";
}

std::string LengthMessage(const ConfigKey& key) {
    return std::string(key.Name) + ": Enter no more than " + std::to_string(key.LimitBytes) +
           " characters.";
}

bool FitsField(const ConfigKey& key, const std::string& text) {
    return key.LimitBytes == 0 || DeviceTextLength(text) <= static_cast<size_t>(key.LimitBytes);
}

}  // namespace

const std::vector<ConfigKey>& ConfigKeys() {
    static const std::vector<ConfigKey> keys = {
        {"BoardIP", KeyKind::Address, &R::BoardIP, true},
        {"SubnetMask", KeyKind::Address, &R::SubnetMask, true},
        {"DefGateway", KeyKind::Address, &R::DefGateway, true},
        {"DNSServer", KeyKind::Address, &R::DNSServer, true},
        {"DHCPServer", KeyKind::Address, &R::DHCPServer, true},
        {"WebserverPort", KeyKind::Number, &R::WebserverPort, true, 0, 65535},
        {"GroupName", KeyKind::Text, &R::GroupName, true, 0, 0, GROUP_NAME_BYTES},
        {"UniqueName", KeyKind::UniqueName, &R::UniqueName, true, 0, 0, UNIQUE_NAME_BYTES},
        {"TargetIP", KeyKind::Address, &R::TargetIP, true},
        {"TargetDNSName", KeyKind::Text, &R::TargetDNSName, true, 0, 0, TARGET_DNS_NAME_BYTES},
        {"TargetPort", KeyKind::Number, &R::TargetPort, true, 0, 65535},
        {"TargetPassword", KeyKind::Password, &R::TargetPassword, true},
        {"UseDHCP", KeyKind::Flag, &R::UseDHCP, true, 0, 1},
        {"TcpRxWinSize", KeyKind::Number, &R::TcpRxWinSize, true, 2000, 65535},
        {"TcpTxWinSize", KeyKind::Number, &R::TcpTxWinSize, true, 2000, 65535},
        {"TcpMTU", KeyKind::Number, &R::TcpMTU, true, 500, 1526},
        {"AutoFWUpd", KeyKind::Flag, &R::AutoFWUpd, true, 0, 1},
        {"ManualMSS", KeyKind::Flag, &R::ManualMSS, true, 0, 1},
        {"Password", KeyKind::Password, &R::Password, true},
        {"NoNetMon", KeyKind::Flag, &R::NoNetMon, true, 0, 1},
        {"DefDuplex", KeyKind::Flag, &R::DefDuplex, true, 0, 1},
        {"SimTesting", KeyKind::Flag, &R::SimTesting, true, 0, 1},
        {"DisWebConfig", KeyKind::Flag, &R::DisWebConfig, true, 0, 1},
        {"MACAddress", KeyKind::Mac, std::monostate{}, false},
        {"SerialNumber", KeyKind::Text, &R::SerialNumber, false},
        {"ConfigVersion", KeyKind::Text, &R::ConfigVersion, false},
        {"RunTime", KeyKind::Number, &R::RunTime, false},
        {"DefaultDSCP", KeyKind::Number, &R::DefaultDSCP, false},
        {"ProxyHost", KeyKind::Text, &R::ProxyHost, false},
        {"ProxyPort", KeyKind::Number, &R::ProxyPort, false},
        {"ProxyUser", KeyKind::Text, &R::ProxyUser, false},
    };
    return keys;
}

const ConfigKey* FindConfigKey(const std::string& name) {
    for (const auto& key : ConfigKeys()) {
        if (strcasecmp(key.Name, name.c_str()) == 0) {
            return &key;
        }
    }
    return nullptr;
}

std::string FormatConfigValue(const R& record, const ConfigKey& key) {
    switch (key.Kind) {
        case KeyKind::Address:
            return FormatDottedAddress(record.*std::get<uint32_t R::*>(key.Field));
        case KeyKind::Mac: {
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

Json ConfigValueJson(const R& record, const ConfigKey& key) {
    if (key.Kind == KeyKind::Number || key.Kind == KeyKind::Flag) {
        return NumberOf(record, key);
    }
    return FormatConfigValue(record, key);
}

bool CheckConfigRange(const ConfigKey& key, const R& record, std::string& error) {
    if (key.Kind == KeyKind::Text || key.Kind == KeyKind::UniqueName) {
        if (!FitsField(key, record.*std::get<std::string R::*>(key.Field))) {
            error = LengthMessage(key);
            return false;
        }
        return true;
    }
    if (key.Kind != KeyKind::Number && key.Kind != KeyKind::Flag) {
        return true;
    }
    const int64_t value = NumberOf(record, key);
    if (value < key.Min || value > key.Max) {
        error = RangeMessage(key);
        return false;
    }
    return true;
}

bool ParseConfigValue(const ConfigKey& key, const std::string& text, R& record,
                      std::string& error) {
    if (!key.Writable) {
        error = std::string(key.Name) + " is read-only";
        return false;
    }
    switch (key.Kind) {
        case KeyKind::Address: {
            uint32_t address = 0;
            if (!ParseIpv4(text, address)) {
                error = std::string(key.Name) + ": '" + text + "' is not a dotted IPv4 address";
                return false;
            }
            record.*std::get<uint32_t R::*>(key.Field) = address;
            return true;
        }
        case KeyKind::Number:
        case KeyKind::Flag: {
            int64_t value = 0;
            if (!ParseInteger(text, value)) {
                error = std::string(key.Name) + ": Enter an integer.";
                return false;
            }
            if (value < key.Min || value > key.Max) {
                error = RangeMessage(key);
                return false;
            }
            if (auto p = std::get_if<uint16_t R::*>(&key.Field)) {
                record.** p = static_cast<uint16_t>(value);
            } else if (auto q = std::get_if<int16_t R::*>(&key.Field)) {
                record.** q = static_cast<int16_t>(value);
            }
            return true;
        }
        case KeyKind::Text:
            if (!FitsField(key, text)) {
                error = LengthMessage(key);
                return false;
            }
            record.*std::get<std::string R::*>(key.Field) = text;
            return true;
        case KeyKind::UniqueName: {
            if (!FitsField(key, text)) {
                error = LengthMessage(key);
                return false;
            }
            std::string name = text;
            std::replace(name.begin(), name.end(), ' ', '_');
            record.UniqueName = name;
            return true;
        }
        case KeyKind::Password: {
            record.*std::get<std::string R::*>(key.Field) =
                StoredPassword(DevicePasswordText(text));
            return true;
        }
        case KeyKind::Mac:
            break;
    }
    error = std::string(key.Name) + " is read-only";
    return false;
}

bool CheckReported(const ConfigKey& key, const R& current, const R& wanted, std::string& error) {
    const bool notReported =
        (key.Field == decltype(key.Field){&R::TcpMTU} && current.TcpMTU == 0) ||
        (std::holds_alternative<int16_t R::*>(key.Field) && NumberOf(current, key) < 0);
    if (notReported && NumberOf(current, key) != NumberOf(wanted, key)) {
        error = std::string(key.Name) + " is not reported by this appliance and cannot be set";
        return false;
    }
    return true;
}

std::vector<ConfigDifference> DiffConfig(const R& current, const R& wanted) {
    std::vector<ConfigDifference> differences;
    for (const auto& key : ConfigKeys()) {
        if (!key.Writable) {
            continue;
        }
        std::string before = FormatConfigValue(current, key);
        std::string after = FormatConfigValue(wanted, key);
        if (before == after) {
            continue;
        }
        if (key.Kind == KeyKind::Password) {
            before = HIDDEN;
            after = CHANGED;
        }
        differences.push_back({key.Name, before, after});
    }
    return differences;
}

}  // namespace ostrel::cli
