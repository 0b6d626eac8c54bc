#pragma once

#include <QColor>
#include <QLabel>
#include <string>

namespace ostrel {

class Prompter;

// A text that opens a web address when clicked: blue, red while the pointer
// is over it, dark blue once visited (which wins over hovering), underlined,
// with the address as its tool tip. Only http:// and https:// addresses are
// ever opened (through the Prompter).
class CMyHyperLink : public QLabel {
    Q_OBJECT
  public:
    explicit CMyHyperLink(Prompter& prompter, QWidget* parent = nullptr);

    void SetLinkText(const QString& text);
    void SetUrl(const QString& url, bool withTip = true);

    QString LinkText() const { return text(); }
    QString Url() const { return url_; }
    bool Hovering() const { return hovering_; }
    bool Visited() const { return visited_; }
    bool TipEnabled() const { return tipEnabled_; }
    QColor CurrentColour() const;

    static const QColor NormalColour;
    static const QColor HoverColour;
    static const QColor VisitedColour;

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void Repaint();

    Prompter& prompter_;
    QString url_;
    bool hovering_ = false;
    bool visited_ = false;
    bool tipEnabled_ = false;
};

// Opens `url` in the desktop's browser and tells the operator when that
// cannot be done: the address is not an http:// or https:// one, or no
// browser took it. An empty address opens nothing and says nothing.
void OpenWebLink(Prompter& prompter, const std::string& url);

// A tool tip that shows `text` as it stands, even when it looks like markup.
QString PlainToolTip(const QString& text);

// The "Connected to <address>" link of the pages that talk to an appliance;
// a click opens the appliance's own administration page.
class CConnToLink : public CMyHyperLink {
    Q_OBJECT
  public:
    using CMyHyperLink::CMyHyperLink;
    // `address` is "host:port" as the pages form it; empty clears the link.
    void SetAddress(const QString& address);
};

}  // namespace ostrel
