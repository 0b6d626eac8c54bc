#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "firmware/FirmwareSigning.h"

namespace ostrel::app {

// The machine's trusted keys, whatever the install prefix.
inline constexpr const char* SYSTEM_TRUSTED_KEYS_FOLDER = "/etc/ostrel/trusted-keys.d";

// Where trusted public keys (*.pub, PEM) are read from. An empty path is no
// folder. Tests hand in folders of their own.
struct TrustedKeyFolders {
    std::filesystem::path System;
    std::filesystem::path User;
};

// SYSTEM_TRUSTED_KEYS_FOLDER, and ostrel/trusted-keys.d in
// $XDG_CONFIG_HOME (when set to an absolute path), else in $HOME/.config
// (no user folder when neither is known).
TrustedKeyFolders DefaultTrustedKeyFolders(
    const std::function<std::optional<std::string>(const std::string&)>& getVariable);

struct TrustedKey {
    std::string Name;   // the .pub file's base name without ".pub"
    std::string KeyId;  // KeyIdOf(Key)
    PublicKeyBytes Key{};
    std::filesystem::path File;
};

struct TrustedKeySet {
    std::vector<TrustedKey> Keys;
    // One line per .pub file that was ignored, naming it and why
    // ("ignoring trusted key /etc/ostrel/trusted-keys.d/old.pub: a key of
    // type RSA, not Ed25519").
    std::vector<std::string> Warnings;

    bool Empty() const { return Keys.empty(); }
    // The trusted key with this id; nullptr when there is none.
    const TrustedKey* Find(const std::string& keyId) const;
};

// Every *.pub file in the folders, the system folder first, each folder in
// name order; a key found twice counts once. A missing folder holds no keys.
TrustedKeySet LoadTrustedKeys(const TrustedKeyFolders& folders);

}  // namespace ostrel::app
