#pragma once

class QWidget;

namespace ostrel {

// While a device wait runs on the GUI thread the window keeps painting, and
// whatever the operator clicks or types meanwhile is dropped: it never
// reaches the sheet, then or after the wait. Only the window named with
// Allow (the wait's own progress window, with its Cancel button) takes
// input. Scopes nest; the filter is installed while at least one is open.
class InputGate {
  public:
    InputGate();
    ~InputGate();
    InputGate(const InputGate&) = delete;
    InputGate& operator=(const InputGate&) = delete;

    // Input for `window` and its children goes through (nullptr: none).
    static void Allow(QWidget* window);
};

}  // namespace ostrel
