#include "ui/ZelkCfgSheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/Prompter.h"

namespace ostrel {

namespace {
QWidget* MakePage(const char* objectName) {
    auto* page = new QWidget;
    page->setObjectName(objectName);
    return page;
}
}  // namespace

CZelkCfgSheet::CZelkCfgSheet(QWidget* parent) : QDialog(parent), pages_(new QTabWidget(this)) {
    setObjectName("zelkCfgSheet");
    setWindowTitle(APPLICATION_TITLE);
    pages_->setObjectName("sheetPages");
    // Every tab stays visible: the window is as wide as the five captions.
    pages_->setUsesScrollButtons(false);
    pages_->addTab(MakePage("connectPage"), "Connect To Ostrel Device");
    pages_->addTab(MakePage("networkConfigPage"), "Network Configuration");
    pages_->addTab(MakePage("testConfigPage"), "Test Configuration");
    pages_->addTab(MakePage("firmwarePage"), "Upgrade Tavrolin");
    pages_->addTab(MakePage("statusPage"), "Status");
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    buttons->setObjectName("sheetButtons");
    // Apply is enabled only while a page holds changes.
    buttons->button(QDialogButtonBox::Apply)->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addWidget(buttons);
    resize(sizeHint().width(), 520);
}

}  // namespace ostrel
