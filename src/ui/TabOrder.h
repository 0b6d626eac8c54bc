#pragma once

#include <initializer_list>

class QButtonGroup;
class QWidget;

namespace ostrel {

// Tab moves through `widgets` in the order given (the order a page lays them
// out in: down each column, left to right along a row). A widget that takes
// no focus yet (a link still without a text) keeps its place for when it
// does.
void SetTabOrder(std::initializer_list<QWidget*> widgets);

// Tab into `group`'s radio buttons lands on the checked one, as on every
// desktop; the arrow keys move between them.
void TabToCheckedButton(QButtonGroup* group);

}  // namespace ostrel
