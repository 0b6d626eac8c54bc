#pragma once

#include <QDialog>
#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ostrel {

// The small modal window shown while a device wait lasts longer than a
// second: what is happening and on which appliance ("Restarting
// 192.168.1.50…"), the time passed against the longest the wait may take,
// and Cancel where abandoning the wait is safe. It takes the operator's
// input while the sheet behind it takes none.
class CWaitProgress : public QDialog {
    Q_OBJECT
  public:
    explicit CWaitProgress(QWidget* parent);

    // Shows (or updates) the window.
    void Show(const QString& what, uint32_t elapsedMs, uint32_t longestMs, bool cancellable);
    // Hides it and forgets a Cancel.
    void Finish();
    bool CancelPressed() const { return cancelPressed_; }
    // Hides every progress window shown (a message box is about to be
    // asked); the next slice of the wait shows it again.
    static void HideShown();

  protected:
    void reject() override;  // Escape and the close box are Cancel

  private:
    void OnCancel();

    QLabel* what_;
    QProgressBar* bar_;
    QLabel* elapsed_;
    QPushButton* cancel_;
    bool cancellable_ = false;
    bool cancelPressed_ = false;
};

}  // namespace ostrel
