#include "platform/progressbar.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

namespace platform {

TQProgressBar::TQProgressBar(QWidget *parent) : QProgressBar(parent)
{
    setOrientation(Qt::Horizontal);
    setRange(0, 35);
    setValue(0);
    setTextVisible(false);
    setFormat(QString());
    setToolTip(QString());
    hide();
}

void TQProgressBar::SetBlocks(int size, int space)
{
    // These lower bounds keep the divisor in FullBlocks above zero.
    blockSize_ = std::max(size, 1);
    blockSpace_ = std::max(space, 0);
    update();
}

void TQProgressBar::SetBarColor(const QColor &color)
{
    barColor_ = color;
    update();
}

void TQProgressBar::SetShapeColor(const QColor &color)
{
    shapeColor_ = color;
    update();
}

int TQProgressBar::FullBlocks() const
{
    const int span = maximum() - minimum();
    const int track = width() - 2 * Inset;
    if (span <= 0 || track <= 0)
        return 0;
    // Widened before multiplying, so a large range cannot overflow int. The last block needs no
    // gap after it, hence the added space: with blocks of 8 and gaps of 2, a length of 28 gives 30
    // / 10 = 3 blocks, 27 gives 2.
    const long long filled =
        static_cast<long long>(track) * (value() - minimum()) / static_cast<long long>(span);
    // A block counts only when all of it fits inside the filled length.
    return static_cast<int>((filled + blockSpace_) / (blockSize_ + blockSpace_));
}

void TQProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The half-pixel inset puts the one-pixel outline on whole pixels within the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(shapeColor_, 1.0));
    painter.setBrush(BackgroundColor());
    painter.drawRoundedRect(frame, 3.0, 3.0);
    painter.setRenderHint(QPainter::Antialiasing, false);

    const int top = Inset;
    const int height = this->height() - 2 * Inset;
    if (height <= 0)
        return;
    // Lit from above like a metal cylinder; the middle band keeps the plain colour.
    const QColor bar = barColor_;
    QLinearGradient shade(0, top, 0, top + height);
    shade.setColorAt(0.0, bar.lighter(125));
    shade.setColorAt(0.35, bar);
    shade.setColorAt(0.65, bar);
    shade.setColorAt(1.0, bar.darker(120));
    // An outline would widen each block and eat into the gaps.
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    const int blocks = FullBlocks();
    for (int i = 0; i < blocks; ++i)
        painter.drawRect(Inset + i * (blockSize_ + blockSpace_), top, blockSize_, height);
}

} // namespace platform
