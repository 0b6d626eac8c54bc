#pragma once

#include <string>

namespace ostrel {

// The model text as the window shows it: cut before a "(" that is not its
// first character, together with the blank in front of it ("CT1 (revision
// 2)" -> "CT1").
std::string ShortModelName(const std::string& model);

}  // namespace ostrel
