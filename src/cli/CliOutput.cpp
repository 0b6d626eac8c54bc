/*
 * Decides for each kind of output, from the json and quiet flags, whether to write and to which
 * stream, and takes the mutex so that lines from several threads do not interleave. Plain-text
 * writes first erase the terminal's live progress area through ClearLive. Live records how many
 * lines it drew, so that the next write can move the cursor back over them. With --json, Note and
 * Message become events through Event, and Result adds the schema field.
 */
#include "cli/CliOutput.h"

#include <algorithm>

#include "app/ResultCode.h"

namespace ostrel::cli {

std::string JsonText(const Json& value) {
    // Indent -1 gives one line with no newlines, which keeps one object per output line;
    // ensure_ascii false leaves UTF-8 as it is; replace turns invalid UTF-8 into U+FFFD instead of
    // throwing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string ResultText(Json result) {
    // With ordered_json a new key is appended at the end, so "schema" comes last; if `result`
    // already held one, it is overwritten in its place.
    result["schema"] = app::RESULT_SCHEMA;
    return JsonText(result);
}

// Called only with mutex_ held. Moves the cursor up liveLines_ - 1 lines (ESC[nA), returns to the
// first column and erases to the end of the screen (ESC[J); e.g. a 3-line live area moves up 2.
void CliOutput::ClearLive() {
    if (liveLines_ > 0) {
        // Back to the first line of the live area, then clear it.
        if (liveLines_ > 1) {
            err_ << "\x1b[" << (liveLines_ - 1) << "A";
        }
        err_ << "\r\x1b[J" << std::flush;
        liveLines_ = 0;
    }
}

void CliOutput::Text(const std::string& line) {
    if (json_) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Text goes to out_ while the live area is on err_; on a terminal both appear together, so the
    // bar is erased before the line is written.
    ClearLive();
    out_ << line << '\n' << std::flush;
}

void CliOutput::Note(const std::string& line) {
    Note(line, "");
}

void CliOutput::Note(const std::string& line, const std::string& address) {
    if (quiet_) {
        return;
    }
    if (json_) {
        Json event = {{"event", "note"}};
        if (!address.empty()) {
            event["address"] = address;
        }
        event["text"] = line;
        // Event takes mutex_ itself and std::mutex is not recursive, so the lock must not be held
        // here; Event also drops the event again when quiet.
        Event(event);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ClearLive();
    err_ << line << '\n' << std::flush;
}

void CliOutput::Event(const Json& event) {
    if (!json_ || quiet_) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // No ClearLive here: IsLive is false whenever json_ is set, so there is no live area to erase.
    out_ << JsonText(event) << '\n' << std::flush;
}

void CliOutput::Message(const std::string& text) {
    Message(text, "");
}

void CliOutput::Message(const std::string& text, const std::string& address) {
    if (json_) {
        Json event = {{"event", "message"}};
        if (!address.empty()) {
            event["address"] = address;
        }
        event["text"] = text;
        Event(event);
        return;
    }
    if (quiet_) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ClearLive();
    err_ << text << '\n' << std::flush;
}

void CliOutput::Error(const std::string& text) {
    if (json_) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ClearLive();
    err_ << "ostrel: " << text << '\n' << std::flush;
}

void CliOutput::Result(const Json& result) {
    if (!json_) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Written even with --quiet, since only json_ is checked.
    out_ << ResultText(result) << '\n' << std::flush;
}

void CliOutput::Live(const std::string& text) {
    if (!IsLive()) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ClearLive();
    err_ << text << std::flush;
    // The text is written without a trailing newline, so the cursor stays on its last line, which
    // ClearLive counts from; e.g. "a\nb" gives 2 lines.
    liveLines_ = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace ostrel::cli
