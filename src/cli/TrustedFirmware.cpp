/*
 * Loads this machine's trusted firmware keys and judges firmware files against them before a
 * command sends anything. Both Take functions first call LoadCommandKeys, which prints every
 * key-loading warning as a message, and then load and judge the firmware with the --allow-unsigned
 * flag passed in. On failure they store the status that context.Fail returns and return false, so
 * the caller only has to return it. On success they print the trust notes.
 */
#include "cli/TrustedFirmware.h"

#include "app/ResultCodeOf.h"
#include "cli/ExitStatus.h"

namespace ostrel::cli {

namespace {
constexpr const char* ALLOW_UNSIGNED = "allow-unsigned";
}  // namespace

app::TrustedKeySet LoadCommandKeys(CliContext& context) {
    app::TrustedKeySet keys = app::LoadTrustedKeys(context.Environment.KeyFolders);
    for (const std::string& warning : keys.Warnings) {
        context.Output.Message(warning);
    }
    return keys;
}

bool TakeUpgradeFirmware(CliContext& context, const std::string& path,
                         app::VerifiedFirmware& firmware, int& status) {
    const app::TrustedKeySet keys = LoadCommandKeys(context);
    firmware = app::LoadVerifiedFirmware(path, keys, context.Options.Has(ALLOW_UNSIGNED));
    // Usability is tested before trust, so a damaged file is reported by its own reason rather
    // than as untrusted.
    if (!firmware.Check.Usable) {
        status = context.Fail(app::CodeOf(firmware), firmware.Check.Reason);
        return false;
    }
    if (!firmware.TrustAllows()) {
        status =
            context.Fail(app::CodeOf(firmware),
                         firmware.Trust.Text + " (nothing was sent; --allow-unsigned overrides)");
        return false;
    }
    context.Output.Note(firmware.TrustNote());
    return true;
}

bool TakeBatchFirmware(CliContext& context, const std::filesystem::path& folder,
                       app::BatchFirmware& firmware, int& status) {
    const app::TrustedKeySet keys = LoadCommandKeys(context);
    firmware = app::LoadBatchFirmware(folder, keys, context.Options.Has(ALLOW_UNSIGNED));
    // A single refused file in the folder stops the whole batch before any unit starts.
    if (firmware.Refused()) {
        status =
            context.Fail(app::ResultCode::UntrustedFile,
                         firmware.Refusal + " (no unit was started; --allow-unsigned overrides)");
        return false;
    }
    for (const std::string& note : firmware.Notes) {
        context.Output.Note(note);
    }
    return true;
}

}  // namespace ostrel::cli
