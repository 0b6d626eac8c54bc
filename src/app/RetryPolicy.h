#pragma once

#include <cstdint>
#include <string>

#include "link/LoginRetry.h"

namespace ostrel::app {

// How the command line and batches try an exchange that changes nothing (a
// login, a configuration read, a status read): once, and after each loss
// again, up to Retries more times. A loss is an answer that did not come
// (the request or its answer dropped on the way); a definite answer (a
// refused password) or a stop ends the tries at once. An exchange that
// changes the appliance (CMD_SET_CONFIG, a restart) is never tried again
// by this policy: once it may have gone out, only the link's own sends of
// it happen.
//
// Each try waits TryTimeoutMs for its answer; 0 leaves the link's own wait
// (CZelkManager::ANSWER_WAIT_MS). The window's pages keep their single
// try (SingleTry).
struct RetryPolicy {
    static constexpr int DEFAULT_RETRIES = 2;
    // More than this is a typing mistake, not a wish.
    static constexpr int MOST_RETRIES = 20;
    static constexpr uint32_t MOST_TRY_TIMEOUT_MS = 600000;

    int Retries = DEFAULT_RETRIES;
    uint32_t TryTimeoutMs = 0;

    int Tries() const { return Retries + 1; }
    // What an answer may be waited for per try: TryTimeoutMs, or `linkWaitMs`
    // when none was chosen.
    uint32_t WaitPerTry(uint32_t linkWaitMs) const {
        return TryTimeoutMs != 0 ? TryTimeoutMs : linkWaitMs;
    }
    static RetryPolicy SingleTry() { return {0, 0}; }
};

// Reads a number of retries as typed ("2"): a whole number from 0 to
// MOST_RETRIES. False with `error` saying what is wanted.
bool ParseRetries(const std::string& text, int& retries, std::string& error);
// Reads a time per try in seconds as typed ("3", "0.5"): more than 0 and at
// most MOST_TRY_TIMEOUT_MS, in milliseconds (rounded to the nearest one).
// False with `error` saying what is wanted.
bool ParseTryTimeout(const std::string& text, uint32_t& ms, std::string& error);

// Whether a login failed the way a loss fails: the link's rule.
using ostrel::LoginMayBeRetried;

}  // namespace ostrel::app
