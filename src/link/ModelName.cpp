#include "link/ModelName.h"

namespace ostrel {

std::string ShortModelName(const std::string& model) {
    auto open = model.find('(');
    if (open == std::string::npos || open == 0) {
        return model;
    }
    // Only a blank in front of the parenthesis goes with it; a model text
    // such as "CT1(rev 2)" keeps all of "CT1".
    size_t keep = model[open - 1] == ' ' ? open - 1 : open;
    return model.substr(0, keep);
}

}  // namespace ostrel
