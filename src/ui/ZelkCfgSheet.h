#pragma once

#include <QDialog>

class QTabWidget;

namespace ostrel {

// The main window: the sheet titled "Ostrel Series Configuration Utility"
// with its five pages, in order: Connect, Network Configuration, Test
// Configuration, the firmware upgrade page and Status.
class CZelkCfgSheet : public QDialog {
    Q_OBJECT
  public:
    explicit CZelkCfgSheet(QWidget* parent = nullptr);

    QTabWidget* Pages() const { return pages_; }

  private:
    QTabWidget* pages_;
};

}  // namespace ostrel
