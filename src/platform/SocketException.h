#pragma once

#include <exception>
#include <string>

namespace ostrel {

// The one exception type of the system: raised by the socket layer (real or
// virtual), caught by the device link, which shows what() to the operator.
class SocketException : public std::exception {
  public:
    explicit SocketException(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

    // "<text>: <strerror(errorNumber)>", the form used for failures that carry
    // the C library's error text.
    static SocketException WithSystemText(const std::string& text, int errorNumber);

  private:
    std::string message_;
};

}  // namespace ostrel
