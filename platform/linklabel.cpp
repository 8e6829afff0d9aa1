/*
 * Shows an address as underlined text and passes the stored URL to a replaceable opener when the
 * left button is released over the label.
 */
#include "platform/linklabel.h"

#include <QDesktopServices>
#include <QMouseEvent>

namespace platform {

TCHAdvancedLabel::TCHAdvancedLabel(QWidget *parent)
    : QLabel(parent), opener_([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setCursor(Qt::PointingHandCursor);
    setForegroundRole(QPalette::Link);
    // Keeps QLabel from taking characters of an address for markup.
    setTextFormat(Qt::PlainText);
}

void TCHAdvancedLabel::SetLink(const QUrl &url)
{
    url_ = url;
    setText(url.toString());
    adjustSize();
}

bool TCHAdvancedLabel::Open() const
{
    // An invalid URL or an empty opener gives false; calling an empty std::function would throw.
    return url_.isValid() && opener_ && opener_(url_);
}

void TCHAdvancedLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Open();
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

} // namespace platform
