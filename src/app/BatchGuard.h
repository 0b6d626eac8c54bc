#pragma once

#include <string>
#include <vector>

namespace ostrel::app {

// How many failed units a guarded batch takes before it stops starting
// units: a number, or a percentage of the script's units (rounded down).
struct FailureLimit {
    int Count = -1;    // failures allowed; -1 when given as a percentage or not at all
    int Percent = -1;  // percent of the script's units; -1 when not
    bool IsSet() const { return Count >= 0 || Percent >= 0; }
    // The failures allowed in a script of `units` appliance lines; -1: no limit.
    int For(int units) const;
    // "2" or "10%" as the operator gives it; "" when not set.
    std::string Text() const;
};

// "K" (0 or more failures) or "P%" (0 to 100 percent); "" leaves the limit
// off. False with `error` naming what is wrong.
bool ParseFailureLimit(const std::string& text, FailureLimit& limit, std::string& error);
// A canary count: "" or a number from 0 up (0: none). False with `error`.
bool ParseCanaryCount(const std::string& text, int& count, std::string& error);

// What guards a batch: the canary units, which run first, the rest starting
// only when none of them failed; and the failure limit, past which no
// further unit starts (those running finish).
struct BatchGuard {
    int Canary = 0;
    FailureLimit MaxFailures;
};

// Why a guarded batch halted.
struct BatchHalt {
    int Failures = 0;  // the units that failed in this run, once all ended
    int Limit = 0;     // the failures allowed (0 for a failed canary)
    int Canary = 0;    // a failed canary: the canary count, else 0
    // "halted after 3 failures (limit 2)"; a canary adds "in the 2 canary
    // units": "halted after 1 failures (limit 0 in the 2 canary units)".
    std::string Text() const;
    // BatchLog.txt's line: "Batch halted after 3 failures (limit 2)".
    std::string LogLine() const;
};

// The appliance lines of a script (its units).
int CountScriptUnits(const std::vector<std::string>& script);

}  // namespace ostrel::app
