// The preview control: a picture stretched to the control's size, shown through
// a pixel buffer of its own, on which markers are drawn by inverting pixels.
#pragma once

#include "client/markers.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QWidget>
#include <functional>

namespace client {

// Inverts the outline of (left, top)-(right, bottom), each pixel once, and the
// border of its four 6 x 6 handles, leaving their 4 x 4 insides; nothing when
// the rectangle is not wholly on the image. Drawing it twice restores every pixel.
void DrawMarkerInto(QImage &buffer, int left, int top, int right, int bottom);

class PreviewCanvas : public QWidget, public MarkerSurface
{
    Q_OBJECT
public:
    explicit PreviewCanvas(QWidget *parent = nullptr);

    // The picture shown stretched; a null image means none. jpegData: the
    // encoded form when the picture is a JPEG, empty for a bitmap. Shows the
    // picture without outlines.
    void SetPicture(const QImage &picture, const QByteArray &jpegData = {});
    void ClearPicture() { SetPicture(QImage()); }
    bool HasPicture() const { return !picture_.isNull(); }
    const QImage &Picture() const { return picture_; }
    bool IsJpeg() const { return HasPicture() && !jpegData_.isEmpty(); }
    const QByteArray &JpegData() const { return jpegData_; }

    // What the control shows, pixel for pixel, as last drawn.
    const QImage &Buffer() const { return buffer_; }

    int Width() const override { return width(); }
    int Height() const override { return height(); }
    void DrawMarker(int left, int top, int right, int bottom) override;
    // Draws the stretched picture into the buffer again, at once.
    void RepaintPicture() override;
    void SetMarkerCursor(Qt::CursorShape shape) override { setCursor(shape); }

signals:
    // Points in pixels of the control; while a button is held they may lie outside it.
    void MouseDown(int x, int y);
    void MouseMove(Qt::MouseButtons buttons, int x, int y);
    void MouseUp();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // A hidden control learns its size late: the buffer follows it before every use.
    void FollowSize();
    void Stretch();
    // The stretched picture, or the window's colour before any picture.
    void Refill();

    QImage picture_;
    QByteArray jpegData_;
    QImage stretched_; // the picture at the control's size, kept for repaints
    QImage buffer_;
};

// Calls a function each time one of the watched widgets is painted.
class PaintWatcher : public QObject
{
    Q_OBJECT
public:
    PaintWatcher(std::function<void()> onPaint, QObject *parent);
    void Watch(QWidget &widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const std::function<void()> onPaint_;
};

} // namespace client
