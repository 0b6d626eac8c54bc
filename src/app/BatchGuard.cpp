/*
 * Parses and applies the limits that guard a batch run: a failure limit given as a count or as a
 * percentage, and a canary count. Also builds the text shown when a batch halts, and counts a
 * script's units. Both parsers reset their outputs first, so an empty string succeeds and leaves
 * the limit off or the canaries at 0.
 */
#include "app/BatchGuard.h"

#include "programming/BatchScript.h"

namespace ostrel::app {

namespace {

// Nine digits reach at most 999999999, below the int maximum, so std::stoi never throws
// out_of_range here.
constexpr size_t MOST_DIGITS = 9;  // fits an int

bool ReadCount(const std::string& text, int& value) {
    // Any sign, space or other character fails, so "-1" and "+2" are refused.
    if (text.empty() || text.size() > MOST_DIGITS ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::stoi(text);
    return true;
}

}  // namespace

int FailureLimit::For(int units) const {
    // A parsed limit sets only one of Count and Percent; Count is checked first.
    if (Count >= 0) {
        return Count;
    }
    if (Percent >= 0) {
        // Widened before multiplying and rounded down: 7 units at 10% allow 70 / 100 = 0 failures,
        // 25 units at 10% allow 2.
        return static_cast<int>(static_cast<long long>(units) * Percent / 100);
    }
    return -1;
}

std::string FailureLimit::Text() const {
    if (Count >= 0) {
        return std::to_string(Count);
    }
    if (Percent >= 0) {
        return std::to_string(Percent) + "%";
    }
    return "";
}

bool ParseFailureLimit(const std::string& text, FailureLimit& limit, std::string& error) {
    limit = FailureLimit();
    error.clear();
    if (text.empty()) {
        return true;
    }
    int value = 0;
    if (text.back() == '%') {
        // A bare "%" leaves an empty count and fails; "150%" reads but fails the 100 bound.
        if (!ReadCount(text.substr(0, text.size() - 1), value) || value > 100) {
            error = "the failure limit '" + text + "' is not a percentage from 0% to 100%";
            return false;
        }
        limit.Percent = value;
        return true;
    }
    if (!ReadCount(text, value)) {
        error = "the failure limit '" + text +
                "' is neither a number of failures (such as 2) nor a percentage (such as 10%)";
        return false;
    }
    limit.Count = value;
    return true;
}

bool ParseCanaryCount(const std::string& text, int& count, std::string& error) {
    count = 0;
    error.clear();
    if (text.empty()) {
        return true;
    }
    if (!ReadCount(text, count)) {
        error = "the canary count '" + text + "' is not a number of units (such as 2)";
        return false;
    }
    return true;
}

std::string BatchHalt::Text() const {
    std::string text =
        "halted after " + std::to_string(Failures) + " failures (limit " + std::to_string(Limit);
    if (Canary > 0) {
        text += " in the " + std::to_string(Canary) + " canary units";
    }
    return text + ")";
}

std::string BatchHalt::LogLine() const {
    return "Batch " + Text();
}

int CountScriptUnits(const std::vector<std::string>& script) {
    int units = 0;
    for (const auto& line : script) {
        // Only lines ParseBatchLine marks as appliance lines count as units.
        units += ParseBatchLine(line).IsAppliance ? 1 : 0;
    }
    return units;
}

}  // namespace ostrel::app
