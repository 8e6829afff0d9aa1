// Paints the client's program icon and button images into PNG files.
// Usage: orvane_make_client_icons <folder>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using Painter = std::function<void(QPainter &)>;

// Each of these colours serves at least two images, so a change here shows on several buttons.
const QColor Outline(70, 78, 92);
const QColor Blue(30, 110, 210);
const QColor Red(200, 40, 40);
const QColor Green(40, 150, 60);

// Every image is drawn on a 32 x 32 grid and scaled to its size.
QImage Render(int size, const Painter &paint)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is painted on it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The .0 keeps the fraction: size 16 gives 0.5, where a whole-number division would give 0 and
    // an empty picture.
    painter.scale(size / 32.0, size / 32.0);
    paint(painter);
    return image;
}

// The gradient starts up and to the left of the disc's centre, (16, 16), as if lit from there. The
// far side of the rim is about 7.2 + 13.5 = 20.7 from that point, just past the radius of 20, so
// the full dark colour is reached only at the lower right edge.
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
    QLinearGradient body(0, 15, 0, 28);
    body.setColorAt(0, QColor(226, 230, 236));
    body.setColorAt(1, QColor(150, 158, 170));
    p.setPen(QPen(Outline, 1));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(2.5, 15.5, 27, 11), 2, 2);
    QPainterPath lid;
    lid.moveTo(3.5, 15.5);
    lid.lineTo(6.5, 11.5);
    lid.lineTo(28.5, 11.5);
    lid.lineTo(28.5, 15.5);
    lid.closeSubpath();
    p.setBrush(QColor(96, 106, 122));
    p.drawPath(lid);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(64, 190, 240));
    p.drawRect(QRectF(5, 20, 22, 2));
}

void Sheet(QPainter &p, const QRectF &r)
{
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setPen(QPen(QColor(150, 170, 200), 1));
    // No line comes within 1 of the bottom edge. For the sheet in Scan, from 1.5 to 12.5, the
    // lines fall at 4.5, 7 and 9.5; the next, 12, is past the limit of 11.5.
    for (double y = r.top() + 3; y < r.bottom() - 1; y += 2.5)
        p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
}

// The head is a triangle around the end point, turned by the line's own angle, so any direction
// works. Its point lies 0.6 head lengths beyond the end, its back corners 2.3 radians (about 132
// degrees) to either side. In Scan, w = 2 gives a head of 4.4, so the line ending at y = 9 has its
// point at 11.64.
void Arrow(QPainter &p, const QPointF &from, const QPointF &to, const QColor &colour, double w)
{
    p.setPen(QPen(colour, w, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    const double angle = std::atan2(to.y() - from.y(), to.x() - from.x());
    const double head = 2.2 * w;
    QPainterPath tip;
    tip.moveTo(to + QPointF(std::cos(angle) * head * 0.6, std::sin(angle) * head * 0.6));
    tip.lineTo(to + QPointF(std::cos(angle + 2.3) * head, std::sin(angle + 2.3) * head));
    tip.lineTo(to + QPointF(std::cos(angle - 2.3) * head, std::sin(angle - 2.3) * head));
    tip.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(tip);
}

void ChooseScanner(QPainter &p)
{
    Scanner(p);
    QPainterPath mark;
    mark.moveTo(20, 3.5);
    mark.lineTo(30, 3.5);
    mark.lineTo(25, 9);
    mark.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Blue);
    p.drawPath(mark);
}

void Scan(QPainter &p)
{
    Scanner(p);
    // Painted after the scanner, so that the sheet's lower edge at 12.5 covers the top of the lid
    // at 11.5.
    Sheet(p, QRectF(9.5, 1.5, 13, 11));
    Arrow(p, QPointF(26, 2), QPointF(26, 9), Green, 2);
}

void Preview(QPainter &p)
{
    Sheet(p, QRectF(3.5, 2.5, 18, 24));
    // The handle goes before the lens, whose rim then covers the start of its round cap.
    p.setPen(QPen(Outline, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(22, 22), QPointF(29, 29));
    p.setPen(QPen(Outline, 2));
    p.setBrush(QColor(200, 230, 255, 180));
    p.drawEllipse(QRectF(11, 11, 12, 12));
}

void QuickSave(QPainter &p)
{
    p.setPen(QPen(QColor(20, 50, 110), 1));
    p.setBrush(QColor(50, 100, 190));
    p.drawRoundedRect(QRectF(4.5, 4.5, 23, 23), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8.5, 4.5, 15, 9));
    p.setBrush(QColor(190, 195, 205));
    p.drawRect(QRectF(9.5, 18.5, 13, 9));
    p.setBrush(QColor(20, 50, 110));
    p.drawRect(QRectF(18.5, 6, 3, 6));
    // The lightning of "quick".
    QPainterPath bolt;
    bolt.moveTo(27, 1);
    bolt.lineTo(21, 9);
    bolt.lineTo(25, 9);
    bolt.lineTo(22, 16);
    bolt.lineTo(30, 7);
    bolt.lineTo(26, 7);
    bolt.closeSubpath();
    p.setPen(QPen(QColor(150, 100, 0), 0.8));
    p.setBrush(QColor(255, 200, 30));
    p.drawPath(bolt);
}

void Grey(QPainter &p)
{
    QLinearGradient fill(4, 0, 28, 0);
    fill.setColorAt(0, QColor(250, 250, 250));
    fill.setColorAt(1, QColor(40, 40, 40));
    p.setPen(QPen(Outline, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(3.5, 7.5, 25, 17), 2, 2);
}

void Colour(QPainter &p)
{
    p.setPen(Qt::NoPen);
    // Partly transparent, so that the colours mix where the discs overlap: the centres lie about 8
    // apart and the radius is 8, so all three meet in the middle.
    const QColor colours[] = {QColor(230, 40, 40, 200), QColor(40, 190, 60, 200),
                              QColor(40, 90, 230, 200)};
    const QPointF centres[] = {{12, 12}, {20, 12}, {16, 19}};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(colours[i]);
        p.drawEllipse(centres[i], 8, 8);
    }
}

void About(QPainter &p)
{
    Disc(p, QColor(130, 180, 255), QColor(25, 80, 190));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(14, 7, 4, 4));
    p.drawRoundedRect(QRectF(14, 13, 4, 12), 1.5, 1.5);
}

