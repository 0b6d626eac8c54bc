/*
 * Drops operator input across the whole application while any InputGate object is alive. A global
 * count of open gates decides the filter's lifetime: the first gate installs one DropInput filter
 * on the application, and the last gate's destructor deletes it. Allow names the single top-level
 * window whose input still passes. It stores that window both for the current filter and for
 * filters created later. Because the window is held through QPointer, it becomes null once
 * destroyed, and then no window takes input.
 */
#include "ui/InputGate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace ostrel {

namespace {

// The events an operator makes: keys, mouse, wheel, touch, shortcuts,
// context menus and the close box.
bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::Close:
            return true;
        default:
            return false;
    }
}

class DropInput : public QObject {
  public:
    QPointer<QWidget> allowed;

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        // Paint, timer and other non-input events always pass, so the screen keeps updating during
        // a wait.
        if (!IsUserInput(event->type()) || IsAllowed(receiver)) {
            return false;
        }
        // Returning true stops delivery, so a click, a key or the close box simply does nothing.
        event->accept();
        return true;
    }

  private:
    bool IsAllowed(QObject* receiver) const {
        if (allowed.isNull()) {
            return false;
        }
        if (auto* widget = qobject_cast<QWidget*>(receiver)) {
            // Comparing top-level windows lets the allowed window's child widgets, such as its
            // Cancel button, through.
            return widget->window() == allowed.data();
        }
        if (auto* window = qobject_cast<QWindow*>(receiver)) {
            return allowed->windowHandle() == window;
        }
        return false;
    }
};

DropInput* filter = nullptr;
int openGates = 0;
QPointer<QWidget> allowedWindow;

}  // namespace

InputGate::InputGate() {
    auto* app = QCoreApplication::instance();
    // The post-increment means only the gate that finds the count at zero installs the filter.
    // Without an application object no filter is made, although the count still grows.
    if (openGates++ == 0 && app != nullptr) {
        filter = new DropInput;
        // The window named before this gate opened carries over into the new filter.
        filter->allowed = allowedWindow;
        app->installEventFilter(filter);
    }
}

InputGate::~InputGate() {
    if (--openGates == 0 && filter != nullptr) {
        delete filter;  // which uninstalls it
        filter = nullptr;
    }
}

void InputGate::Allow(QWidget* window) {
    allowedWindow = window;
    if (filter != nullptr) {
        filter->allowed = window;
    }
}

}  // namespace ostrel
