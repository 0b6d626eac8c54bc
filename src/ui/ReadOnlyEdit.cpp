#include "ui/ReadOnlyEdit.h"

#include <QEvent>
#include <QLineEdit>

namespace ostrel {

namespace {

class ReadOnlyEdit : public QLineEdit {
  public:
    explicit ReadOnlyEdit(QWidget* parent) : QLineEdit(parent) {
        setReadOnly(true);
        Recolour();
    }

  protected:
    void changeEvent(QEvent* event) override {
        QLineEdit::changeEvent(event);
        if (event->type() == QEvent::PaletteChange && !recolouring_) {
            Recolour();
        }
    }

  private:
    // The background of a read-only box is the window's own colour, as the
    // platform draws read-only and disabled fields.
    void Recolour() {
        QPalette colours = palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            colours.setColor(group, QPalette::Base, colours.color(group, QPalette::Window));
        }
        if (colours != palette()) {
            recolouring_ = true;
            setPalette(colours);
            recolouring_ = false;
        }
    }

    bool recolouring_ = false;
};

}  // namespace

QLineEdit* MakeReadOnlyEdit(QWidget* parent, const char* objectName) {
    auto* edit = new ReadOnlyEdit(parent);
    edit->setObjectName(objectName);
    return edit;
}

}  // namespace ostrel
