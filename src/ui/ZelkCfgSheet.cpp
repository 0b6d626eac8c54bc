#include "ui/ZelkCfgSheet.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/ConnectPage.h"
#include "ui/FirmwarePage.h"
#include "ui/NetworkConfigPage.h"
#include "ui/OperatorSettings.h"
#include "ui/StatusPage.h"
#include "ui/TestConfigPage.h"

namespace ostrel {

CZelkCfgSheet::CZelkCfgSheet(TransportFactory& transports, Clock& clock, Prompter& prompter,
                             QWidget* parent)
    : QDialog(parent),
      link_(transports, clock, prompter, this),
      pages_(new QTabWidget(this)),
      buttons_(new QDialogButtonBox(
          QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this)) {
    setObjectName("zelkCfgSheet");
    setWindowTitle(APPLICATION_TITLE);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    pages_->setObjectName("sheetPages");
    // Every tab stays visible: the window is as wide as the five captions.
    pages_->setUsesScrollButtons(false);

    AddPage(new CZelkConnectPage(*this, link_), "Connect To Ostrel Device");
    AddPage(new CZelkCfgPage(*this, link_), "Network Configuration");
    AddPage(new CTestCfgPage(*this, link_), "Test Configuration");
    AddPage(new CFirmwarePage(*this, link_), "Upgrade Tavrolin");
    AddPage(new CZelkStatusPage(*this, link_), "Status");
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
    restoreGeometry(OpenOperatorSettings()->value(settings_key::WINDOW_GEOMETRY).toByteArray());

    EnterPage(0);
}

// The window's place and size, and the appliance last worked with, for the
// next run.
CZelkCfgSheet::~CZelkCfgSheet() {
    OpenOperatorSettings()->setValue(settings_key::WINDOW_GEOMETRY, saveGeometry());
    FindPage<CZelkConnectPage>()->RememberConnection();
}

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

void CZelkCfgSheet::ShowPage(int index) {
    if (index == current_) {
        ShowCurrentTab();
        return;
    }
    pages_->setCurrentIndex(index);
}

bool CZelkCfgSheet::IsShown(const SheetPage& page) const {
    return pages_->currentWidget() == &page;
}

// Every change of pages comes here: a click on a tab, a page sending the
// operator to the Connect page, OK and Apply. The page being left may keep
// the focus. The page being entered may refuse (it failed to load, or
// loading is blocked); then the page that was left is entered again through
// the same protocol and, when that refuses too, the Connect page, which
// always accepts and clears the ActivationBlocked flag. So no page is ever shown
// without having been entered.
void CZelkCfgSheet::OnTabChanged(int index) {
    if (syncingTab_ || index == current_) {
        return;
    }
    const int from = current_;
    const bool left = pageList_[static_cast<size_t>(from)]->OnKillActive();
    // A page may move the sheet itself while being left (the appliance did
    // not come back after applying its changes): that change stands.
    if (current_ == from && left && !EnterPage(index) && !EnterPage(from)) {
        EnterPage(0);
    }
    ShowCurrentTab();
}

bool CZelkCfgSheet::EnterPage(int index) {
    if (!pageList_[static_cast<size_t>(index)]->OnSetActive()) {
        return false;
    }
    activated_[static_cast<size_t>(index)] = true;
    current_ = index;
    return true;
}

void CZelkCfgSheet::ShowCurrentTab() {
    syncingTab_ = true;
    pages_->setCurrentIndex(current_);
    syncingTab_ = false;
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

void CZelkCfgSheet::reject() {
    bool modified = false;
    for (auto* page : pageList_) {
        modified = modified || page->IsModified();
    }
    if (modified && GetPrompter().AskWithDefault(DROP_CHANGES_QUESTION, DROP_CHANGES_CAPTION,
                                                 MessageButtons::YesNo, MessageIcon::Question,
                                                 MessageAnswer::No) != MessageAnswer::Yes) {
        return;
    }
    QDialog::reject();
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
