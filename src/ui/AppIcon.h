#pragma once

#include <QIcon>

namespace ostrel {

// The application's id: the name of its desktop entry, icon and AppStream
// data, and the Wayland app id of its window.
inline constexpr const char* APPLICATION_ID = "com.marquenton.OstrelConfig";

// The application icon in every size that is installed beside the desktop
// entry (the same PNG files, built into the program).
QIcon ApplicationIcon();

}  // namespace ostrel
