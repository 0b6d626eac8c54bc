#pragma once

// The operator's choices remembered between runs, in the desktop's usual
// place ($XDG_CONFIG_HOME/Marquenton/ostrel-config.ini). The password is
// never stored. Tests point the folder elsewhere with UseSettingsFolder.

#include <QSettings>
#include <QString>
#include <filesystem>
#include <memory>

namespace ostrel {

namespace settings_key {
inline constexpr const char* RECENT_ADDRESSES = "connect/recentAddresses";
inline constexpr const char* PORT = "connect/port";
inline constexpr const char* WINDOW_GEOMETRY = "window/geometry";
inline constexpr const char* FIRMWARE_FOLDER = "firmware/folder";
inline constexpr const char* SCRIPT_FOLDER = "batch/scriptFolder";
inline constexpr const char* SKIP_INSTALLED = "batch/skipIfInstalled";
}  // namespace settings_key

// The settings store, opened fresh for each read or write so that every
// window and dialog sees the same values.
std::unique_ptr<QSettings> OpenOperatorSettings();

// Keeps the settings file under `folder` from now on in this process.
void UseSettingsFolder(const QString& folder);

// Where the window saves an appliance's record before an address change that
// goes back unless the appliance answers at its new address: the folder of
// app::SavedSettingsFolder, or "saved" under the folder UseSettingsFolder
// named.
std::filesystem::path WindowSavedSettingsFolder();

}  // namespace ostrel
