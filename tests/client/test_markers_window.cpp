// The main window's marker handlers, driven by mouse events on the preview.
#include "client/canvas.h"
#include "tests/client/clientfixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTest>
#include <QToolButton>

using namespace client;

using namespace clienttest;

namespace {

QRect Rect(int left, int top, int right, int bottom)
{
    // Takes inclusive corners, where QRect's four-number constructor would take width and height.
    // Rect(100, 100, 150, 160) is therefore 51 wide and 61 high.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

class PreviewMarkers : public ClientFixture
{
protected:
    PreviewMarkers() : f(Start())
    {
        // A varied picture makes inverted lines show up in buffer comparisons.
        QImage picture(600, 800, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
        f.Image1->SetPicture(picture);
        // Taken after the picture is set and before any marker exists, so it is the baseline for
        // each later comparison.
        plain = f.Image1->Buffer();
    }

    // Draws a band with the left button, from one point to another.
    void Band(QPoint from, QPoint to)
    {
        // The start point must miss existing markers: a press on one picks it up for moving or
        // resizing and adds no new band.
        QTest::mousePress(f.Image1, Qt::LeftButton, {}, from);
        QTest::mouseMove(f.Image1, to);
        QTest::mouseRelease(f.Image1, Qt::LeftButton, {}, to);
    }
    QImage With(const std::vector<QRect> &markers) const
    {
        // Builds the expected buffer on a copy of the plain one, with the same drawing function
        // the canvas tests check pixel by pixel. Since drawing inverts, listing a marker twice
        // would cancel it.
        QImage expected = plain;
        for (const QRect &m : markers)
            client::DrawMarkerInto(expected, m.left(), m.top(), m.right(), m.bottom());
        return expected;
    }
    // A move with the left button held that no press on the preview started.
    void ForeignDrag(QPoint to)
    {
        // For a move, Qt reports NoButton as the button that caused the event and the held ones
        // separately. Sending it directly skips the press that would have started a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(f.Image1->mapToGlobal(to)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.Image1, &move);
    }

    TScanF &f;
    QImage plain;
};

TEST_F(PreviewMarkers, ABandDrawnWithTheMouseBecomesAMarker)
{
    Band({100, 100}, {150, 160});
    // An assertion that stops the test, because the next line reads the first entry.
    ASSERT_EQ(MarkerCount, 1);
    EXPECT_EQ(Markers[0], Rect(100, 100, 150, 160));
    EXPECT_EQ(f.Image1->Buffer(), With({Rect(100, 100, 150, 160)}));

    // The band is 60 high but only 14 across, so one short side is enough to reject it. The buffer
    // check shows that the outline drawn while dragging is removed as well.
    Band({200, 200}, {214, 260});
    EXPECT_EQ(MarkerCount, 1) << "14 wide adds nothing";
    EXPECT_EQ(f.Image1->Buffer(), With({Rect(100, 100, 150, 160)}));
}

TEST_F(PreviewMarkers, DraggingOutsideThePreviewClampsTheMarker)
{
    Band({100, 100}, {150, 160});
    // Grabs the marker's inside. Moving to x = -80 is a travel of -200, which would put the left
    // edge at -100; it stops at 0 and the size is kept, giving 0 to 50.
    QTest::mousePress(f.Image1, Qt::LeftButton, {}, {120, 120});
    QTest::mouseMove(f.Image1, {-80, 120});
    EXPECT_EQ(Markers[0], Rect(0, 100, 50, 160));
    // Ten pixels back moves the marker ten at once, to 10 to 60. Travel is thus counted from the
    // previous mouse position; counted from the press it would be -190 and the marker would still
    // sit at 0.
    QTest::mouseMove(f.Image1, {-70, 120});
    EXPECT_EQ(Markers[0], Rect(10, 100, 60, 160)) << "the travel beyond the edge is lost";
    QTest::mouseRelease(f.Image1, Qt::LeftButton, {}, {-70, 120});

    QTest::mousePress(f.Image1, Qt::LeftButton, {}, {55, 155}); // bottom-right handle
    // Resizing clamps the dragged corner to the last pixel, 299 and 399, while the opposite corner
    // stays at 10, 100.
    QTest::mouseMove(f.Image1, {900, 900});
    QTest::mouseRelease(f.Image1, Qt::LeftButton, {}, {900, 900});
    EXPECT_EQ(Markers[0], Rect(10, 100, 299, 399));
    EXPECT_EQ(f.Image1->Buffer(), With({Rect(10, 100, 299, 399)}));
}

TEST_F(PreviewMarkers, AnyButtonStartsWhatItsPointHits)
{
    Band({100, 100}, {150, 160});
    QTest::mousePress(f.Image1, Qt::RightButton, {}, {120, 120});
    EXPECT_EQ(DragAction, client::hit::Inside);
    // The hit marker is Markers[0], so DragIndex counts from 1.
    EXPECT_EQ(DragIndex, 1);
    QTest::mouseRelease(f.Image1, Qt::RightButton, {}, {120, 120});
    // This press hits no marker, yet its point is still recorded. Releasing on the same spot must
    // not add a marker.
    QTest::mousePress(f.Image1, Qt::MiddleButton, {}, {20, 20});
    EXPECT_EQ(DragAction, client::hit::None);
    EXPECT_EQ(QPoint(DownX, DownY), QPoint(20, 20));
    QTest::mouseRelease(f.Image1, Qt::MiddleButton, {}, {20, 20});
    EXPECT_EQ(MarkerCount, 1);
}

TEST_F(PreviewMarkers, TheCursorFollowsTheHitCode)
{
    Band({100, 100}, {200, 200});
    // The drawn top-left handle covers 101 to 106 both ways, yet (106, 101), its top-right corner,
    // counts as inside: the area that resizes is smaller than the drawn square. The outline
    // itself, at (100, 150), hits nothing and keeps the arrow.
    const struct
    {
        QPoint at;
        Qt::CursorShape cursor;
    } cases[] = {
        {{150, 150}, Qt::SizeAllCursor},   {{106, 101}, Qt::SizeAllCursor},
        {{105, 105}, Qt::SizeFDiagCursor}, {{195, 195}, Qt::SizeFDiagCursor},
        {{195, 105}, Qt::SizeBDiagCursor}, {{105, 195}, Qt::SizeBDiagCursor},
        {{100, 150}, Qt::ArrowCursor},
    };
    for (const auto &c : cases) {
        QTest::mouseMove(f.Image1, c.at);
        EXPECT_EQ(f.Image1->cursor().shape(), c.cursor) << c.at.x() << "," << c.at.y();
    }
}

TEST_F(PreviewMarkers, ALeftDragFromOutsideTheWindowEditsNothing)
{
    Band({100, 100}, {150, 160});
    // The first move lands inside the marker and the second goes far away. If a held button alone
    // were enough to drag, the marker would travel by 130, 180.
    ForeignDrag({120, 120});
    ForeignDrag({250, 300});
    EXPECT_EQ(MarkerCount, 1);
    EXPECT_EQ(Markers[0], Rect(100, 100, 150, 160));
    EXPECT_EQ(f.Image1->Buffer(), With({Rect(100, 100, 150, 160)}));
    // The previous move ended outside the marker, so the cursor has to change again here.
    ForeignDrag({120, 120});
    EXPECT_EQ(f.Image1->cursor().shape(), Qt::SizeAllCursor) << "the cursor follows the point";
}

TEST_F(PreviewMarkers, TheClearButtonRemovesEveryMarker)
{
    Band({100, 100}, {150, 160});
    Band({20, 20}, {80, 90});
    // The table and the buffer are separate state: emptying the first doesn't remove the outlines
    // from the second, so both are checked.
    f.ToolButton4->click();
    EXPECT_EQ(MarkerCount, 0);
    EXPECT_EQ(f.Image1->Buffer(), plain);
}

TEST_F(PreviewMarkers, TheTimerRedrawsOnceAfterANewPicture)
{
    Band({100, 100}, {150, 160});
    // Setting the same picture again wipes the outlines but leaves the table alone, which is the
    // state the timer has to repair.
    f.Image1->SetPicture(f.Image1->Picture());
    EXPECT_EQ(f.Image1->Buffer(), plain) << "a new picture shows no outlines";
    EXPECT_EQ(MarkerCount, 1);
    f.Timer1->start();
    // The handler stops its own timer. The wait runs the event loop until then, so the redraw has
    // happened before the buffer is compared.
    ASSERT_TRUE(Eventually([this] { return !f.Timer1->isActive(); })) << "disabled by its handler";
    EXPECT_EQ(f.Image1->Buffer(), With({Rect(100, 100, 150, 160)}));
}

TEST_F(PreviewMarkers, EachStripsPaintRedrawsTheMarkers)
{
    // repaint() does nothing on a widget that isn't visible, so the window has to be up first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    Band({100, 100}, {150, 160});
    for (QWidget *strip : {f.PaintBox1, f.PaintBox2, f.PaintBox3, f.PaintBox4}) {
        // Wipe the outlines before each strip; otherwise those left by the previous one would
        // satisfy the check. repaint() then paints at once, without waiting for the event loop.
        f.Image1->SetPicture(f.Image1->Picture());
        ASSERT_EQ(f.Image1->Buffer(), plain);
        strip->repaint();
        EXPECT_EQ(f.Image1->Buffer(), With({Rect(100, 100, 150, 160)}))
            << qPrintable(strip->objectName());
    }
}

TEST_F(PreviewMarkers, APreviewThatEmptiedTheTableLeavesTheOutlinesUntilARepaint)
{
    Band({100, 100}, {150, 160});
    // Changing the count by hand draws nothing, so the old inversion stays in the buffer.
    MarkerCount = 0;
    EXPECT_EQ(f.Image1->Buffer(), With({Rect(100, 100, 150, 160)}));
    // Sent straight to the strip, so this works without an exposed window. Its handler has to
    // bring back the plain picture even when there is no marker left to draw.
    QPaintEvent paint(f.PaintBox1->rect());
    QApplication::sendEvent(f.PaintBox1, &paint);
    EXPECT_EQ(f.Image1->Buffer(), plain);
}

} // namespace
