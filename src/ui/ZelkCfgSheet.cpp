#include "ui/ZelkCfgSheet.h"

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
    pages_->addTab(MakePage("connectPage"), "Connect To Ostrel Device");
    pages_->addTab(MakePage("networkConfigPage"), "Network Configuration");
    pages_->addTab(MakePage("testConfigPage"), "Test Configuration");
    pages_->addTab(MakePage("firmwarePage"), "Upgrade Tavrolin");
    pages_->addTab(MakePage("statusPage"), "Status");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    resize(560, 480);
}

}  // namespace ostrel
