#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace ostrel::cli {

using Json = nlohmann::ordered_json;

// One JSON line's text. Texts are UTF-8 by the time they reach a Json value;
// should a byte that is not slip through, it becomes U+FFFD instead of an
// exception, so no output path can throw on text.
std::string JsonText(const Json& value);
// A result line's text: `result` with "schema" (app::RESULT_SCHEMA) last.
std::string ResultText(Json result);

// Where the command line writes. Plain text by default; with --json every
// line on standard output is one JSON object and the last one is the result.
// --quiet keeps progress and notes away (results and errors still appear).
// Safe to use from several threads (batch units report from their own).
class CliOutput {
  public:
    CliOutput(std::ostream& out, std::ostream& err, bool json, bool quiet, bool terminal)
        : out_(out), err_(err), json_(json), quiet_(quiet), terminal_(terminal) {}

    bool IsJson() const { return json_; }
    bool IsQuiet() const { return quiet_; }
    // A progress bar may be drawn: plain text on a terminal, not quiet.
    bool IsLive() const { return !json_ && !quiet_ && terminal_; }

    // A line of the plain-text result (not shown with --json).
    void Text(const std::string& line);
    // A note on the way (standard error in plain text; an event with --json).
    void Note(const std::string& line);
    // The same about one appliance (a batch unit's): its event names it.
    void Note(const std::string& line, const std::string& address);
    // An event line with --json (nothing in plain text); left out by --quiet.
    void Event(const Json& event);
    // A message from the device link or the engine: a note, and with --json
    // a "message" event.
    void Message(const std::string& text);
    // The same about one appliance (a batch unit's): its event names it.
    void Message(const std::string& text, const std::string& address);
    // An error: "ostrel: text" on standard error in plain text; with --json it
    // travels in the result only.
    void Error(const std::string& text);
    // The result line with --json (ResultText).
    void Result(const Json& result);
    // Redraws the live area on the terminal (progress bars, one line per
    // running unit); nothing when not live.
    void Live(const std::string& text);

  private:
    void ClearLive();

    std::mutex mutex_;
    std::ostream& out_;
    std::ostream& err_;
    bool json_;
    bool quiet_;
    bool terminal_;
    int liveLines_ = 0;  // lines of the live area on the terminal
};

}  // namespace ostrel::cli
