#include "view.h"

#include "scan.h"

#include <QLabel>
#include <QPainter>
#include <QToolButton>

TViewF *ViewF = nullptr;

namespace {

QToolButton *MakeSpeedButton(QWidget &parent, const char *name, const QRect &place,
                             const char *image)
{
    auto *button = new QToolButton(&parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    button->setIconSize(QSize(16, 16));
    button->setIcon(QIcon(QStringLiteral(":/client/%1.png").arg(QLatin1String(image))));
    button->setFocusPolicy(Qt::NoFocus); // speed buttons take no focus
    return button;
}

} // namespace

void TShape::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    QPen pen(QColor(166, 202, 240), 2, Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

TViewF::TViewF(QWidget *parent) : QWidget(parent, Qt::Window)
{
    ViewF = this;
    setObjectName(QStringLiteral("ViewF"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFont(FormFont());
    resize(202, 250);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);

    Shape1 = new TShape(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));

    SpeedButton1 = MakeSpeedButton(*this, "SpeedButton1", {8, 12, 28, 20}, "rotate-left");
    SpeedButton2 = MakeSpeedButton(*this, "SpeedButton2", {40, 12, 28, 20}, "rotate-right");
    SpeedButton3 = MakeSpeedButton(*this, "SpeedButton3", {80, 12, 28, 20}, "clipboard");
    Place();
}

TViewF::~TViewF()
{
    if (ViewF == this)
        ViewF = nullptr;
}

void TViewF::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Place();
}

void TViewF::Place()
{
    // Both fill the client area, the frame above the picture, the buttons above both.
    Image1->setGeometry(rect());
    Shape1->setGeometry(rect());
}