void Language(QPainter &p)
{
    // A speech bubble with two letter shapes.
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(2.5, 3.5, 27, 19), 5, 5);
    QPainterPath tail;
    tail.moveTo(8, 21);
    tail.lineTo(6, 29);
    tail.lineTo(15, 21);
    tail.closeSubpath();
    p.setPen(QPen(QColor(20, 80, 160), 1));
    p.setBrush(QColor(220, 236, 255));
    // United into one path, bubble and tail share one outline; drawn apart, a line would cross
    // where they join. The tail starts at y = 21, inside the bubble that ends at 22.5, so the two
    // overlap.
    p.drawPath(bubble.united(tail));
    p.setPen(QPen(QColor(20, 80, 160), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // "A"
    p.drawPolyline(QPolygonF({QPointF(7, 18), QPointF(11, 8), QPointF(15, 18)}));
    // The bar ends on the legs: at y = 14 the left one, from (11, 8) to (7, 18), is at 11 - 4 *
    // 0.6 = 8.6.
    p.drawLine(QPointF(8.6, 14), QPointF(13.4, 14));
    // "b"
    p.drawLine(QPointF(19, 8), QPointF(19, 18));
    p.drawEllipse(QRectF(19, 12.5, 6, 5.5));
}

void Folder(QPainter &p)
{
    p.setPen(QPen(QColor(150, 110, 20), 1.5));
    p.setBrush(QColor(250, 210, 90));
    QPainterPath folder;
    folder.moveTo(3, 8);
    folder.lineTo(12, 8);
    folder.lineTo(15, 11);
    folder.lineTo(29, 11);
    folder.lineTo(29, 27);
    folder.lineTo(3, 27);
    folder.closeSubpath();
    p.drawPath(folder);
}

// Called after Folder, because it covers the folder's lower right corner. The bars cross at the
// circle's centre, (23, 21); at size 16 their width of 3 comes out as 1.5 pixels.
void Badge(QPainter &p, const QColor &colour, bool plus)
{
    p.setPen(QPen(colour.darker(140), 1));
    p.setBrush(colour);
    p.drawEllipse(QRectF(15, 13, 16, 16));
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(19, 21), QPointF(27, 21));
    if (plus)
        p.drawLine(QPointF(23, 17), QPointF(23, 25));
}

void AddTarget(QPainter &p)
{
    Folder(p);
    Badge(p, Green, true);
}

