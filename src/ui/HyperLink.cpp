#include "ui/HyperLink.h"

#include <QMouseEvent>
#include <QTextDocument>

#include "platform/Prompter.h"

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

const QColor CMyHyperLink::NormalColour(0, 0, 255);
const QColor CMyHyperLink::HoverColour(255, 0, 0);
const QColor CMyHyperLink::VisitedColour(5, 34, 143);

CMyHyperLink::CMyHyperLink(Prompter& prompter, QWidget* parent)
    : QLabel(parent), prompter_(prompter) {
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setCursor(Qt::PointingHandCursor);
    setTextFormat(Qt::PlainText);
    Repaint();
}

QColor CMyHyperLink::CurrentColour() const {
    if (visited_) {
        return VisitedColour;
    }
    return hovering_ ? HoverColour : NormalColour;
}

void CMyHyperLink::Repaint() {
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, CurrentColour());
    setPalette(colours);
    update();
}

void CMyHyperLink::SetLinkText(const QString& text) {
    setText(text);
}

void CMyHyperLink::SetUrl(const QString& url, bool withTip) {
    url_ = url;
    if (withTip) {
        tipEnabled_ = true;
        // The address may come from an appliance: shown as it stands.
        setToolTip(PlainToolTip(url));
    }
}

void CMyHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        OpenWebLink(prompter_, url_.toStdString());
        visited_ = true;
        Repaint();
        emit clicked();
    }
    QLabel::mouseReleaseEvent(event);
}

void CMyHyperLink::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    Repaint();
    QLabel::enterEvent(event);
}

void CMyHyperLink::leaveEvent(QEvent* event) {
    hovering_ = false;
    Repaint();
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
