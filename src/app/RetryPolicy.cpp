#include "app/RetryPolicy.h"

namespace ostrel::app {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool ParseRetries(const std::string& text, int& retries, std::string& error) {
    // At most three digits: anything longer is out of range anyway.
    bool digits = !text.empty() && text.size() <= 3;
    for (char c : text) {
        digits = digits && IsDigit(c);
    }
    if (!digits || std::stoi(text) > RetryPolicy::MOST_RETRIES) {
        error = "--retries needs a whole number from 0 to " +
                std::to_string(RetryPolicy::MOST_RETRIES) + ", not '" + text + "'";
        return false;
    }
    retries = std::stoi(text);
    return true;
}

bool ParseTryTimeout(const std::string& text, uint32_t& ms, std::string& error) {
    // Digits, optionally a point and more digits: no signs, exponents or
    // names such as "inf".
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    bool valid = !(whole.empty() && fraction.empty()) && whole.size() <= 7 &&
                 (point == std::string::npos || !fraction.empty());
    for (char c : whole + fraction) {
        valid = valid && IsDigit(c);
    }
    uint64_t millis = 0;
    if (valid) {
        millis = whole.empty() ? 0 : std::stoull(whole) * 1000;
        // Milliseconds from the first three decimals, rounded by the fourth.
        const std::string decimals = (fraction + "0000").substr(0, 4);
        millis += std::stoull(decimals.substr(0, 3)) + (decimals[3] >= '5' ? 1 : 0);
    }
    if (!valid || millis == 0 || millis > RetryPolicy::MOST_TRY_TIMEOUT_MS) {
        error = "--timeout needs a number of seconds above 0 and at most " +
                std::to_string(RetryPolicy::MOST_TRY_TIMEOUT_MS / 1000) + ", not '" + text + "'";
        return false;
    }
    ms = static_cast<uint32_t>(millis);
    return true;
}

}  // namespace ostrel::app
