#include "ui/ReadOnlyEdit.h"

#include <QLineEdit>
#include <QStyleOptionFrame>

namespace ostrel {

namespace {

class ReadOnlyEdit : public QLineEdit {
  public:
    explicit ReadOnlyEdit(QWidget* parent) : QLineEdit(parent) { setReadOnly(true); }

  protected:
    // The box is drawn on the window's own colour, as the platform draws
    // read-only fields, in whatever theme the desktop has now.
    void initStyleOption(QStyleOptionFrame* option) const override {
        QLineEdit::initStyleOption(option);
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            option->palette.setColor(group, QPalette::Base,
                                     option->palette.color(group, QPalette::Window));
        }
    }
};

}  // namespace

QLineEdit* MakeReadOnlyEdit(QWidget* parent, const char* objectName) {
    auto* edit = new ReadOnlyEdit(parent);
    edit->setObjectName(objectName);
    return edit;
}

}  // namespace ostrel
