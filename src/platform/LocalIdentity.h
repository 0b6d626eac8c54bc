#pragma once

#include <string>

namespace ostrel {

// Who runs the program: the user name of the effective user (from the user
// database, else $USER, else the numeric id).
std::string OperatorName();
// This machine's host name; empty when it cannot be told.
std::string HostName();

}  // namespace ostrel
