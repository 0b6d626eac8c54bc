#include "ui/ZelkCfgSheet.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/ConnectPage.h"
#include "ui/FirmwarePage.h"
#include "ui/NetworkConfigPage.h"
#include "ui/StatusPage.h"
#include "ui/TestConfigPage.h"

namespace ostrel {

CZelkCfgSheet::CZelkCfgSheet(TransportFactory& transports, Clock& clock, Prompter& prompter,
                             QWidget* parent)
    : QDialog(parent),
      transports_(transports),
      clock_(clock),
      prompter_(prompter),
      manager_(transports, clock, prompter),
      pages_(new QTabWidget(this)),
      buttons_(new QDialogButtonBox(
          QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this)) {
    setObjectName("zelkCfgSheet");
    setWindowTitle(APPLICATION_TITLE);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    pages_->setObjectName("sheetPages");
    // Every tab stays visible: the window is as wide as the five captions.
    pages_->setUsesScrollButtons(false);

    AddPage(new CZelkConnectPage(*this), "Connect To Ostrel Device");
    AddPage(new CZelkCfgPage(*this), "Network Configuration");
    AddPage(new CTestCfgPage(*this), "Test Configuration");
    AddPage(new CFirmwarePage(*this), "Upgrade Tavrolin");
    AddPage(new CZelkStatusPage(*this), "Status");
    connect(pages_, &QTabWidget::currentChanged, this, &CZelkCfgSheet::OnTabChanged);

    buttons_->setObjectName("sheetButtons");
    // Enter never closes the sheet: no button is the default one.
    for (auto* button : buttons_->buttons()) {
        if (auto* push = qobject_cast<QPushButton*>(button)) {
            push->setAutoDefault(false);
            push->setDefault(false);
        }
    }
    connect(buttons_->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, [this] {
        if (ApplyAll()) {
            accept();
        }
    });
    connect(buttons_->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            [this] { ApplyAll(); });
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    UpdateApplyButton();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addWidget(buttons_);
    resize(sizeHint().width(), 560);

    activated_[0] = pageList_[0]->OnSetActive();
}

CZelkCfgSheet::~CZelkCfgSheet() = default;

void CZelkCfgSheet::AddPage(SheetPage* page, const QString& caption) {
    pages_->addTab(page, caption);
    pageList_.push_back(page);
    activated_.push_back(false);
    connect(page, &SheetPage::modifiedChanged, this, &CZelkCfgSheet::UpdateApplyButton);
}

SheetPage* CZelkCfgSheet::PageAt(int index) const {
    return index >= 0 && index < static_cast<int>(pageList_.size())
               ? pageList_[static_cast<size_t>(index)]
               : nullptr;
}

// The operator picked another tab: the page being left may keep the focus,
// and the page being entered may refuse (it failed to load, or loading is
// blocked); either way the previous page stays shown, without being told
// again.
void CZelkCfgSheet::OnTabChanged(int index) {
    if (switching_ || index == current_) {
        return;
    }
    auto showAgain = [this] {
        switching_ = true;
        pages_->setCurrentIndex(current_);
        switching_ = false;
    };
    if (!pageList_[static_cast<size_t>(current_)]->OnKillActive()) {
        showAgain();
        return;
    }
    if (!pageList_[static_cast<size_t>(index)]->OnSetActive()) {
        showAgain();
        return;
    }
    activated_[static_cast<size_t>(index)] = true;
    current_ = index;
}

bool CZelkCfgSheet::ApplyAll() {
    bool applied = true;
    for (size_t i = 0; i < pageList_.size(); ++i) {
        if (activated_[i] && !pageList_[i]->OnApply()) {
            applied = false;
        }
    }
    UpdateApplyButton();
    return applied;
}

void CZelkCfgSheet::UpdateApplyButton() {
    bool modified = false;
    for (auto* page : pageList_) {
        modified = modified || page->IsModified();
    }
    buttons_->button(QDialogButtonBox::Apply)->setEnabled(modified);
}

void CZelkCfgSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        pageList_[static_cast<size_t>(current_)]->OnEnterKey();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace ostrel
