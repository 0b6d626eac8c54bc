#include "cli/BatchJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>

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

namespace {

// A member that is a string, or "" (a hand-edited or foreign line may hold
// anything under any name).
std::string StringMember(const Json& event, const char* name) {
    const auto found = event.find(name);
    return found != event.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The script line number of an event: an integer from 1 up that fits an int
// (a larger one must not wrap onto a real line), or 0.
int LineMember(const Json& event) {
    const auto found = event.find("line");
    if (found == event.end()) {
        return 0;
    }
    if (found->is_number_unsigned()) {
        const auto line = found->get<uint64_t>();
        return line >= 1 && line <= static_cast<uint64_t>(std::numeric_limits<int>::max())
                   ? static_cast<int>(line)
                   : 0;
    }
    if (found->is_number_integer()) {
        const auto line = found->get<int64_t>();
        return line >= 1 && line <= std::numeric_limits<int>::max() ? static_cast<int>(line) : 0;
    }
    return 0;
}

}  // namespace

std::set<std::pair<int, std::string>> BatchJournal::DoneUnits(const std::string& path) {
    std::set<std::pair<int, std::string>> done;
    std::ifstream in(path, std::ios::binary);
    for (std::string text; std::getline(in, text);) {
        const Json event = Json::parse(text, nullptr, false);
        if (!event.is_object() || StringMember(event, "event") != "done") {
            continue;
        }
        const int line = LineMember(event);
        if (line == 0) {
            continue;
        }
        const std::string result = StringMember(event, "result");
        const std::string address = StringMember(event, "address");
        if ((result == "success" || result == "skipped") && !address.empty()) {
            done.emplace(line, address);
        }
    }
    return done;
}

}  // namespace ostrel::cli
