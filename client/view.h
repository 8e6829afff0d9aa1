// The picture viewer: a small stay-on-top window over one saved picture.
#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// The dotted frame laid over the picture.
class TShape : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

signals:
    // Any button released over the picture.
    void MouseUp();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class TViewF : public QWidget
{
    Q_OBJECT
public:
    explicit TViewF(QWidget *parent = nullptr);
    ~TViewF() override;

    QLabel *Image1;
    TShape *Shape1;
    QToolButton *SpeedButton1; // turn counter-clockwise
    QToolButton *SpeedButton2; // turn clockwise
    QToolButton *SpeedButton3; // copy

    // 0 turns the picture of the selected saved file clockwise, 1 counter-clockwise.
    void RotatePicture(int direction);
    void ToolButton2Click() { RotatePicture(1); }
    void ToolButton1Click() { RotatePicture(0); }
    void SpeedButton3Click();
    void Shape1MouseUp() { close(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void Place();
};

namespace client {
extern TViewF *ViewF; // the viewer while it exists
} // namespace client
