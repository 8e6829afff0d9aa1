// The preview canvas: markers inverted pixel for pixel into its buffer, over a
// picture stretched to the control.
#include "client/canvas.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

// A picture in which every pixel differs from its neighbours and from its inverse.
QImage Pattern(int width, int height)
{
    // Red steps by 9 per column and green by 7 per row, so adjacent pixels never match, even where
    // a value wraps at 256. Blue stays 40, whose inverse is 215, so no pixel can equal its own
    // inverse and a missed inversion can't go unseen.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 9 % 256, y * 7 % 256, 40));
    return image;
}

// The XOR flips red, green and blue and leaves the top byte, alpha, alone: blue 40 (0x28) must
// have become 215 (0xD7). Both images need a pixel at (x, y).
bool InvertedAt(const QImage &before, const QImage &after, int x, int y)
{
    return after.pixel(x, y) == (before.pixel(x, y) ^ 0x00FFFFFFu);
}

// Both ends count, because a marker's right column and bottom row belong to it.
bool Between(int value, int low, int high)
{
    return value >= low && value <= high;
}

// On the border of the 6 x 6 square whose top-left pixel is (left, top).
bool OnHandleBorder(int x, int y, int left, int top)
{
    // The two range tests come first because an edge test alone would match a whole column or row.
    // With left = 3 the square covers columns 3 to 8.
    return Between(x, left, left + 5) && Between(y, top, top + 5) &&
           (x == left || x == left + 5 || y == top || y == top + 5);
}

TEST(MarkerDrawing, InvertsTheOutlineOnceAndTheHandleBordersOnly)
{
    // The picture is larger than the marker on each side, so the loop also proves that nothing
    // outside the outline changes.
    const QImage before = Pattern(30, 35);
    QImage after = before;
    const int L = 2, T = 3, R = 25, B = 30;
    client::DrawMarkerInto(after, L, T, R, B);
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            const bool outline = (Between(x, L, R) && (y == T || y == B)) ||
                                 (Between(y, T, B) && (x == L || x == R));
            // Handles sit one pixel inside the outline and share no pixel with it. With L = 2 and
            // T = 3 the top-left one covers columns 3 to 8 and rows 4 to 9; with R = 25 and B = 30
            // the bottom-right one covers columns 19 to 24 and rows 24 to 29.
            const bool handle =
                OnHandleBorder(x, y, L + 1, T + 1) || OnHandleBorder(x, y, L + 1, B - 6) ||
                OnHandleBorder(x, y, R - 6, B - 6) || OnHandleBorder(x, y, R - 6, T + 1);
            if (outline || handle)
                EXPECT_TRUE(InvertedAt(before, after, x, y)) << x << "," << y;
            else
                EXPECT_EQ(after.pixel(x, y), before.pixel(x, y)) << x << "," << y;
        }
    }
    // A corner lies on two edges. If each edge inverted it, the second inversion would undo the
    // first and the corner would show the plain picture.
    for (const QPoint corner : {QPoint(L, T), QPoint(R, T), QPoint(L, B), QPoint(R, B)})
        EXPECT_TRUE(InvertedAt(before, after, corner.x(), corner.y())) << "corner inverted once";
    // Each handle's 4 x 4 inside is left as it was.
    for (const QPoint inside :
         {QPoint(L + 2, T + 2), QPoint(L + 2, B - 5), QPoint(R - 5, B - 5), QPoint(R - 5, T + 2)})
        for (int dy = 0; dy < 4; ++dy)
            for (int dx = 0; dx < 4; ++dx)
                EXPECT_EQ(after.pixel(inside.x() + dx, inside.y() + dy),
                          before.pixel(inside.x() + dx, inside.y() + dy));
}

TEST(MarkerDrawing, DrawingTwiceRestoresEveryPixel)
{
    // QRect built from two points keeps both as inclusive corners, so right() and bottom() give
    // back exactly the numbers written here. In the 5,5 to 8,9 case the marker is smaller than a
    // handle, so handles overlap each other and the outline; the pixels hit twice must still come
    // back.
    const QRect cases[] = {
        QRect(QPoint(2, 2), QPoint(30, 30)),  QRect(QPoint(0, 0), QPoint(39, 39)),
        QRect(QPoint(5, 5), QPoint(5, 5)),    QRect(QPoint(5, 5), QPoint(5, 20)),
        QRect(QPoint(5, 5), QPoint(20, 5)),   QRect(QPoint(5, 5), QPoint(8, 9)),
        QRect(QPoint(38, 2), QPoint(39, 20)), // handles partly off the picture
        QRect(QPoint(20, 20), QPoint(3, 4)),  // edges in the other order
    };
    const QImage before = Pattern(40, 40);
    for (const QRect &r : cases) {
        QImage image = before;
        client::DrawMarkerInto(image, r.left(), r.top(), r.right(), r.bottom());
        // Without this check a function that draws nothing would pass the comparison below.
        EXPECT_NE(image, before) << r.left() << "," << r.top() << " is drawn";
        client::DrawMarkerInto(image, r.left(), r.top(), r.right(), r.bottom());
        EXPECT_EQ(image, before) << r.left() << "," << r.top() << "," << r.right() << ","
                                 << r.bottom();
    }
}

