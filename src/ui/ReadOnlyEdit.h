#pragma once

class QLineEdit;
class QWidget;

namespace ostrel {

// A read-only edit named `objectName`, the way the pages show values the
// operator cannot change: it looks read-only (the window's colour behind the
// text instead of the editable white, following the desktop's theme), and
// still takes the focus so that its text can be selected and copied.
QLineEdit* MakeReadOnlyEdit(QWidget* parent, const char* objectName);

}  // namespace ostrel
