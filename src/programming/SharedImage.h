#pragma once

#include <memory>
#include <string>

#include "firmware/Firmware.h"

namespace ostrel {

// The image read from the bytes of a .bfu file, read once and shared by
// every engine that programs the same bytes (the units of a batch share one
// copy of each file's bytes, and so one image): a thousand units side by
// side hold one image, not a thousand. Kept while one of them uses it.
// Null when the bytes hold no image (a bad file): each engine then loads
// them itself, so that it reports the failure as it always does.
// Any thread may ask.
std::shared_ptr<const CFirmware> SharedImageOf(const std::shared_ptr<const std::string>& bytes);

}  // namespace ostrel
