#include "cli/BatchJournal.h"

#include <limits>
#include <sstream>

#include "platform/RegularFile.h"

namespace ostrel::cli {

bool BatchJournal::Open(const std::string& path, std::string& error) {
    std::string reason;
    if (!file_.Open(path, OutputFile::Start::AtEnd, 0644, reason)) {
        error = "cannot open the journal '" + path + "': " + reason;
        return false;
    }
    return true;
}

bool BatchJournal::Append(const Json& event) {
    return file_.Write(JsonText(event) + "\n") && file_.Sync();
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
    // Read without blocking: a named pipe under the journal's name is
    // refused, not waited on.
    std::string bytes;
    std::string reason;
    if (ReadRegularFile(path, bytes, reason) != FileOpenResult::Ok) {
        return done;
    }
    std::istringstream in(bytes);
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
