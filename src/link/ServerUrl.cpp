#include "link/ServerUrl.h"

#include <algorithm>
#include <cctype>

#include "platform/DottedDecimal.h"
#include "platform/TextTrim.h"

namespace ostrel {

namespace {

constexpr const char* HTTP_PREFIX = "http://";
constexpr size_t HTTP_PREFIX_LENGTH = 7;

}  // namespace

std::string BuildServerUrl(const std::string& hostText, int port) {
    if (hostText.empty()) {
        return {};
    }
    std::string url = hostText;
    std::transform(url.begin(), url.end(), url.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    // The prefix is looked for anywhere in the text, not only at its start.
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
        // A name made only of white space also falls back to the address.
        host = FormatDottedAddress(config.TargetIP);
    }
    return BuildServerUrl(host, config.TargetPort);
}

}  // namespace ostrel
