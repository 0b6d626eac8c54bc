/*
 * Drives the modal wait window. Show is called for each slice of a wait; it sets the text, a bar
 * in whole seconds, the elapsed line and the Cancel button, and it shows and sizes the window only
 * while it is hidden. Cancel, Escape and the close box only record the request through OnCancel.
 * The caller reads CancelPressed and ends the wait with Finish, which hides the window and clears
 * the request.
 */
#include "ui/WaitProgress.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ostrel {

CWaitProgress::CWaitProgress(QWidget* parent)
    : QDialog(parent),
      what_(new QLabel(this)),
      bar_(new QProgressBar(this)),
      elapsed_(new QLabel(this)),
      cancel_(new QPushButton("Cancel", this)) {
    setObjectName("waitProgress");
    setWindowTitle("Please wait");
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    what_->setObjectName("waitText");
    bar_->setObjectName("waitBar");
    bar_->setTextVisible(false);
    elapsed_->setObjectName("waitElapsed");
    cancel_->setObjectName("waitCancel");
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &CWaitProgress::OnCancel);

    auto* foot = new QHBoxLayout;
    foot->addWidget(elapsed_);
    foot->addStretch();
    foot->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(what_);
    layout->addWidget(bar_);
    layout->addLayout(foot);
    setMinimumWidth(320);
}

void CWaitProgress::Show(const QString& what, uint32_t elapsedMs, uint32_t longestMs,
                         bool cancellable) {
    cancellable_ = cancellable;
    // The longest time is rounded up and the elapsed time is cut down and capped, so the bar stays
    // in range. For example, 2500 ms of 7200 shows as 2 of 8.
    const uint32_t longestS = (longestMs + 999) / 1000;
    const uint32_t elapsedS = std::min(elapsedMs / 1000, longestS);
    // After Cancel is pressed, later updates keep the cancelling text.
    what_->setText(cancelPressed_ ? QString("Cancelling…") : what);
    bar_->setRange(0, static_cast<int>(longestS));
    bar_->setValue(static_cast<int>(elapsedS));
    elapsed_->setText(QString("%1 s of at most %2 s").arg(elapsedS).arg(longestS));
    cancel_->setEnabled(cancellable && !cancelPressed_);
    cancel_->setVisible(cancellable);
    // Size and raise only on first show, so updates do not resize the window.
    if (!isVisible()) {
        adjustSize();
        show();
        raise();
    }
}

void CWaitProgress::HideShown() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* progress = qobject_cast<CWaitProgress*>(window);
            progress && progress->isVisible()) {
            progress->hide();
        }
    }
}

void CWaitProgress::Finish() {
    hide();
    cancelPressed_ = false;
}

void CWaitProgress::OnCancel() {
    if (!cancellable_ || cancelPressed_) {
        return;
    }
    cancelPressed_ = true;
    what_->setText("Cancelling…");
    cancel_->setEnabled(false);
}

void CWaitProgress::reject() {
    // The window closes when the wait ends, not before.
    OnCancel();
}

}  // namespace ostrel
