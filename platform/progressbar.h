// The class library's block bar: a progress bar drawn as a row of full blocks
// in a rounded frame, with no text. Its defaults are the client's busy bar.
#pragma once

#include <QColor>
#include <QProgressBar>

namespace platform {

class TQProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    static constexpr int DefaultBlockSize = 5;
    static constexpr int DefaultBlockSpace = 2;
    // Frame line plus one pixel of white padding on every side.
    static constexpr int Inset = 2;
    static QColor SkyColor() { return QColor(166, 202, 240); }
    static QColor DefaultShapeColor() { return QColor(0, 60, 116); }
    static QColor BackgroundColor() { return QColor(Qt::white); }

    // Horizontal, range 0..35 at position 0, no caption, hidden.
    explicit TQProgressBar(QWidget *parent = nullptr);

    int BlockSize() const { return blockSize_; }
    int BlockSpace() const { return blockSpace_; }
    // A size below 1 is taken as 1, a space below 0 as 0.
    void SetBlocks(int size, int space);
    QColor BarColor() const { return barColor_; }
    void SetBarColor(const QColor &color);
    // The frame's colour.
    QColor ShapeColor() const { return shapeColor_; }
    void SetShapeColor(const QColor &color);

    // How many whole blocks the current position fills.
    int FullBlocks() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int blockSize_ = DefaultBlockSize;
    int blockSpace_ = DefaultBlockSpace;
    QColor barColor_ = SkyColor();
    QColor shapeColor_ = DefaultShapeColor();
};

} // namespace platform
