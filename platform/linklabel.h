// A label that reads as a web link and opens its address in the browser.
#pragma once

#include <QLabel>
#include <QUrl>
#include <functional>

namespace platform {

class TCHAdvancedLabel : public QLabel
{
    Q_OBJECT
public:
    using UrlOpener = std::function<bool(const QUrl &)>;

    explicit TCHAdvancedLabel(QWidget *parent = nullptr);

    // Shows the address as the label's text and sizes the label to it.
    void SetLink(const QUrl &url);
    QUrl Link() const { return url_; }

    // The browser by default; tests record the address instead.
    void SetOpener(UrlOpener opener) { opener_ = std::move(opener); }

    bool Open() const;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QUrl url_;
    UrlOpener opener_;
};

} // namespace platform
