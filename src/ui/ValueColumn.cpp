#include "ui/ValueColumn.h"

#include <QLayout>
#include <QWidget>
#include <algorithm>

namespace ostrel {

namespace {

// Lays out `page` and everything inside it at their current sizes, outer
// layouts first, also while the page is not yet on the screen.
void LayOut(QWidget* page) {
    std::vector<QWidget*> widgets{page};
    for (QWidget* child : page->findChildren<QWidget*>()) {
        widgets.push_back(child);
    }
    for (QWidget* widget : widgets) {
        if (QLayout* layout = widget->layout()) {
            layout->invalidate();
            layout->activate();
        }
    }
}

int Left(QWidget* page, QWidget* widget) {
    return widget->mapTo(page, QPoint(0, 0)).x();
}

}  // namespace

void AlignValueColumn(QWidget* page, const std::vector<LabelledValue>& rows) {
    // A pass leaves every label's right edge on one line; a label the style
    // aligns to the right of its cell settles on the second.
    for (int pass = 0; pass < 3; ++pass) {
        LayOut(page);
        int lowest = 0;
        int highest = 0;
        int labelsEnd = 0;
        bool first = true;
        for (const auto& [label, value] : rows) {
            const int left = Left(page, value);
            lowest = first ? left : std::min(lowest, left);
            highest = first ? left : std::max(highest, left);
            labelsEnd = std::max(labelsEnd, Left(page, label) + label->sizeHint().width());
            first = false;
        }
        if (lowest == highest) {
            return;
        }
        for (const auto& [label, value] : rows) {
            label->setMinimumWidth(labelsEnd - Left(page, label));
        }
    }
    LayOut(page);
}

}  // namespace ostrel
