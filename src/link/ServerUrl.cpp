#include "link/ServerUrl.h"

#include <algorithm>
#include <cctype>

#include "platform/DottedDecimal.h"

namespace ostrel {

namespace {

constexpr const char* HTTP_PREFIX = "http://";
constexpr size_t HTTP_PREFIX_LENGTH = 7;

std::string Trimmed(const std::string& text) {
    auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    auto last = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    return first < last ? std::string(first, last) : std::string();
}

}  // namespace

std::string BuildServerUrl(const std::string& hostText, int port) {
    if (hostText.empty()) {
        return {};
    }
    std::string url = hostText;
    std::transform(url.begin(), url.end(), url.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    if (url.find(HTTP_PREFIX) == std::string::npos) {
        url.insert(0, HTTP_PREFIX);
    }
    // Only the scheme and the host (with any port it carries) are kept.
    size_t slash = url.find('/', HTTP_PREFIX_LENGTH);
    if (slash != std::string::npos) {
        url.erase(slash);
    }
    return url + ":" + std::to_string(port < 1 ? 80 : port);
}

std::string ServerResultsUrl(const DeviceConfigRecord& config) {
    std::string host = Trimmed(config.TargetDNSName);
    if (host.empty()) {
        host = FormatDottedAddress(config.TargetIP);
    }
    return BuildServerUrl(host, config.TargetPort);
}

}  // namespace ostrel
