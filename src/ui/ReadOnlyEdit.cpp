#include "ui/ReadOnlyEdit.h"

#include <QLineEdit>

namespace ostrel {

QLineEdit* MakeReadOnlyEdit(QWidget* parent, const char* objectName) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setReadOnly(true);
    return edit;
}

}  // namespace ostrel
