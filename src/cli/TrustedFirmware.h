#pragma once

#include <filesystem>
#include <string>

#include "app/FirmwareTrust.h"
#include "cli/CliContext.h"

namespace ostrel::cli {

// The trusted keys of this machine (CliEnvironment::KeyFolders); every .pub
// file that was ignored is told as a message.
app::TrustedKeySet LoadCommandKeys(CliContext& context);

// `upgrade`: reads FILE once and judges it before anything is sent. False,
// with the command finished in `status`, when the file is bad (exit status 2)
// or refused and --allow-unsigned was not given (exit status 1); otherwise
// the signer, the unsigned notice or the override is told as a note.
bool TakeUpgradeFirmware(CliContext& context, const std::string& path,
                         app::VerifiedFirmware& firmware, int& status);

// `batch`: every firmware-table file in `folder` read and judged before the
// first unit. False, with the command finished in `status` (exit status 1),
// when one is refused and --allow-unsigned was not given.
bool TakeBatchFirmware(CliContext& context, const std::filesystem::path& folder,
                       app::BatchFirmware& firmware, int& status);

}  // namespace ostrel::cli
