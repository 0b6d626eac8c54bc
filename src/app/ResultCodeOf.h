#pragma once

// The stable code (ResultCode) of the typed outcomes a front presents. Apart
// from ResultCode itself so that the outcomes' own units need not know it.

#include "app/ResultCode.h"

namespace ostrel {
struct ConfigResult;
}  // namespace ostrel

namespace ostrel::app {

struct VersionConfirmation;
struct VerifiedFirmware;
struct GuardResult;
enum class PlanRefusal;

// A configuration change's failure (Ok when it succeeded).
ResultCode CodeOf(const ConfigResult& result);
// The version check after an upgrade (Ok unless it failed).
ResultCode CodeOf(const VersionConfirmation& confirmation);
// A firmware file read and judged before anything is sent: not usable,
// refused without an override, or Ok.
ResultCode CodeOf(const VerifiedFirmware& firmware);
// A guarded network change's end.
ResultCode CodeOf(const GuardResult& result);
// Why a batch unit's plan refused its upgrade: the firmware table or the
// upgrade rules, or a file that cannot be used (Ok when it did not).
ResultCode CodeOf(PlanRefusal refusal);

}  // namespace ostrel::app
