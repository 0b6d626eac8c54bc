// upgrade: the programming engine on one appliance, with progress.
#include <algorithm>
#include <mutex>
#include <set>

#include "app/ResultCodeOf.h"
#include "app/UpgradeRecord.h"
#include "app/UpgradeRun.h"
#include "cli/CliContext.h"
#include "cli/TrustedFirmware.h"

namespace ostrel::cli {

namespace {

constexpr int BAR_WIDTH = 30;
constexpr int PLAIN_PERCENT_STEP = 10;

std::string Bar(int stage, int percent, const std::string& rate) {
    const int shown = std::max(0, std::min(100, percent));
    const int filled = shown * BAR_WIDTH / 100;
    std::string text = "[";
    text.append(filled, '#').append(BAR_WIDTH - filled, '-').append("] ");
    text.append(percent < 0 ? std::string("    ") : std::to_string(shown).append("% "));
    text.append(app::StageName(stage));
    if (!rate.empty()) {
        text += "  " + rate;
    }
    return text;
}

// What the engine says, on its way to the operator. The engine tells some
// things twice, as a status line and as a message (a refusal), and its
// closing line and its reason are what the result says. In plain text each
// text is therefore printed once: a text already printed, the run's reason
// (printed as the error) and the closing line (the outcome is printed
// instead) are left out. With --json every line and message stays an event.
// Questions go to the console as they are.
class EngineEcho : public HeadlessPrompter {
  public:
    EngineEcho(ConsolePrompter& console, CliOutput& output) : console_(console), output_(output) {}

    MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                              MessageButtons buttons, MessageIcon icon) override {
        if (buttons != MessageButtons::Ok || output_.IsJson() || FirstTime(text)) {
            return console_.ShowMessage(text, caption, buttons, icon);
        }
        return MessageAnswer::Ok;
    }

    void StatusLine(const std::string& line) {
        output_.Event({{"event", "status"}, {"line", line}});
        if (!output_.IsJson() && !app::IsClosingLine(line) && FirstTime(line)) {
            output_.Note(line);
        }
    }

    const app::UpgradeRun* Run = nullptr;

  private:
    bool FirstTime(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (Run != nullptr && text == Run->CurrentReason()) {
            return false;
        }
        return printed_.insert(text).second;
    }

    ConsolePrompter& console_;
    CliOutput& output_;
    std::mutex mutex_;
    std::set<std::string> printed_;
};

}  // namespace

int CommandUpgrade(CliContext& context) {
    int status = EXIT_DONE;
    if (!context.TakeAddress(status)) {
        return status;
    }
    const std::string& file = context.Options.Arguments[1];
    // The file is read once before anything is sent, so that a damaged file
    // is reported as unreadable input and an untrusted one is refused; the
    // engine programs the bytes read here.
    app::VerifiedFirmware firmware;
    if (!TakeUpgradeFirmware(context, file, firmware, status)) {
        return status;
    }
    const app::FirmwareFileCheck& check = firmware.Check;
    CliOutput& output = context.Output;
    CliEnvironment& environment = context.Environment;
    EngineEcho echo(context.Prompter, output);
    CZelkManager link(context.Transports(), environment.LinkClock, echo);
    std::string error;
    if (!context.LogIn(link, error)) {
        return context.Fail(context.LoginCode, error);
    }
    // The link's own failures reach the operator through the outcome.
    CZelkManager::QuietScope quiet(link);
    app::RecordedUpgrade record(link, context.Address, firmware, context.HistoryPath());
    record.ReadBefore();

    Clock& watchClock = environment.WatchClock;
    app::WriteRateMeter rate(check.Pages);
    int lastPlainPercent = -PLAIN_PERCENT_STEP;
    app::UpgradeObserver observer;
    observer.OnLine = [&](const std::string& line, bool marker) {
        if (!marker) {
            echo.StatusLine(line);
        }
    };
    observer.OnStopRequested = environment.OnStopRequested;
    observer.OnProgress = [&](int stage, int percent) {
        if (stage >= STAGE_COMPLETE) {
            return;
        }
        rate.Observe(stage, percent, watchClock.Tick());
        output.Event({{"event", "progress"},
                      {"stage", app::StageName(stage)},
                      {"percent", std::max(percent, 0)}});
        const std::string rateText = stage == STAGE_PROGRAM ? rate.Text() : "";
        if (output.IsLive()) {
            output.Live(Bar(stage, percent, rateText));
        } else if (!output.IsJson() && stage == STAGE_PROGRAM &&
                   percent >= lastPlainPercent + PLAIN_PERCENT_STEP) {
            lastPlainPercent = percent - percent % PLAIN_PERCENT_STEP;
            output.Note("program " + std::to_string(percent) + "%" +
                        (rateText.empty() ? "" : ", " + rateText));
        }
    };

    app::UpgradeOptions options;
    options.FilePath = file;
    options.FileBytes = firmware.Bytes;
    options.SkipIfInstalled = context.Options.Has("skip-installed");
    options.Retries = context.Options.Retry;
    options.Restart = !context.Options.Has("no-restart");
    app::UpgradeRun run(link, options, observer);
    echo.Run = &run;
    const int interruptsBefore = environment.Interrupted.load();
    const app::UpgradeOutcome& outcome =
        run.RunToEnd([&] { return environment.Interrupted.load() != interruptsBefore; });

    // After a restart into the new firmware: the version it runs; and the
    // history line.
    if (outcome.Result == app::UpgradeResult::Complete) {
        output.Text("Programming complete");
        if (options.Restart) {
            output.Note("Waiting up to " + std::to_string(app::AFTER_UPGRADE_WAIT_MS / 1000) +
                        " seconds for the appliance to answer after its restart");
        }
    }
    const app::VersionConfirmation& confirmation = record.Finish(outcome, options.Restart);
    if (!record.HistoryWarning().empty()) {
        output.Note("warning: " + record.HistoryWarning());
    }

    Json fields = {{"result", app::ResultName(outcome.Result)}};
    if (outcome.Stopped) {
        fields["lines"] = outcome.Lines;
        return context.Fail(outcome.Code, "Interrupted: " + outcome.Reason, fields);
    }
    switch (outcome.Result) {
        case app::UpgradeResult::Complete: {
            const bool answered =
                confirmation.Result != app::VersionConfirmation::Verdict::NoAnswer;
            if (options.Restart) {
                fields["online"] = answered;
            }
            fields["lines"] = outcome.Lines;
            if (!confirmation.Reported.empty()) {
                fields["versionAfter"] = confirmation.Reported;
            }
            fields["versionConfirmed"] =
                confirmation.Result == app::VersionConfirmation::Verdict::Confirmed;
            if (confirmation.Failed()) {
                fields["result"] = app::ResultName(record.Result());
                return context.Fail(app::CodeOf(confirmation), record.ConfirmationText(), fields);
            }
            if (options.Restart) {
                output.Text("The appliance answers again");
            }
            output.Text(record.ConfirmationText());
            return context.Finish(EXIT_DONE, fields);
        }
        case app::UpgradeResult::Skipped:
            fields["lines"] = outcome.Lines;
            output.Text("Programming skipped: the version is already installed");
            return context.Finish(EXIT_DONE, fields);
        default:
            fields["lines"] = outcome.Lines;
            return context.Fail(outcome.Code, outcome.Reason, fields);
    }
}

}  // namespace ostrel::cli
