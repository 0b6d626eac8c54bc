#pragma once

#include <utility>
#include <vector>

class QWidget;

namespace ostrel {

// A label and the value it names, on one row of a page.
using LabelledValue = std::pair<QWidget*, QWidget*>;

// Lines up the values of `rows` on `page`, which may sit in different group
// boxes and layouts, at one distance from the page's left edge: each label is
// widened just enough that every value starts where the one furthest right
// does. Call it with the page laid out at its size (SheetPage does, when the
// page is shown).
void AlignValueColumn(QWidget* page, const std::vector<LabelledValue>& rows);

}  // namespace ostrel