// When left equals right, both side edges fall on one column, and inverting it for each would
// leave no line. The same goes for top and bottom on one row.
TEST(MarkerDrawing, ABandNoWiderThanALineInvertsItOnce)
{
    const QImage before = Pattern(40, 40);
    QImage image = before;
    // The handles would cover columns 6 to 11 and -1 to 4, so column 5 is touched by the outline
    // alone and must be inverted from end to end.
    client::DrawMarkerInto(image, 5, 5, 5, 20);
    for (int y = 5; y <= 20; ++y)
        EXPECT_TRUE(InvertedAt(before, image, 5, y)) << y;
    // Start again from the plain picture, so the first band can't affect the second.
    image = before;
    client::DrawMarkerInto(image, 9, 30, 30, 30);
    for (int x = 9; x <= 30; ++x)
        EXPECT_TRUE(InvertedAt(before, image, x, 30)) << x;
}

TEST(MarkerDrawing, NothingIsDrawnOffThePicture)
{
    const QImage before = Pattern(40, 40);
    // Each case breaks one limit by a single pixel: valid columns and rows are 0 to 39, so 40 is
    // already outside. The marker is then refused whole, not clipped, unlike handles, which may
    // hang over the edge as long as the outline fits.
    const QRect cases[] = {
        QRect(QPoint(-1, 0), QPoint(20, 20)), QRect(QPoint(0, -1), QPoint(20, 20)),
        QRect(QPoint(0, 0), QPoint(40, 20)), QRect(QPoint(0, 0), QPoint(20, 40))};
    for (const QRect &r : cases) {
        QImage image = before;
        client::DrawMarkerInto(image, r.left(), r.top(), r.right(), r.bottom());
        EXPECT_EQ(image, before);
    }
    // A null image has no pixels, so even 0,0 is out of range and the call must return without
    // touching it.
    QImage none;
    client::DrawMarkerInto(none, 0, 0, 0, 0);
    EXPECT_TRUE(none.isNull());
}

TEST(MarkerDrawing, WhereTwoMarkersCrossThePictureShows)
{
    const QImage before = Pattern(40, 40);
    QImage image = before;
    client::DrawMarkerInto(image, 5, 5, 30, 30);
    client::DrawMarkerInto(image, 15, 0, 35, 25);
    // Here the first marker's top edge (y = 5) meets the second's left edge (x = 15). Two
    // inversions cancel, so the original pixel returns. At (30, 25) the first's right edge meets
    // the second's bottom edge.
    EXPECT_EQ(image.pixel(15, 5), before.pixel(15, 5));
    EXPECT_EQ(image.pixel(30, 25), before.pixel(30, 25));
    EXPECT_TRUE(InvertedAt(before, image, 10, 5));
}

QRgb Colour(const QImage &image, int x, int y)
{
    // Alpha is dropped so that results compare directly with 0xRRGGBB literals.
    return image.pixel(x, y) & 0x00FFFFFFu;
}

class Canvas : public ::testing::Test
{
protected:
    // The size is fixed before any picture arrives. The expected buffer sizes and the last valid
    // column, 299, follow from it.
    Canvas() { canvas.setGeometry(0, 0, 300, 400); }
    client::PreviewCanvas canvas;
};

TEST_F(Canvas, ShowsThePictureStretchedToItsSize)
{
    // Stretched to 300 x 400, each pixel fills a quarter of 150 x 200. The samples lie 5 pixels in
    // from the corners, far from the middle where scaling might blend colours.
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(255, 0, 0));
    picture.setPixel(1, 0, qRgb(0, 255, 0));
    picture.setPixel(0, 1, qRgb(0, 0, 255));
    picture.setPixel(1, 1, qRgb(255, 255, 255));
    canvas.SetPicture(picture);
    ASSERT_EQ(canvas.Buffer().size(), QSize(300, 400));
    EXPECT_EQ(Colour(canvas.Buffer(), 5, 5), 0xFF0000u);
    EXPECT_EQ(Colour(canvas.Buffer(), 294, 5), 0x00FF00u);
    EXPECT_EQ(Colour(canvas.Buffer(), 5, 394), 0x0000FFu);
    EXPECT_EQ(Colour(canvas.Buffer(), 294, 394), 0xFFFFFFu);
    EXPECT_EQ(canvas.Width(), 300);
    EXPECT_EQ(canvas.Height(), 400);
}

