#pragma once

namespace ostrel::app {

// Why a batch unit's plan refuses its upgrade: the firmware table has no
// file for the appliance's version, the file cannot be used, or the upgrade
// rules refuse it (None: the plan does not refuse it).
enum class PlanRefusal { None, NoFile, BadFile, Rules };

}  // namespace ostrel::app
