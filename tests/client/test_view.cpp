// The picture viewer: turning the selected saved picture both ways, what the
// rewritten file holds, the window's refitting, the copy, failures and closing.
#include "client/gridcursor.h"
#include "client/savedlist.h"
#include "platform/jpeg/jpeg.h"
#include "tests/client/clientfixture.h"

#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <unistd.h>

using namespace client;

using namespace clienttest;

namespace {

// Marked paints this many pixels along both axes, so a test picture must be at least 100 by 100;
// the 200 by 100 ones below just fit.
constexpr int Block = 100; // the marked corner's size

// A picture with a dark block in its top-left corner on a light ground.
QImage Marked(int width, int height, bool grey)
{
    // The pixel format carries the kind of picture: Saved reads it back to decide whether the JPEG
    // is written in grey.
    QImage image(width, height, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    image.fill(QColor(230, 230, 230));
    for (int y = 0; y < Block; ++y)
        for (int x = 0; x < Block; ++x)
            image.setPixelColor(x, y, grey ? QColor(20, 20, 20) : QColor(200, 20, 20));
    return image;
}

// The limit sits well between the tones, leaving room for JPEG losses: the coloured mark (200, 20,
// 20) has a qGray of 81 and the grey one 20, while the ground has 230.
bool DarkAt(const QImage &image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 120;
}

// Which corner holds the mark, by the centres of the four corner blocks.
std::string MarkedCorner(const QImage &image)
{
    // Sampling block centres keeps clear of the mark's blurred edges. A 500 by 1000 picture is
    // read at (50, 50), (450, 50), (50, 950) and (450, 950).
    const int w = image.width(), h = image.height(), c = Block / 2;
    // Every dark corner is added with a trailing space, so a result equal to "top-right " also
    // proves that the other three corners are light.
    std::string corners;
    if (DarkAt(image, c, c))
        corners += "top-left ";
    if (DarkAt(image, w - c, c))
        corners += "top-right ";
    if (DarkAt(image, c, h - c))
        corners += "bottom-left ";
    if (DarkAt(image, w - c, h - c))
        corners += "bottom-right ";
    return corners;
}

// Each test gets its own started client and its own directory. The directory is built before Start
// runs and removed before the base fixture is torn down.
class Viewer : public ClientFixture
{
protected:
    Viewer() { Start(); }

    // Writes the picture as a saved JPEG, lists it and selects it as the user would.
    QString Saved(const QString &name, const QImage &image)
    {
        const QString path = dir.filePath(name);
        platform::TJPEGImage jpeg;
        jpeg.SetGrayscale(image.format() == QImage::Format_Grayscale8);
        jpeg.Assign(image);
        QByteArray bytes = jpeg.SaveToBytes();
        // The density is set to 300 so that a later reading of 1 can only come from the viewer's
        // rewrite.
        platform::RewriteJfifDensity(bytes, 300, 300);
        testsupport::WriteFile(path.toStdString(), bytes.toStdString());
        ListSavedPicture(path.toStdString());
        client::TGridCursor &rows = client::TGridCursor::Of(*form->NextGrid1);
        // The new picture stands in the last row. Listing it does not open the viewer; this
        // selection does, and the tests rely on the viewer being visible once Saved returns.
        rows.SelectCell(0, form->NextGrid1->rowCount() - 1);
        return path;
    }
    static QByteArray Bytes(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty, so it shows up as a failed comparison.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Reads the file from disk each time, so the checks see what was written and not what the
    // viewer holds in memory.
    static QImage Decoded(const QString &path)
    {
        platform::TJPEGImage jpeg;
        jpeg.LoadFromBytes(Bytes(path));
        return jpeg.ToImage();
    }

    QTemporaryDir dir;
};

TEST_F(Viewer, TurnsMoveTheCornerAndRefitTheWindow)
{
    // Direction 0 moves the top-left mark to the top-right, direction 1 to the bottom-left. One
    // turn either way gives 500 by 1000, so only the corner tells the directions apart. The
    // expected window is half the picture's size in each case.
    const struct
    {
        std::vector<int> directions;
        QSize size;
        const char *corner;
        QSize window;
    } cases[] = {
        {{0}, {500, 1000}, "top-right ", {250, 500}},
        {{1}, {500, 1000}, "bottom-left ", {250, 500}},
        {{0, 0}, {1000, 500}, "bottom-right ", {500, 250}},
        {{0, 1}, {1000, 500}, "top-left ", {500, 250}},
        {{0, 0, 0, 0}, {1000, 500}, "top-left ", {500, 250}},
        {{1, 1, 1, 1}, {1000, 500}, "top-left ", {500, 250}},
    };
    // Gives each case a file of its own, so no case starts from a picture that an earlier one has
    // turned.
    int n = 0;
    for (const auto &c : cases) {
        const QString path = Saved(QStringLiteral("p%1.jpg").arg(n++), Marked(1000, 500, false));
        ASSERT_TRUE(ViewF->isVisible());
        // From the second case on, this also shows that selecting a new picture undoes the window
        // size left by the previous turns.
        EXPECT_EQ(ViewF->size(), QSize(500, 250)) << "fitted by the list";
        for (const int direction : c.directions)
            ViewF->RotatePicture(direction);
        const QImage turned = Decoded(path);
        EXPECT_EQ(turned.size(), c.size);
        EXPECT_EQ(MarkedCorner(turned), c.corner);
        EXPECT_EQ(ViewF->size(), c.window);
        // The label holds the picture at full size, although the window has only half its width
        // and height.
        EXPECT_EQ(ViewF->Image1->pixmap().size(), c.size) << "the turned file is shown";
        EXPECT_EQ(ViewF->windowTitle(), path) << "the caption stays";
    }
    EXPECT_TRUE(messages.Messages().empty());
    // A null pointer means that no override cursor is left on the application's stack after all
    // the turns.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the arrow is back";
}

TEST_F(Viewer, TheButtonsTurnAndASquareKeepsItsSize)
{
    const QString path = Saved(QStringLiteral("square.jpg"), Marked(400, 400, false));
    const QSize window = ViewF->size();
    // This button turns like direction 0 and SpeedButton1 like direction 1. The mark goes from
    // top-left to top-right, then with two clicks back through top-left to bottom-left.
    ViewF->SpeedButton2->click();
    EXPECT_EQ(MarkedCorner(Decoded(path)), "top-right ");
    ViewF->SpeedButton1->click();
    ViewF->SpeedButton1->click();
    EXPECT_EQ(MarkedCorner(Decoded(path)), "bottom-left ");
    EXPECT_EQ(ViewF->size(), window);
    EXPECT_TRUE(ViewF->isVisible()) << "a button click does not close the viewer";
}

TEST_F(Viewer, TheRewrittenFileKeepsItsKindAndLosesItsResolution)
{
    for (const bool grey : {true, false}) {
        const QString path = Saved(grey ? QStringLiteral("grey.jpg") : QStringLiteral("colour.jpg"),
                                   Marked(300, 200, grey));
        // The shared object's grey option must neither leak in nor be changed.
        WorkJpeg->SetGrayscale(!grey);
        ViewF->RotatePicture(0);
        EXPECT_EQ(WorkJpeg->Grayscale(), !grey);
        const QImage turned = Decoded(path);
        EXPECT_EQ(turned.format(), grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888)
            << (grey ? "grey stays one component" : "colour stays three");
        const QByteArray bytes = Bytes(path);
        // The length of 5 is given so that the closing NUL belongs to the searched bytes.
        const int jfif = static_cast<int>(bytes.indexOf(QByteArray("JFIF\0", 5)));
        ASSERT_GE(jfif, 0);
        // In a JFIF header the five identifier bytes are followed by two version bytes, which puts
        // the unit at offset 7 and the two big-endian densities, two bytes each, at offsets 8 to
        // 11.
        EXPECT_EQ(bytes.at(jfif + 7), 0) << "density unit";
        EXPECT_EQ(bytes.mid(jfif + 8, 4), QByteArray::fromHex("00010001")) << "density 1 x 1";
    }
}

TEST_F(Viewer, AFileThatCannotBeReadOrWrittenStaysAsItWas)
{
    const QString path = Saved(QStringLiteral("kept.jpg"), Marked(1000, 500, false));
    const QByteArray before = Bytes(path);

    // The message count is never reset in this test, so each failure below must add exactly one.
    QFile::remove(path);
    ViewF->RotatePicture(0);
    EXPECT_EQ(messages.Messages().size(), 1u) << "a missing file";
    EXPECT_EQ(ViewF->size(), QSize(500, 250));

    testsupport::WriteFile(path.toStdString(), "not a picture");
    ViewF->RotatePicture(1);
    EXPECT_EQ(messages.Messages().size(), 2u) << "no readable JPEG";
    EXPECT_EQ(Bytes(path), QByteArray("not a picture"));

    // With the good JPEG back in place, reading and decoding succeed and only the writing can
    // fail.
    testsupport::WriteFile(path.toStdString(), before.toStdString());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    // Root ignores the permission bits, so the last failure cannot be provoked; the file is made
    // writable again before the test is skipped.
    if (geteuid() == 0) {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        GTEST_SKIP() << "a read-only file is writable for root";
    }
    ViewF->RotatePicture(0);
    EXPECT_EQ(messages.Messages().size(), 3u) << "a read-only file";
    EXPECT_EQ(Bytes(path), before);
    EXPECT_EQ(ViewF->size(), QSize(500, 250));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Viewer, TheCopyIsTakenFromTheFile)
{
    Saved(QStringLiteral("copy.jpg"), Marked(1000, 500, false));
    ViewF->RotatePicture(0);
    ViewF->SpeedButton3->click();
    const QImage copied = QApplication::clipboard()->image();
    // The clipboard gets the full picture, not one scaled to the window.
    EXPECT_EQ(copied.size(), QSize(500, 1000)) << "the turned picture";
    EXPECT_EQ(MarkedCorner(copied), "top-right ");
    EXPECT_TRUE(messages.Messages().empty());
}

TEST_F(Viewer, TheButtonsActOnTheSelectedRow)
{
    const QString a = Saved(QStringLiteral("a.jpg"), Marked(1000, 500, false));
    const QByteArray aBytes = Bytes(a);
    // A finished scan lists and selects B without opening the viewer.
    const QString b = dir.filePath(QStringLiteral("b.jpg"));
    platform::TJPEGImage jpeg;
    jpeg.Assign(Marked(600, 300, false));
    jpeg.SaveToFile(b.toStdString());
    ListSavedPicture(b.toStdString());

    ViewF->RotatePicture(0);
    EXPECT_EQ(Bytes(a), aBytes);
    // The turn goes to the selected row, B, although the caption still names A.
    EXPECT_EQ(Decoded(b).size(), QSize(300, 600));
    EXPECT_EQ(ViewF->windowTitle(), a);
}

TEST_F(Viewer, AClickOnThePictureOrTheCloseBoxHidesIt)
{
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        Saved(QStringLiteral("c%1.jpg").arg(static_cast<int>(button)), Marked(200, 100, false));
        ASSERT_TRUE(ViewF->isVisible());
        // The point is in Shape1's own coordinates, and mapToGlobal supplies the matching screen
        // position.
        const QPointF at(150, 60);
        QMouseEvent release(QEvent::MouseButtonRelease, at, ViewF->Shape1->mapToGlobal(at), button,
                            Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers before it returns, so visibility can be checked at once. No press is
        // sent; the release alone hides the viewer.
        QCoreApplication::sendEvent(ViewF->Shape1, &release);
        EXPECT_FALSE(ViewF->isVisible());
    }
    Saved(QStringLiteral("box.jpg"), Marked(200, 100, false));
    ASSERT_TRUE(ViewF->isVisible());
    ViewF->close();
    EXPECT_FALSE(ViewF->isVisible());
    EXPECT_NE(ViewF, nullptr) << "hidden, not destroyed";
}

// Each showing centres the window's frame on the screen with the size it has
// then; the fitting that follows keeps its top-left corner.
TEST_F(Viewer, EachShowingCentresItOnTheScreen)
{
    const QRect screen = ViewF->screen()->geometry();
    const auto centredOnScreen = [&] {
        const QRect frame = ViewF->frameGeometry();
        // Both sides are offsets from the screen's corner, so the check also holds on a screen
        // that does not start at (0, 0).
        return QPoint(frame.left() - screen.left(), frame.top() - screen.top()) ==
               QPoint((screen.width() - frame.width()) / 2, (screen.height() - frame.height()) / 2);
    };
    ViewF->show();
    EXPECT_TRUE(centredOnScreen()) << "first showing, at the layout's size";
    ViewF->hide();

    Saved(QStringLiteral("wide.jpg"), Marked(1000, 500, false));
    ASSERT_TRUE(ViewF->isVisible());
    EXPECT_EQ(ViewF->size(), QSize(500, 250));
    const QPoint fitted = ViewF->pos();
    // Moving the window off its place makes a renewed centring visible while the next picture is
    // selected.
    ViewF->move(fitted + QPoint(30, 40));
    Saved(QStringLiteral("tall.jpg"), Marked(500, 1000, false));
    EXPECT_EQ(ViewF->pos(), fitted + QPoint(30, 40)) << "an open viewer stays where it is";

    // Closing first makes the next show a new showing, which centres the window again in spite of
    // the move above.
    ViewF->close();
    ViewF->show();
    EXPECT_TRUE(centredOnScreen()) << "shown again, at its fitted size";
}

} // namespace
