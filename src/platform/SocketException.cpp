/*
 * Builds the message of a failure that carries the C library's error text.
 */
#include "platform/SocketException.h"

#include <cstring>

namespace ostrel {

SocketException SocketException::WithSystemText(const std::string& text, int errorNumber) {
    return SocketException(text + ": " + std::strerror(errorNumber));
}

}  // namespace ostrel
