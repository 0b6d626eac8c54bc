#include "cli/ConfigKeys.h"

namespace ostrel::cli {

Json ConfigValueJson(const DeviceConfigRecord& record, const ConfigKey& key) {
    if (key.IsNumber()) {
        return NumberOf(record, key);
    }
    return FormatConfigValue(record, key);
}

}  // namespace ostrel::cli
