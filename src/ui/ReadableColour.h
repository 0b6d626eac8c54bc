#pragma once

#include <QColor>

namespace ostrel {

// The smallest contrast a text colour keeps against its background (the
// usual rule for normal-size text).
inline constexpr double READABLE_CONTRAST = 4.5;

// The contrast ratio of two colours, from 1 (the same) to 21 (black on
// white), from their relative luminance.
double ContrastRatio(const QColor& a, const QColor& b);

// `colour` itself when it reads well on `background`; otherwise the same hue
// made lighter (on a dark background) or darker (on a light one), just
// enough to reach `ratio`.
QColor ReadableOn(const QColor& colour, const QColor& background, double ratio = READABLE_CONTRAST);

}  // namespace ostrel
