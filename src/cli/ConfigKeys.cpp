/*
 * Builds a key's JSON value: a number for numeric keys, otherwise the shown text, following
 * showSecrets.
 */
#include "cli/ConfigKeys.h"

namespace ostrel::cli {

Json ConfigValueJson(const DeviceConfigRecord& record, const ConfigKey& key, bool showSecrets) {
    if (key.IsNumber()) {
        return NumberOf(record, key);
    }
    return ShownConfigValue(record, key, showSecrets);
}

}  // namespace ostrel::cli
