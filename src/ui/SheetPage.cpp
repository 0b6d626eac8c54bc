#include "ui/SheetPage.h"

#include "ui/SheetLink.h"

namespace ostrel {

SheetPage::SheetPage(PageNavigator& navigator, SheetLink& link, const char* objectName)
    : navigator_(navigator), link_(link) {
    setObjectName(objectName);
}

void SheetPage::SetModified(bool modified) {
    if (modified_ != modified) {
        modified_ = modified;
        emit modifiedChanged();
    }
}

void SheetPage::SetValueColumns(std::vector<std::vector<LabelledValue>> columns) {
    valueColumns_ = std::move(columns);
}

void SheetPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    for (const auto& column : valueColumns_) {
        AlignValueColumn(this, column);
    }
}

CZelkManager& SheetPage::Manager() {
    return link_.Manager();
}

Prompter& SheetPage::GetPrompter() {
    return link_.GetPrompter();
}

LinkWaits& SheetPage::Waits() {
    return link_.Waits();
}

}  // namespace ostrel
