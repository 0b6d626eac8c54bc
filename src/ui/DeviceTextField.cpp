/*
 * Moves text bound for an appliance in and out of an edit box: ShowLimitedText caps typing at the
 * field's byte limit when showing, and AcceptDeviceText refuses characters or lengths the
 * appliance cannot store.
 */
#include "ui/DeviceTextField.h"

#include <QLineEdit>
#include <algorithm>

#include "config/ConfigFields.h"
#include "link/DeviceText.h"
#include "platform/Prompter.h"

namespace ostrel {

void ShowLimitedText(const DeviceTextField& field, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    if (field.limitBytes > 0) {
        // The cap is the larger of the limit and the shown length, so 12 characters read into an
        // 8-byte field stay whole; a limit of 0 leaves the cap unchanged.
        field.edit->setMaxLength(std::max(field.limitBytes, static_cast<int>(shown.size())));
    }
    field.edit->setText(shown);
}

bool AcceptDeviceText(Prompter& prompter, const DeviceTextField& field) {
    const std::string text = field.edit->text().toStdString();
    std::string refusal;
    if (!IsDeviceText(text)) {
        refusal = DeviceTextRefusal(field.what);
    } else if (field.limitBytes > 0 &&
               DeviceTextLength(text) > static_cast<size_t>(field.limitBytes)) {
        refusal = TooLongText(field.limitBytes);
    } else {
        return true;
    }
    prompter.ShowMessage(refusal, APPLICATION_TITLE, MessageButtons::Ok, MessageIcon::Warning);
    field.edit->setFocus();
    field.edit->selectAll();
    return false;
}

}  // namespace ostrel
