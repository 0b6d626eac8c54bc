#pragma once

class QLineEdit;
class QWidget;

namespace ostrel {

// A read-only edit named `objectName`, the way the pages show values the
// operator cannot change.
QLineEdit* MakeReadOnlyEdit(QWidget* parent, const char* objectName);

}  // namespace ostrel
