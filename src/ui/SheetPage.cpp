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

CZelkManager& SheetPage::Manager() {
    return sheet_.Manager();
}

Prompter& SheetPage::GetPrompter() {
    return sheet_.GetPrompter();
}

}  // namespace ostrel
