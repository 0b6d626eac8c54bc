/*
 * Sets a page's Tab sequence and makes Tab into a radio group land on its checked button; the
 * filter object lives as a child of the group.
 */
#include "ui/TabOrder.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFocusEvent>
#include <QWidget>
#include <vector>

namespace ostrel {

void SetTabOrder(std::initializer_list<QWidget*> widgets) {
    // Qt leaves the order of a widget without focus untouched: each takes
    // the focus for as long as its place is set.
    std::vector<QWidget*> unfocused;
    for (QWidget* widget : widgets) {
        if (widget->focusPolicy() == Qt::NoFocus) {
            unfocused.push_back(widget);
            widget->setFocusPolicy(Qt::TabFocus);
        }
    }
    QWidget* previous = nullptr;
    for (QWidget* widget : widgets) {
        if (previous != nullptr) {
            // Consecutive pairs are chained: a, b, c gives a→b and b→c.
            QWidget::setTabOrder(previous, widget);
        }
        previous = widget;
    }
    // Each widget gets back its NoFocus policy once the chain is set.
    for (QWidget* widget : unfocused) {
        widget->setFocusPolicy(Qt::NoFocus);
    }
}

namespace {

class CheckedButtonFocus : public QObject {
  public:
    // Only buttons already in the group are filtered; the filter dies with the group.
    explicit CheckedButtonFocus(QButtonGroup* group) : QObject(group), group_(group) {
        for (QAbstractButton* button : group->buttons()) {
            button->installEventFilter(this);
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            QAbstractButton* checked = group_->checkedButton();
            // Only Tab and Backtab are redirected; clicks and arrows pass. Skipping the checked
            // button itself prevents a loop.
            if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) &&
                checked != nullptr && checked != watched && checked->isEnabled()) {
                checked->setFocus(reason);
                // Returning true consumes the original focus event.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QButtonGroup* group_;
};

}  // namespace

void TabToCheckedButton(QButtonGroup* group) {
    new CheckedButtonFocus(group);
}

}  // namespace ostrel
