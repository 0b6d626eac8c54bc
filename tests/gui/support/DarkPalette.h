/*
 * Builds a QPalette for a dark theme: one grey for windows and buttons, a darker one for input
 * fields and tooltips, light text and a blue selection. Any role not set here keeps QPalette's
 * default.
 */
#pragma once

// A dark desktop theme as some desktops set it: dark grey windows and light
// text, with the link colours left at the light theme's blues.

#include <QPalette>

namespace ostrel::guitest {

inline QPalette DarkPalette() {
    QPalette dark;
    const QColor window(53, 53, 53);
    const QColor base(35, 35, 35);
    const QColor text(230, 230, 230);
    // Active and Inactive get the same colours, so the window looks the same with or without
    // focus; the Disabled group is set separately below.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Window, window);
        dark.setColor(group, QPalette::WindowText, text);
        dark.setColor(group, QPalette::Base, base);
        dark.setColor(group, QPalette::AlternateBase, window);
        dark.setColor(group, QPalette::Text, text);
        dark.setColor(group, QPalette::Button, window);
        dark.setColor(group, QPalette::ButtonText, text);
        dark.setColor(group, QPalette::ToolTipBase, base);
        dark.setColor(group, QPalette::ToolTipText, text);
        dark.setColor(group, QPalette::Highlight, QColor(42, 130, 218));
        dark.setColor(group, QPalette::HighlightedText, Qt::black);
        dark.setColor(group, QPalette::Link, QColor(0, 0, 255));
        dark.setColor(group, QPalette::LinkVisited, QColor(5, 34, 143));
    }
    // For disabled widgets, Base takes the window grey rather than the darker input grey, and the
    // three text roles take a mid grey.
    dark.setColor(QPalette::Disabled, QPalette::Window, window);
    dark.setColor(QPalette::Disabled, QPalette::Base, window);
    dark.setColor(QPalette::Disabled, QPalette::Button, window);
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
    return dark;
}

}  // namespace ostrel::guitest