void RemoveTarget(QPainter &p)
{
    Folder(p);
    Badge(p, Red, false);
}

void Unselect(QPainter &p)
{
    p.setPen(QPen(Blue, 2, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(3, 3, 20, 20));
    p.setPen(QPen(Red, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(17, 17), QPointF(28, 28));
    p.drawLine(QPointF(28, 17), QPointF(17, 28));
}

void Choose(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Outline);
    for (const double x : {6.0, 16.0, 26.0})
        p.drawEllipse(QPointF(x, 22), 3.2, 3.2);
}

void Delete(QPainter &p)
{
    p.setPen(QPen(QColor(60, 60, 70), 1.5));
    p.setBrush(QColor(200, 205, 215));
    p.drawRect(QRectF(8, 9, 16, 20));
    p.drawRect(QRectF(5, 5, 22, 4));
    p.drawRect(QRectF(13, 2, 6, 3));
    for (const double x : {12.0, 16.0, 20.0})
        p.drawLine(QPointF(x, 12), QPointF(x, 26));
}

// Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so the
// clockwise arc starts at nine o'clock and has a negative span, -270 * 16 = -4320. The two heads
// mirror each other about x = 16, with their points at 23 and 9.
void Turn(QPainter &p, bool clockwise)
{
    p.setPen(QPen(Blue, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF ring(6, 6, 20, 20);
    // An arc of three quarters, ending in the arrow's head.
    p.drawArc(ring, clockwise ? 180 * 16 : 0, clockwise ? -270 * 16 : 270 * 16);
    QPainterPath tip;
    if (clockwise) {
        tip.moveTo(16, 0);
        tip.lineTo(23, 6);
        tip.lineTo(16, 12);
    } else {
        tip.moveTo(16, 0);
        tip.lineTo(9, 6);
        tip.lineTo(16, 12);
    }
    tip.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Blue);
    p.drawPath(tip);
}

void Clipboard(QPainter &p)
{
    p.setPen(QPen(QColor(110, 70, 20), 1.5));
    p.setBrush(QColor(200, 150, 80));
    p.drawRoundedRect(QRectF(5, 4, 22, 26), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8, 8, 16, 19));
    p.setPen(QPen(QColor(90, 90, 100), 1));
    p.setBrush(QColor(170, 175, 185));
    p.drawRoundedRect(QRectF(11, 1.5, 10, 5), 1.5, 1.5);
}

void ProgramIcon(QPainter &p)
{
    Scanner(p);
    Sheet(p, QRectF(8.5, 1.5, 15, 12));
    // A picture coming out: the client receives it.
    Arrow(p, QPointF(16, 24), QPointF(16, 31), Blue, 2.5);
}

bool Save(const QString &folder, const QString &name, int size, const Painter &paint)
{
    const QString path = folder + QLatin1Char('/') + name;
    // QImage picks the file format from the name's ending, so name must carry its .png.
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
    // The result is not looked at: without the folder the first Save fails, and that reports the
    // path and leads to exit code 1.
    QDir().mkpath(folder);
    const struct
    {
        const char *name;
        int size;
        Painter paint;
    } images[] = {
        {"large-scanner", 32, ChooseScanner},
        {"large-scan", 32, Scan},
        {"large-preview", 32, Preview},
        {"large-quicksave", 32, QuickSave},
        {"large-grey", 32, Grey},
        {"large-colour", 32, Colour},
        {"large-about", 32, About},
        {"large-language", 32, Language},
        {"small-addtarget", 16, AddTarget},
        {"small-removetarget", 16, RemoveTarget},
        {"small-unselect", 16, Unselect},
        {"small-choose", 16, Choose},
        {"small-delete", 16, Delete},
        {"rotate-left", 16, [](QPainter &p) { Turn(p, false); }},
        {"rotate-right", 16, [](QPainter &p) { Turn(p, true); }},
        {"clipboard", 16, Clipboard},
    };
    bool ok = true;
    // Once ok is false, && skips the later calls, so only the first failure is reported, and files
    // written before it stay.
    for (const auto &image : images)
        ok = ok && Save(folder, QString::fromLatin1(image.name) + QStringLiteral(".png"),
                        image.size, image.paint);
    for (const int size : {16, 32, 48, 64, 128, 256})
        ok = ok && Save(folder, QStringLiteral("orvane-%1.png").arg(size), size, ProgramIcon);
    return ok ? 0 : 1;
}
