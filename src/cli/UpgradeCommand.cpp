// upgrade: the programming engine on one appliance, with progress.
#include "cli/CliContext.h"
#include "cli/EngineRunner.h"
#include "firmware/Firmware.h"
#include "platform/ScriptedPrompter.h"
#include "programming/ProgThread.h"

namespace ostrel::cli {

namespace {

constexpr int BAR_WIDTH = 30;
constexpr int PLAIN_PERCENT_STEP = 10;

// Loads the file once before anything is sent, so that a damaged file is
// reported as unreadable input. Returns the page count, 0 on failure.
size_t CheckFirmwareFile(const std::string& path, std::string& error) {
    ScriptedPrompter quiet;
    CFirmware image(quiet);
    if (!image.LoadFile(path) || image.PageCount() == 0) {
        const auto messages = quiet.MessageTexts();
        error = messages.empty() ? "Failed to load binary image" : messages.back();
        return 0;
    }
    return image.PageCount();
}

std::string Bar(int stage, int percent, const std::string& rate) {
    const int shown = std::max(0, std::min(100, percent));
    const int filled = shown * BAR_WIDTH / 100;
    std::string text = "[" + std::string(filled, '#') + std::string(BAR_WIDTH - filled, '-') + "] ";
    text += (percent < 0 ? std::string("    ") : std::to_string(shown) + "% ") + StageName(stage);
    if (!rate.empty()) {
        text += "  " + rate;
    }
    return text;
}

}  // namespace

int CommandUpgrade(CliContext& context) {
    int status = EXIT_DONE;
    if (!context.TakeAddress(status)) {
        return status;
    }
    const std::string& file = context.Options.Arguments[1];
    std::string error;
    const size_t pages = CheckFirmwareFile(file, error);
    if (pages == 0) {
        return context.Fail(EXIT_USAGE, error);
    }
    auto link = context.MakeLink();
    if (!context.LogIn(*link, error)) {
        return context.Fail(EXIT_FAILED, error);
    }

    CliOutput& output = context.Output;
    Clock& watchClock = context.Environment.WatchClock;
    uint32_t programStart = 0;
    int lastPlainPercent = -PLAIN_PERCENT_STEP;
    EngineWatch watch;
    watch.OnLine = [&](const std::string& line) {
        output.Event({{"event", "status"}, {"line", line}});
        if (!output.IsJson()) {
            output.Note(line);
        }
    };
    watch.OnStop = context.Environment.OnStopRequested;
    watch.OnProgress = [&](int stage, int percent) {
        if (stage >= STAGE_COMPLETE) {
            return;
        }
        if (stage == STAGE_PROGRAM && programStart == 0) {
            programStart = watchClock.Tick() | 1;
            lastPlainPercent = -PLAIN_PERCENT_STEP;
        }
        output.Event({{"event", "progress"},
                      {"stage", StageName(stage)},
                      {"percent", std::max(percent, 0)}});
        const std::string rate =
            stage == STAGE_PROGRAM
                ? RateText(percent, static_cast<int>(pages), TicksSince(watchClock, programStart))
                : "";
        if (output.IsLive()) {
            output.Live(Bar(stage, percent, rate));
        } else if (!output.IsJson() && stage == STAGE_PROGRAM &&
                   percent >= lastPlainPercent + PLAIN_PERCENT_STEP) {
            lastPlainPercent = percent - percent % PLAIN_PERCENT_STEP;
            output.Note("program " + std::to_string(percent) + "%" +
                        (rate.empty() ? "" : ", " + rate));
        }
    };

    const EngineRun run = RunEngine(*link, file, context.Options.Has("skip-installed"),
                                    context.Options.Has("no-restart"), watchClock,
                                    context.Environment.Interrupted, watch);
    Json fields = {{"result", run.Interrupted ? "cancelled" : ResultName(run.Stage)},
                   {"lines", run.Lines}};
    if (run.Interrupted) {
        return context.Fail(EXIT_FAILED, "Interrupted: " + StoppedStateText(run.Stage, run.Lines),
                            fields);
    }
    switch (run.Stage) {
        case STAGE_COMPLETE:
            output.Text("Programming complete");
            return context.Finish(EXIT_DONE, fields);
        case STAGE_SKIPPED:
            output.Text("Programming skipped: the version is already installed");
            return context.Finish(EXIT_DONE, fields);
        default: {
            // The reason: the engine's own line before its closing one, or
            // what it told the operator.
            std::string reason = context.Prompter.LastMessage();
            if (reason.empty() && run.Lines.size() >= 2) {
                reason = run.Lines[run.Lines.size() - 2];
            }
            if (reason.empty()) {
                reason = run.Lines.empty() ? "Programming failed" : run.Lines.back();
            }
            return context.Fail(EXIT_FAILED, reason, fields);
        }
    }
}

}  // namespace ostrel::cli
