// CZelkManager's device configuration file: one section of an INI file read
// into the configuration record and sent to the appliance, or, when the file
// does not hold the values yet, written from the appliance's record as a
// template. Unique names may come from a value list.

#include <strings.h>

#include "config/ConfigFields.h"
#include "config/Ini.h"
#include "config/ValueList.h"
#include "link/ZelkManager.h"

namespace ostrel {

namespace {

constexpr const char* CONFIG_FILE_FILTER = "ZELK Configuration Files (*.ini)|*.ini|";
constexpr const char* CONFIG_FILE_EXTENSION = "ini";
// A UniqueName starting with this (any letter case) names a value list.
constexpr const char* UNIQUE_NAME_LIST_PREFIX = "file@";
constexpr size_t UNIQUE_NAME_LIST_PREFIX_LENGTH = 5;

}  // namespace

int CZelkManager::ConfigureFromFile() {
    OpenFileRequest request;
    request.filter = CONFIG_FILE_FILTER;
    request.defaultExtension = CONFIG_FILE_EXTENSION;
    const std::string chosen = prompter_.ChooseOpenFile(request);
    if (chosen.empty()) {
        return 0;
    }
    CIni ini(chosen, CONFIG_FILE_SECTION, 1, ProgramFolder);
    return ExchangeConfigurationFile(ini);
}

void CZelkManager::ExchangeAddress(CIni& ini, bool read, uint32_t& field, const std::string& key) {
    ExchangeAddressKey(ini, read, field, key);
}

int CZelkManager::ExchangeConfigurationFile(CIni& ini) {
    // The record starts from the appliance's values; a failure leaves the
    // values it had.
    GetConfiguration();

    // A file holding a test server name is read; any other is made a template.
    const bool read = !ini.ReadText("TargetDNSName").empty();
    if (!read) {
        // A notice, not a failure: the template is written next.
        prompter_.ShowMessage("Configuration file '" + ini.GetFileName() +
                                  "' could not be found. A default will be created.",
                              APPLICATION_TITLE, MessageButtons::Ok, MessageIcon::Information);
    }

    // In read mode a missing key gives 0, 0.0.0.0 or "", not the old value.
    DeviceConfigRecord& config = DeviceConfig;
    ExchangeConfigurationKeys(ini, read, config);

    // Passwords travel and are stored as digests; the file may hold either.
    const std::string filePassword = config.Password;
    config.TargetPassword = StoredPassword(config.TargetPassword);
    config.Password = StoredPassword(config.Password);

    if (strncasecmp(config.UniqueName.c_str(), UNIQUE_NAME_LIST_PREFIX,
                    UNIQUE_NAME_LIST_PREFIX_LENGTH) == 0) {
        // The list is kept beside the configuration file, as the command
        // line does: an installed program's own folder is a system one that
        // the operator neither fills nor may write the assignments to.
        config.UniqueName =
            TakeNextListValue(config.UniqueName.substr(UNIQUE_NAME_LIST_PREFIX_LENGTH),
                              std::filesystem::path(ini.GetFileName()).parent_path());
    }

    // Its own messages report a failure; no restart follows.
    SetConfiguration(false);

    // Later logins use the password now set. A digest from the file (always so
    // in a template) is kept out of LoginPassword when it is the digest of the
    // password already in use: a login sends the digest of LoginPassword, so
    // the digest itself would be refused.
    if (!IsPasswordDigest(filePassword) || filePassword != PasswordDigest(LoginPassword)) {
        LoginPassword = filePassword;
    }
    return read ? 1 : 0;
}

std::string CZelkManager::TakeNextListValue(const std::string& listFileName,
                                            const std::filesystem::path& folder) {
    return TakeNextValueFromList(CIni::ResolveFileName(listFileName, 1, folder), prompter_);
}

}  // namespace ostrel
