// Paints the server's program icon and button images into PNG files.
// Usage: orvane_make_icons <folder>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>
#include <functional>

namespace {

using Painter = std::function<void(QPainter &)>;

// Every image is drawn on a 32 x 32 grid and scaled to its size.
QImage Render(int size, const Painter &paint)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Painters work in grid units whatever the size: the factor is 0.5 for 16 pixels and 8 for
    // 256.
    painter.scale(size / 32.0, size / 32.0);
    paint(painter);
    return image;
}

// The light spot lies up and to the left of the disc's centre, (16, 16), which makes the disc look
// round. Pen and brush stay set on return, so a caller that adds a mark sets its own first.
void Disc(QPainter &p, const QColor &light, const QColor &dark)
{
    QRadialGradient fill(QPointF(12, 10), 20);
    fill.setColorAt(0, light);
    fill.setColorAt(1, dark);
    p.setPen(QPen(dark.darker(130), 1));
    p.setBrush(fill);
    p.drawEllipse(QRectF(2.5, 2.5, 27, 27));
}

void Scanner(QPainter &p)
{
    // Body.
    QLinearGradient body(0, 15, 0, 28);
    body.setColorAt(0, QColor(226, 230, 236));
    body.setColorAt(1, QColor(150, 158, 170));
    p.setPen(QPen(QColor(70, 78, 92), 1));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(2.5, 15.5, 27, 11), 2, 2);
    // Lid, slightly open.
    QPainterPath lid;
    lid.moveTo(3.5, 15.5);
    lid.lineTo(6.5, 11.5);
    lid.lineTo(28.5, 11.5);
    lid.lineTo(28.5, 15.5);
    lid.closeSubpath();
    p.setBrush(QColor(96, 106, 122));
    p.drawPath(lid);
    // The glass's light line.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(64, 190, 240));
    p.drawRect(QRectF(5, 20, 22, 2));
    // Power light.
    p.setBrush(QColor(60, 200, 90));
    p.drawEllipse(QRectF(24, 23, 2.5, 2.5));
}

void SelectSource(QPainter &p)
{
    // A sheet going into the scanner.
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9.5, 2.5, 13, 11));
    p.setPen(QPen(QColor(150, 170, 200), 1));
    for (double y = 5.5; y < 12; y += 2)
        p.drawLine(QPointF(11.5, y), QPointF(20.5, y));
    // Painted over the sheet, so that the lid, from y = 11.5 down, hides the sheet's lower end.
    // The loop's last line, at 11.5 after 5.5, 7.5 and 9.5, disappears under the lid's edge.
    Scanner(p);
    // The choice: a small drop-down mark.
    QPainterPath arrow;
    arrow.moveTo(22, 27.5);
    arrow.lineTo(31, 27.5);
    arrow.lineTo(26.5, 31.5);
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 90, 200));
    p.drawPath(arrow);
}

void Started(QPainter &p)
{
    Disc(p, QColor(140, 235, 120), QColor(30, 140, 40));
    // The triangle is balanced on the disc's centre by its centre of mass, (12.5 + 23.5 + 12.5) /
    // 3 or about 16.2, while the middle of its box is at 18.
    QPainterPath play;
    play.moveTo(12.5, 9.5);
    play.lineTo(23.5, 16);
    play.lineTo(12.5, 22.5);
    play.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(play);
}

void Stopped(QPainter &p)
{
    Disc(p, QColor(255, 140, 120), QColor(180, 30, 30));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(10.5, 10.5, 11, 11), 1.5, 1.5);
}

void Unused(QPainter &p)
{
    Disc(p, QColor(230, 230, 230), QColor(150, 150, 150));
}

void About(QPainter &p)
{
    Disc(p, QColor(130, 180, 255), QColor(25, 80, 190));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(14, 7, 4, 4));
    p.drawRoundedRect(QRectF(14, 13, 4, 12), 1.5, 1.5);
}

void ProgramIcon(QPainter &p)
{
    Scanner(p);
    // Network waves above the scanner: it is shared.
    p.setBrush(Qt::NoBrush);
    // Scanner leaves the painter without a pen, so the arcs would not show unless one were set
    // here.
    p.setPen(QPen(QColor(30, 110, 210), 2, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        // The radii come to 2.5, 5.5 and 8.5 around (16, 10.5), which is also the centre of the
        // dot below. Each arc starts at 45 degrees and spans 90, in Qt's sixteenths of a degree,
        // so its middle points straight up.
        const double r = 2.5 + 3 * i;
        p.drawArc(QRectF(16 - r, 10.5 - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 110, 210));
    p.drawEllipse(QRectF(14.5, 9, 3, 3));
}

bool Save(const QString &folder, const QString &name, int size, const Painter &paint)
{
    const QString path = folder + QLatin1Char('/') + name;
    // The format follows from the ending of name. A folder that could not be made shows up here,
    // as a failed save.
    if (!Render(size, paint).save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    // The chain stops at the first image that cannot be written, and the loop below then saves
    // nothing more, so a later success cannot hide a failure from the exit code.
    bool ok = Save(folder, QStringLiteral("select-source.png"), 32, SelectSource) &&
              Save(folder, QStringLiteral("started.png"), 32, Started) &&
              Save(folder, QStringLiteral("stopped.png"), 32, Stopped) &&
              Save(folder, QStringLiteral("unused.png"), 32, Unused) &&
              Save(folder, QStringLiteral("about.png"), 32, About);
    for (const int size : {16, 32, 48, 64, 128, 256})
        ok =
            ok && Save(folder, QStringLiteral("orvane-server-%1.png").arg(size), size, ProgramIcon);
    return ok ? 0 : 1;
}
