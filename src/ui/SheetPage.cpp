#include "ui/SheetPage.h"

#include "ui/ZelkCfgSheet.h"

namespace ostrel {

SheetPage::SheetPage(CZelkCfgSheet& sheet, const char* objectName) : sheet_(sheet) {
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
    return sheet_.Manager();
}

Prompter& SheetPage::GetPrompter() {
    return sheet_.GetPrompter();
}

}  // namespace ostrel