TEST_F(Canvas, MarkersInvertTheBufferAndARepaintShowsThePictureAlone)
{
    canvas.SetPicture(Pattern(150, 100));
    // This copy keeps the state without markers. Later drawing on the canvas doesn't reach it,
    // since QImage copies its data on write.
    const QImage plain = canvas.Buffer();
    canvas.DrawMarker(10, 10, 60, 80);
    QImage expected = plain;
    client::DrawMarkerInto(expected, 10, 10, 60, 80);
    EXPECT_EQ(canvas.Buffer(), expected);
    // Column 300 is one past the last, 299, so the canvas refuses the whole marker and the earlier
    // one stays as it was.
    canvas.DrawMarker(280, 10, 300, 80); // past the last column
    EXPECT_EQ(canvas.Buffer(), expected);
    canvas.RepaintPicture();
    EXPECT_EQ(canvas.Buffer(), plain);

    // Draw an outline again, so that SetPicture has something to remove.
    canvas.DrawMarker(10, 10, 60, 80);
    canvas.SetPicture(Pattern(150, 100));
    EXPECT_EQ(canvas.Buffer(), plain) << "a new picture comes without outlines";
}

TEST_F(Canvas, TheControlShowsItsBuffer)
{
    canvas.SetPicture(Pattern(300, 400));
    canvas.DrawMarker(10, 10, 60, 80);
    // The formats must agree before comparing images. The sizes must too, so this expects a
    // display scale of 1: grab() returns more pixels on a scaled screen.
    const QImage shown = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, canvas.Buffer());
}

TEST_F(Canvas, MarkersCanBeDrawnBeforeAnyPicture)
{
    EXPECT_FALSE(canvas.HasPicture());
    // Without a picture this must still leave a buffer of the control's size, which is the
    // background the two inversions below start from and return to.
    canvas.RepaintPicture();
    const QImage empty = canvas.Buffer();
    ASSERT_EQ(empty.size(), QSize(300, 400));
    canvas.DrawMarker(10, 10, 60, 80);
    EXPECT_NE(canvas.Buffer(), empty);
    canvas.DrawMarker(10, 10, 60, 80);
    EXPECT_EQ(canvas.Buffer(), empty);
}

TEST_F(Canvas, ARefitStretchesThePictureToTheNewSize)
{
    canvas.SetPicture(Pattern(150, 100));
    canvas.setGeometry(0, 0, 283, 400);
    // The right edge, 290, would fit the old width of 300 but not the new last column, 282. The
    // marker is refused only if the new size is already in force.
    canvas.DrawMarker(250, 10, 290, 80); // reaches past the new width
    ASSERT_EQ(canvas.Buffer().size(), QSize(283, 400));
    // A canvas that had the final size from the start gives the reference: refitting must stretch
    // the original picture, not the buffer already stretched to 300.
    client::PreviewCanvas fresh;
    fresh.setGeometry(0, 0, 283, 400);
    fresh.SetPicture(Pattern(150, 100));
    EXPECT_EQ(canvas.Buffer(), fresh.Buffer());
}

TEST_F(Canvas, KeepsThePicturesKind)
{
    canvas.SetPicture(Pattern(4, 4));
    EXPECT_TRUE(canvas.HasPicture());
    EXPECT_FALSE(canvas.IsJpeg());
    // The encoded bytes passed along make the picture count as JPEG; the call without them above
    // does not. The space after \xD8 also ends the hex escape, which would otherwise swallow the
    // following "e".
    canvas.SetPicture(Pattern(4, 4), QByteArray("\xFF\xD8 encoded"));
    EXPECT_TRUE(canvas.IsJpeg());
    EXPECT_EQ(canvas.JpegData(), QByteArray("\xFF\xD8 encoded"));
    // Picture() keeps the original 4 x 4 size, not the stretched one.
    EXPECT_EQ(canvas.Picture().size(), QSize(4, 4));
    // Clearing must drop the encoded bytes together with the picture, or IsJpeg() would describe a
    // picture that is gone.
    canvas.ClearPicture();
    EXPECT_FALSE(canvas.HasPicture());
    EXPECT_FALSE(canvas.IsJpeg());
    EXPECT_TRUE(canvas.JpegData().isEmpty());
}

} // namespace
