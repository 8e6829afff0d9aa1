/*
 * Shows a picture through three stages: picture_ as given, stretched_ at the control's size, and
 * buffer_, which is what gets painted. Markers are inverted into buffer_ alone, so Refill can wipe
 * them from stretched_ without scaling again. Each use of the buffer first goes through
 * FollowSize, which rebuilds both later stages after a size change. Mouse events leave as signals
 * in whole pixels, and PaintWatcher reports the paints of other widgets.
 */
#include "client/canvas.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <cmath>
#include <utility>

namespace client {

namespace {

// Inverting black pen, brush that leaves pixels as they are.
void InvertPixel(QImage &buffer, int x, int y)
{
    // The handles of a small marker can reach past the image: with right at 3, a handle starts at
    // x = -3.
    if (x < 0 || y < 0 || x >= buffer.width() || y >= buffer.height())
        return;
    auto *line = reinterpret_cast<QRgb *>(buffer.scanLine(y));
    // Flips the colour bits and keeps the top byte; a second flip restores the pixel. The image
    // must have 32 bits per pixel, as Stretch and Refill make it.
    line[x] ^= 0x00FFFFFFu;
}

// The border of the 6 x 6 square from (left, top).
void InvertHandle(QImage &buffer, int left, int top)
{
    constexpr int last = 5;
    for (int i = 0; i <= last; ++i) {
        InvertPixel(buffer, left + i, top);
        InvertPixel(buffer, left + i, top + last);
    }
    // The rows above already hold the corners; inverting a corner again would undo it. That makes
    // 6 + 6 + 4 + 4 = 20 pixels.
    for (int j = 1; j < last; ++j) {
        InvertPixel(buffer, left, top + j);
        InvertPixel(buffer, left + last, top + j);
    }
}

QPoint PixelOf(const QMouseEvent &event)
{
    const QPointF point = event.position();
    // Floor, not a plain cast: -0.5 must become -1, outside the control, while a cast would give
    // 0.
    return {static_cast<int>(std::floor(point.x())), static_cast<int>(std::floor(point.y()))};
}

} // namespace

void DrawMarkerInto(QImage &buffer, int left, int top, int right, int bottom)
{
    if (!MarkerInBounds(buffer.width(), buffer.height(), left, top, right, bottom))
        return;
    // One closed outline: a band 0 wide or high still inverts each of its pixels once.
    const int x0 = std::min(left, right), x1 = std::max(left, right);
    const int y0 = std::min(top, bottom), y1 = std::max(top, bottom);
    for (int x = x0; x <= x1; ++x) {
        InvertPixel(buffer, x, y0);
        if (y1 != y0)
            InvertPixel(buffer, x, y1);
    }
    for (int y = y0 + 1; y < y1; ++y) {
        InvertPixel(buffer, x0, y);
        if (x1 != x0)
            InvertPixel(buffer, x1, y);
    }
    // The handles sit just inside the outline: with left 10 and right 30 they cover x 11 to 16 and
    // 24 to 29.
    InvertHandle(buffer, left + 1, top + 1);
    InvertHandle(buffer, left + 1, bottom - 6);
    InvertHandle(buffer, right - 6, bottom - 6);
    InvertHandle(buffer, right - 6, top + 1);
}

PreviewCanvas::PreviewCanvas(QWidget *parent) : QWidget(parent)
{
    // The buffer covers every pixel; the cursor follows the mouse with no button held.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void PreviewCanvas::SetPicture(const QImage &picture, const QByteArray &jpegData)
{
    picture_ = picture;
    jpegData_ = picture.isNull() ? QByteArray() : jpegData;
    // Stretch comes first, as Refill copies its result.
    Stretch();
    Refill();
    update();
}

void PreviewCanvas::DrawMarker(int left, int top, int right, int bottom)
{
    // Must precede the drawing: a later size change refills the buffer and loses the outlines in
    // it.
    FollowSize();
    DrawMarkerInto(buffer_, left, top, right, bottom);
    update();
}

void PreviewCanvas::RepaintPicture()
{
    // The smooth scaling is the costly step, so it is repeated only when the size has changed.
    if (buffer_.size() != size())
        Stretch();
    Refill();
    update();
}

void PreviewCanvas::FollowSize()
{
    if (buffer_.size() == size())
        return;
    Stretch();
    Refill();
}

void PreviewCanvas::Refill()
{
    if (stretched_.isNull()) {
        // The frame beneath shows through a picture control that holds no picture.
        buffer_ = QImage(size(), QImage::Format_RGB32);
        buffer_.fill(palette().color(QPalette::Window));
        QPainter painter(&buffer_);
        QStyleOptionFrame frame;
        frame.initFrom(this);
        frame.rect = QRect(QPoint(0, 0), size());
        frame.state |= QStyle::State_Sunken;
        frame.lineWidth = 1;
        style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);
    } else {
        // Shared until the first marker writes into it.
        buffer_ = stretched_;
    }
}

void PreviewCanvas::Stretch()
{
    if (picture_.isNull() || width() <= 0 || height() <= 0) {
        stretched_ = QImage();
        return;
    }
    // RGB32 is what InvertPixel's cast to QRgb relies on, whatever format the picture came in.
    stretched_ = picture_.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_RGB32);
}

void PreviewCanvas::paintEvent(QPaintEvent *)
{
    FollowSize();
    QPainter painter(this);
    painter.drawImage(0, 0, buffer_);
}

void PreviewCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FollowSize();
}

void PreviewCanvas::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = PixelOf(*event);
    emit MouseDown(point.x(), point.y());
}

void PreviewCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = PixelOf(*event);
    emit MouseMove(event->buttons(), point.x(), point.y());
}

void PreviewCanvas::mouseReleaseEvent(QMouseEvent *)
{
    emit MouseUp();
}

PaintWatcher::PaintWatcher(std::function<void()> onPaint, QObject *parent)
    : QObject(parent), onPaint_(std::move(onPaint))
{
}

void PaintWatcher::Watch(QWidget &widget)
{
    widget.installEventFilter(this);
}

bool PaintWatcher::eventFilter(QObject *watched, QEvent *event)
{
    // Runs before the widget's own painting. The event is then passed on, so the widget still
    // paints.
    if (event->type() == QEvent::Paint && onPaint_)
        onPaint_();
    return QObject::eventFilter(watched, event);
}

} // namespace client
