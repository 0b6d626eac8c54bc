#pragma once

#include <QColor>
#include <QLabel>
#include <string>

namespace ostrel {

class Prompter;

// A text that opens a web address when clicked, or when Enter or Space is
// pressed while it has the keyboard focus (Tab reaches every link that shows
// a text). Underlined, with the address as its tool tip, in the colours of
// the desktop's palette: its link colour, red while the pointer is over it,
// its visited-link colour once opened (which wins over hovering); each made
// readable against the window colour (contrast at least 4.5:1), so links
// stay legible in light and dark themes. Only http:// and https:// addresses
// are ever opened (through the Prompter).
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

    // The three colours in the current palette.
    QColor NormalColour() const;
    QColor HoverColour() const;
    QColor VisitedColour() const;

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // Opens the address and marks the link visited.
    void Activate();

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
