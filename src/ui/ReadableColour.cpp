#include "ui/ReadableColour.h"

#include <cmath>

namespace ostrel {

namespace {

double Channel(double value) {
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * Channel(rgb.redF()) + 0.7152 * Channel(rgb.greenF()) +
           0.0722 * Channel(rgb.blueF());
}

// `colour` moved by `amount` (0 to 1) towards white or black.
QColor Towards(const QColor& colour, bool lighter, double amount) {
    const QColor rgb = colour.toRgb();
    auto mix = [&](double channel) { return channel + ((lighter ? 1.0 : 0.0) - channel) * amount; };
    return QColor::fromRgbF(static_cast<float>(mix(rgb.redF())),
                            static_cast<float>(mix(rgb.greenF())),
                            static_cast<float>(mix(rgb.blueF())));
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& colour, const QColor& background, double ratio) {
    if (ContrastRatio(colour, background) >= ratio) {
        return colour;
    }
    // Towards white on a dark background, towards black on a light one; the
    // far end always reads (a mid grey background gets the better end).
    const bool lighter =
        ContrastRatio(Qt::white, background) >= ContrastRatio(Qt::black, background);
    double low = 0.0;
    double high = 1.0;
    for (int step = 0; step < 20; ++step) {
        const double middle = (low + high) / 2;
        if (ContrastRatio(Towards(colour, lighter, middle), background) >= ratio) {
            high = middle;
        } else {
            low = middle;
        }
    }
    return Towards(colour, lighter, high);
}

}  // namespace ostrel
