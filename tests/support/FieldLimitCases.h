#pragma once

// The text fields whose length the network page limits, with the limits
// written out: the window's page test and the command line's test run the
// same cases, one at each limit and one past it, so both fronts refuse alike.

#include <ostream>
#include <string>
#include <vector>

#include "link/DeviceRecords.h"

namespace ostrel::testsupport {

struct FieldLimit {
    const char* key;  // the configuration key (file and command line)
    const char* box;  // the network page's edit box
    int limit;        // bytes the appliance's field holds
    bool settable;    // `ostrel config set` and `config apply` can change it
    std::string DeviceConfigRecord::*member;
};

inline const std::vector<FieldLimit>& FieldLimits() {
    static const std::vector<FieldLimit> limits = {
        {"TargetDNSName", "targetUrlEdit", 255, true, &DeviceConfigRecord::TargetDNSName},
        {"UniqueName", "uniqueNameEdit", 63, true, &DeviceConfigRecord::UniqueName},
        {"GroupName", "agentNameEdit", 63, true, &DeviceConfigRecord::GroupName},
        {"ProxyHost", "proxyHostEdit", 240, false, &DeviceConfigRecord::ProxyHost},
        {"ProxyUser", "proxyUserEdit", 31, false, &DeviceConfigRecord::ProxyUser},
        {"ProxyPassword", "proxyPasswordEdit", 31, false, &DeviceConfigRecord::ProxyPassword},
    };
    return limits;
}

// One value tried in one field: `length` one-byte characters.
struct FieldLimitCase {
    FieldLimit field;
    int length;

    bool Accepted() const { return length <= field.limit; }
    std::string Value() const { return std::string(static_cast<size_t>(length), 'x'); }
    // What the page says when it refuses the value.
    std::string Refusal() const {
        return "Enter no more than " + std::to_string(field.limit) + " characters.";
    }
    // The case's name in test output: "TargetDNSName_256".
    std::string Name() const { return std::string(field.key) + "_" + std::to_string(length); }
};

inline void PrintTo(const FieldLimitCase& c, std::ostream* out) {
    *out << c.Name();
}

// Each field at its limit and one byte past it; `settableOnly` keeps the
// fields the command line can change.
inline std::vector<FieldLimitCase> FieldLimitCases(bool settableOnly = false) {
    std::vector<FieldLimitCase> cases;
    for (const FieldLimit& field : FieldLimits()) {
        if (settableOnly && !field.settable) {
            continue;
        }
        cases.push_back({field, field.limit});
        cases.push_back({field, field.limit + 1});
    }
    return cases;
}

}  // namespace ostrel::testsupport
