#include "platform/Prompter.h"

#include <cctype>

namespace ostrel {

bool IsWebAddress(const std::string& url) {
    auto startsWith = [&](const char* prefix) {
        std::string p(prefix);
        if (url.size() <= p.size()) {
            return false;
        }
        for (size_t i = 0; i < p.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) {
                return false;
            }
        }
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

}  // namespace ostrel
