#pragma once

#include <QString>

namespace ostrel {

// "<program name> Version <version>" for the Connect page's title line, built
// once; empty when the version is not known.
QString VersionText();

}  // namespace ostrel
