#pragma once

#include <initializer_list>

class QWidget;

namespace ostrel {

// Tab moves through `widgets` in the order given (the order a page lays them
// out in: down each column, left to right along a row).
void SetTabOrder(std::initializer_list<QWidget*> widgets);

}  // namespace ostrel
