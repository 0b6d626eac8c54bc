#include "cli/BatchJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace ostrel::cli {

BatchJournal::~BatchJournal() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

bool BatchJournal::Open(const std::string& path, std::string& error) {
    descriptor_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (descriptor_ < 0) {
        error = "cannot open the journal '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

bool BatchJournal::Append(const Json& event) {
    if (descriptor_ < 0) {
        return false;
    }
    const std::string line = JsonText(event) + "\n";
    size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(descriptor_, line.data() + written, line.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return ::fsync(descriptor_) == 0;
}

std::set<std::pair<int, std::string>> BatchJournal::DoneUnits(const std::string& path) {
    std::set<std::pair<int, std::string>> done;
    std::ifstream in(path);
    for (std::string text; std::getline(in, text);) {
        const Json event = Json::parse(text, nullptr, false);
        if (!event.is_object() || event.value("event", "") != "done" || !event.contains("line") ||
            !event["line"].is_number_integer()) {
            continue;
        }
        const std::string result = event.value("result", "");
        if (result == "success" || result == "skipped") {
            done.emplace(event["line"].get<int>(), event.value("address", ""));
        }
    }
    return done;
}

}  // namespace ostrel::cli
