// The busy bar of the client's main window: a progress bar drawn as a row of
// full blocks in a rounded frame, with no text.
#pragma once

#include <QColor>
#include <QProgressBar>

namespace platform {

class TQProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    static constexpr int BlockSize = 5;
    static constexpr int BlockSpace = 2;
    // Frame line plus one pixel of white padding on every side.
    static constexpr int Inset = 2;
    static QColor BarColor() { return QColor(166, 202, 240); }
    static QColor ShapeColor() { return QColor(0, 60, 116); }
    static QColor BackgroundColor() { return QColor(Qt::white); }

    // Horizontal, range 0..35 at position 0, no caption, hidden.
    explicit TQProgressBar(QWidget *parent = nullptr);

    // How many whole blocks the current position fills.
    int FullBlocks() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace platform
