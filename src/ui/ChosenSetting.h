// A setting the window uses unless a caller chose another (a test, a command
// line option): chosen and read from any thread.
#pragma once

#include <mutex>
#include <optional>

namespace ostrel {

template <typename T>
class ChosenSetting {
  public:
    std::optional<T> Get() const {
        std::lock_guard lock(lock_);
        return chosen_;
    }
    void Choose(const T& value) {
        std::lock_guard lock(lock_);
        chosen_ = value;
    }

  private:
    mutable std::mutex lock_;
    std::optional<T> chosen_;
};

}  // namespace ostrel
