/*
 * Gathers trusted public keys from the system folder, then the user folder, into one set. Each
 * folder's .pub files are listed, sorted by path, and each is read, parsed as PEM and identified
 * by KeyIdOf; unreadable or unparsable files become warnings, not errors. A key id already in the
 * set is skipped, so the first copy, the system folder's, keeps its name and file.
 */
#include "app/TrustedKeys.h"

#include <algorithm>
#include <system_error>

#include "platform/RegularFile.h"

namespace ostrel::app {

namespace {

// At most this many files of a folder are looked at.
constexpr size_t MOST_KEY_FILES = 1024;

void LoadFolder(const std::filesystem::path& folder, TrustedKeySet& set) {
    // An empty path, or a folder that does not exist or cannot be checked, adds no keys and no
    // warning.
    if (folder.empty()) {
        return;
    }
    std::error_code error;
    if (!std::filesystem::exists(folder, error)) {
        return;
    }
    std::vector<std::filesystem::path> files;
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::filesystem::path& file = it->path();
        if (file.extension() == ".pub") {
            files.push_back(file);
        }
        // Only .pub files count; gathering stops once the list has grown past MOST_KEY_FILES.
        if (files.size() > MOST_KEY_FILES) {
            break;
        }
    }
    // A listing error is a warning; the files gathered before it are still loaded.
    if (error) {
        set.Warnings.push_back("cannot read the trusted keys in " + folder.string() + ": " +
                               error.message());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::string text;
        std::string reason;
        if (ReadRegularFile(file, text, reason, MAX_KEY_FILE_SIZE) != FileOpenResult::Ok) {
            set.Warnings.push_back("ignoring trusted key " + file.string() + ": " +
                                   (reason.empty() ? "larger than any key file" : reason));
            continue;
        }
        TrustedKey key;
        if (!ParsePublicKeyPem(text, key.Key, reason)) {
            set.Warnings.push_back("ignoring trusted key " + file.string() + ": " + reason);
            continue;
        }
        key.KeyId = KeyIdOf(key.Key);
        key.Name = file.stem().string();
        key.File = file;
        if (set.Find(key.KeyId) == nullptr) {
            set.Keys.push_back(std::move(key));
        }
    }
}

}  // namespace

TrustedKeyFolders DefaultTrustedKeyFolders(
    const std::function<std::optional<std::string>(const std::string&)>& getVariable) {
    TrustedKeyFolders folders;
    folders.System = SYSTEM_TRUSTED_KEYS_FOLDER;
    std::filesystem::path config;
    if (getVariable) {
        const auto xdg = getVariable("XDG_CONFIG_HOME");
        // A relative XDG_CONFIG_HOME is passed over for $HOME/.config: XDG_CONFIG_HOME=cfg with
        // HOME=/home/u gives /home/u/.config/ostrel/trusted-keys.d.
        if (xdg && !xdg->empty() && std::filesystem::path(*xdg).is_absolute()) {
            config = *xdg;
        } else if (const auto home = getVariable("HOME"); home && !home->empty()) {
            config = std::filesystem::path(*home) / ".config";
        }
    }
    if (!config.empty()) {
        folders.User = config / "ostrel" / "trusted-keys.d";
    }
    return folders;
}

const TrustedKey* TrustedKeySet::Find(const std::string& keyId) const {
    for (const auto& key : Keys) {
        if (key.KeyId == keyId) {
            return &key;
        }
    }
    return nullptr;
}

TrustedKeySet LoadTrustedKeys(const TrustedKeyFolders& folders) {
    TrustedKeySet set;
    LoadFolder(folders.System, set);
    LoadFolder(folders.User, set);
    return set;
}

}  // namespace ostrel::app
