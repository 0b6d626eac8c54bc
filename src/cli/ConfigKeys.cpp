#include "cli/ConfigKeys.h"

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

bool Refuse(const ConfigKey& key, ValueProblem problem, std::string& error) {
    error = std::string(key.Name) + ": " + ProblemText(key, problem);
    return false;
}

}  // namespace

Json ConfigValueJson(const R& record, const ConfigKey& key) {
    if (key.IsNumber()) {
        return NumberOf(record, key);
    }
    return FormatConfigValue(record, key);
}

bool CheckConfigRange(const ConfigKey& key, const R& record, std::string& error) {
    const ValueProblem problem = CheckValue(key, record);
    return problem == ValueProblem::None || Refuse(key, problem, error);
}

bool ParseConfigValue(const ConfigKey& key, const std::string& text, R& record,
                      std::string& error) {
    if (!key.Has(SETTABLE)) {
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
                return Refuse(key, ValueProblem::NotInteger, error);
            }
            if (const ValueProblem problem = CheckNumber(key, value);
                problem != ValueProblem::None) {
                return Refuse(key, problem, error);
            }
            if (auto p = std::get_if<uint16_t R::*>(&key.Field)) {
                record.** p = static_cast<uint16_t>(value);
            } else if (auto q = std::get_if<int16_t R::*>(&key.Field)) {
                record.** q = static_cast<int16_t>(value);
            }
            return true;
        }
        case KeyKind::Text:
        case KeyKind::UniqueName: {
            const std::string value =
                key.Kind == KeyKind::UniqueName ? DeviceUniqueName(text) : text;
            if (const ValueProblem problem = CheckText(key, value); problem != ValueProblem::None) {
                return Refuse(key, problem, error);
            }
            record.*std::get<std::string R::*>(key.Field) = value;
            return true;
        }
        case KeyKind::Password:
            record.*std::get<std::string R::*>(key.Field) =
                StoredPassword(DevicePasswordText(text));
            return true;
        case KeyKind::Mac:
            break;
    }
    error = std::string(key.Name) + " is read-only";
    return false;
}

bool CheckReported(const ConfigKey& key, const R& current, const R& wanted, std::string& error) {
    if (!IsReported(key, current) && NumberOf(current, key) != NumberOf(wanted, key)) {
        error = std::string(key.Name) + " is not reported by this appliance and cannot be set";
        return false;
    }
    return true;
}

std::vector<ConfigDifference> DiffConfig(const R& current, const R& wanted) {
    std::vector<ConfigDifference> differences;
    for (const auto& key : ConfigKeys()) {
        if (!key.Has(SETTABLE)) {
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
