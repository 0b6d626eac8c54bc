#include "ui/HyperLink.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTextDocument>

#include "platform/Prompter.h"
#include "ui/ReadableColour.h"

namespace ostrel {

void OpenWebLink(Prompter& prompter, const std::string& url) {
    if (url.empty() || prompter.OpenWebAddress(url)) {
        return;
    }
    prompter.ShowMessage(IsWebAddress(url)
                             ? "The web page " + url +
                                   " could not be opened.\n\nNo web browser may be set up on "
                                   "this computer."
                             : "\"" + url +
                                   "\" is not a web address (http:// or https://) and was not "
                                   "opened.",
                         APPLICATION_TITLE, MessageButtons::Ok, MessageIcon::Warning);
}

QString PlainToolTip(const QString& text) {
    // Qt shows a tool tip as rich text when it looks like markup; escaped
    // inside a paragraph it reads as it stands.
    return Qt::mightBeRichText(text) ? "<p style='white-space:pre'>" + text.toHtmlEscaped() + "</p>"
                                     : text;
}

namespace {
// The colour of a link under the pointer, before it is made readable.
const QColor HOVER_RED(255, 0, 0);
}  // namespace

CMyHyperLink::CMyHyperLink(Prompter& prompter, QWidget* parent)
    : QLabel(parent), prompter_(prompter) {
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setCursor(Qt::PointingHandCursor);
    setTextFormat(Qt::PlainText);
    // Reached by Tab once it shows a text (SetLinkText).
    setFocusPolicy(Qt::NoFocus);
}

QColor CMyHyperLink::NormalColour() const {
    return ReadableOn(palette().color(QPalette::Link), palette().color(QPalette::Window));
}

QColor CMyHyperLink::HoverColour() const {
    return ReadableOn(HOVER_RED, palette().color(QPalette::Window));
}

QColor CMyHyperLink::VisitedColour() const {
    return ReadableOn(palette().color(QPalette::LinkVisited), palette().color(QPalette::Window));
}

QColor CMyHyperLink::CurrentColour() const {
    if (visited_) {
        return VisitedColour();
    }
    return hovering_ ? HoverColour() : NormalColour();
}

void CMyHyperLink::SetLinkText(const QString& text) {
    setText(text);
    setFocusPolicy(text.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
}

void CMyHyperLink::SetUrl(const QString& url, bool withTip) {
    url_ = url;
    if (withTip) {
        tipEnabled_ = true;
        // The address may come from an appliance: shown as it stands.
        setToolTip(PlainToolTip(url));
    }
}

void CMyHyperLink::Activate() {
    OpenWebLink(prompter_, url_.toStdString());
    visited_ = true;
    update();
    emit clicked();
}

void CMyHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Activate();
    }
    QLabel::mouseReleaseEvent(event);
}

void CMyHyperLink::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // Taken here: Enter on a link opens it and reaches no page.
            event->accept();
            Activate();
            return;
        default:
            QLabel::keyPressEvent(event);
    }
}

void CMyHyperLink::paintEvent(QPaintEvent* event) {
    // The text in the link's colour of the moment, taken from the palette as
    // it is now (a change of theme shows at the next paint).
    QStylePainter painter(this);
    QRect textArea = style()->itemTextRect(fontMetrics(), contentsRect(),
                                           static_cast<int>(alignment()), true, text());
    painter.setPen(CurrentColour());
    painter.drawText(textArea, static_cast<int>(alignment()), text());
    if (hasFocus()) {
        // The platform's focus frame around the text, as on a button.
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = textArea.adjusted(-1, 0, 1, 0).intersected(rect());
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
    }
    event->accept();
}

void CMyHyperLink::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QLabel::enterEvent(event);
}

void CMyHyperLink::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QLabel::leaveEvent(event);
}

void CConnToLink::SetAddress(const QString& address) {
    if (address.isEmpty()) {
        SetLinkText({});
        SetUrl({}, true);
        return;
    }
    SetLinkText("Connected to " + address);
    SetUrl("http://" + address + "/lumetra/admin", true);
}

}  // namespace ostrel
