// The marker rules and the mouse editing, on a table and a screen of the test's own.
#include "client/canvas.h"
#include "client/markers.h"

#include <QImage>
#include <climits>
#include <gtest/gtest.h>
#include <vector>

namespace {

using client::hit::BottomLeft;
using client::hit::BottomRight;
using client::hit::Inside;
using client::hit::None;
using client::hit::TopLeft;
using client::hit::TopRight;

// Builds from two corners because QRect's four-number constructor takes a width and height. Both
// corners belong to the rectangle, so Rect(0, 0, 299, 399) covers a picture of 300 by 400.
QRect Rect(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The unit's variables, owned by the test.
struct Unit
{
    client::MarkerTable Markers{};
    int MarkerCount = 0;
    // Counts from 1, so marker n is Markers[n - 1] and 0 stands for no marker. DragIndex counts
    // the same way.
    int HitIndex = 0;
    int DragIndex = 0;
    std::uint8_t DragAction = 0;
    // The press point. It stays put while a band is drawn, but a move advances it to the latest
    // mouse position.
    int DownX = 0;
    int DownY = 0;
    // The corner of the band drawn last, after clamping. It is needed to erase that band and to
    // turn it into a marker.
    int LastX = 0;
    int LastY = 0;
    // True from a press until the first band is drawn, which tells the editor that there is
    // nothing to erase yet.
    bool NoBandYet = false;

    client::MarkerState State()
    {
        // Filled by position, so the order must match MarkerState's members. The state refers to
        // this object's variables rather than copying them; the tests see the editor's changes
        // here, and the Unit must outlive the state.
        return {Markers, MarkerCount, HitIndex, DragIndex, DragAction,
                DownX,   DownY,       LastX,    LastY,     NoBandYet};
    }
    // Does not check the count, so a caller must stay within client::MarkerTableSize entries.
    void Add(const QRect &marker) { Markers[static_cast<std::size_t>(MarkerCount++)] = marker; }
};

// A screen over a patterned picture that records what is drawn on it.
class Screen : public client::MarkerSurface
{
public:
    Screen(int width, int height) : picture(width, height, QImage::Format_RGB32)
    {
        // Neighbouring pixels differ, so an outline that is erased wrongly or shifted by one pixel
        // shows up when whole images are compared.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, (x + y) % 256));
        shown = picture;
    }
    int Width() const override { return picture.width(); }
    int Height() const override { return picture.height(); }
    void DrawMarker(int left, int top, int right, int bottom) override
    {
        // Erasing is recorded too, since an outline is erased by drawing it a second time at the
        // same place.
        draws.push_back(Rect(left, top, right, bottom));
        client::DrawMarkerInto(shown, left, top, right, bottom);
    }
    void RepaintPicture() override
    {
        ++repaints;
        // Drops every outline at once; whoever calls this has to draw the markers again.
        shown = picture;
    }
    void SetMarkerCursor(Qt::CursorShape shape) override { cursor = shape; }

    // The picture with each of these drawn once.
    QImage With(const std::vector<QRect> &markers) const
    {
        QImage expected = picture;
        for (const QRect &m : markers)
            client::DrawMarkerInto(expected, m.left(), m.top(), m.right(), m.bottom());
        return expected;
    }

    QImage picture;
    QImage shown;
    std::vector<QRect> draws;
    int repaints = 0;
    // A shape the hit test does not ask for, so a test can tell that the cursor was never set.
    Qt::CursorShape cursor = Qt::BlankCursor;
};

TEST(MarkerRules, InBoundsWhenEachEdgeLiesOnThePicture)
{
    // On a picture of 300 by 400 the last column is 299 and the last row 399. Each edge is tested
    // on its own against both ends, so a Left of 300 fails even with a valid Right. An empty
    // picture holds no marker, not even 0,0,0,0.
    const struct
    {
        int width, height, left, top, right, bottom;
        bool in;
    } cases[] = {
        {300, 400, 0, 0, 299, 399, true},
        {300, 400, -1, 0, 299, 399, false},
        {300, 400, 0, -1, 299, 399, false},
        {300, 400, 0, 0, 300, 399, false},
        {300, 400, 0, 0, 299, 400, false},
        {300, 400, 300, 0, 299, 399, false},
        {300, 400, 0, 0, -1, 399, false},
        {300, 400, 299, 399, 0, 0, true}, // order not tested
        {300, 400, 10, 10, 10, 10, true},
        {0, 0, 0, 0, 0, 0, false},
        {300, 400, INT_MIN, 0, INT_MAX, 0, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(client::MarkerInBounds(c.width, c.height, c.left, c.top, c.right, c.bottom), c.in)
            << c.left << "," << c.top << "," << c.right << "," << c.bottom << " on " << c.width
            << "x" << c.height;
}

TEST(MarkerRules, ClampsAResizedMarkerOnlyPastTheFarEdgesAndBelowZero)
{
    // Left and Top are only raised to 0, Right and Bottom only lowered to 99 and 49. So
    // -5,-7,120,60 becomes 0,0,99,49, while a Left of 150 or a Right of -3 passes through
    // unchanged.
    const struct
    {
        QRect in, out;
    } cases[] = {
        {Rect(10, 10, 50, 40), Rect(10, 10, 50, 40)},
        {Rect(-5, -7, 120, 60), Rect(0, 0, 99, 49)},
        {Rect(150, 10, -3, 40), Rect(150, 10, -3, 40)}, // a Left past the end, a Right below 0
        {Rect(10, 70, 50, -9), Rect(10, 70, 50, -9)},
        {Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX), Rect(0, 0, 99, 49)},
    };
    for (const auto &c : cases) {
        int l = c.in.left(), t = c.in.top(), r = c.in.right(), b = c.in.bottom();
        client::ClampResizedMarker(100, 50, l, t, r, b);
        EXPECT_EQ(Rect(l, t, r, b), c.out) << "from " << c.in.left() << "," << c.in.top();
    }
}

TEST(MarkerRules, ShiftsAMovedMarkerBackOntoThePictureKeepingItsSize)
{
    // A move shifts both edges by the same amount: -5 to 20 becomes 0 to 25. The near side comes
    // first and the far side last, which decides the case that cannot fit: -10 to 110 goes to 0 to
    // 120, then back by 21 to -21 to 99. The last row shows that extreme values are held at
    // INT_MIN instead of wrapping round.
    const struct
    {
        QRect in, out;
    } cases[] = {
        {Rect(10, 10, 30, 30), Rect(10, 10, 30, 30)},
        {Rect(-5, 10, 20, 30), Rect(0, 10, 25, 30)},
        {Rect(-30, 10, -5, 30), Rect(0, 10, 25, 30)},
        {Rect(5, 10, -3, 30), Rect(8, 10, 0, 30)}, // edges in the other order
        {Rect(10, -4, 30, 20), Rect(10, 0, 30, 24)},
        {Rect(10, 5, 30, -2), Rect(10, 7, 30, 0)},
        {Rect(120, 10, 140, 30), Rect(79, 10, 99, 30)},
        {Rect(90, 10, 110, 30), Rect(79, 10, 99, 30)},
        {Rect(10, 60, 30, 70), Rect(10, 39, 30, 49)},
        {Rect(10, 40, 30, 55), Rect(10, 34, 30, 49)},
        {Rect(-40, -40, -20, -20), Rect(0, 0, 20, 20)},
        {Rect(200, 200, 220, 220), Rect(79, 29, 99, 49)},
        // Wider than the picture: the right edge ends on the last column, the left before 0.
        {Rect(-10, 10, 110, 30), Rect(-21, 10, 99, 30)},
        {Rect(10, -10, 30, 60), Rect(10, -21, 30, 49)},
        {Rect(INT_MIN, 0, INT_MAX, 10), Rect(INT_MIN, 0, 99, 10)},
    };
    for (const auto &c : cases) {
        int l = c.in.left(), t = c.in.top(), r = c.in.right(), b = c.in.bottom();
        client::ClampMovedMarker(100, 50, l, t, r, b);
        EXPECT_EQ(Rect(l, t, r, b), c.out) << "from " << c.in.left() << "," << c.in.top() << ","
                                           << c.in.right() << "," << c.in.bottom();
    }
}

TEST(MarkerHitTest, StrictZonesOfOneMarker)
{
    // L 10, T 20, R 50, B 60.
    const struct
    {
        int x, y;
        std::uint8_t code;
    } cases[] = {
        {30, 40, Inside}, {10, 40, None},    {50, 40, None},        {30, 20, None},
        {30, 60, None},   {10, 20, None},    {50, 60, None},        {5, 5, None},
        {51, 40, None},   {11, 21, TopLeft}, {15, 25, TopLeft},     {16, 21, Inside},
        {11, 26, Inside}, {16, 25, Inside},  {45, 55, BottomRight}, {49, 59, BottomRight},
        {44, 55, Inside}, {45, 54, Inside},  {45, 25, TopRight},    {49, 21, TopRight},
        {44, 21, Inside}, {45, 26, Inside},  {15, 55, BottomLeft},  {11, 59, BottomLeft},
        {16, 55, Inside}, {15, 54, Inside},
    };
    for (const auto &c : cases) {
        Unit unit;
        unit.Add(Rect(10, 20, 50, 60));
        // A value no hit could give here, which shows that a miss leaves HitIndex alone and does
        // not reset it to 0.
        unit.HitIndex = 77;
        EXPECT_EQ(client::MarkerHitTest(unit.State(), c.x, c.y), c.code) << c.x << "," << c.y;
        EXPECT_EQ(unit.HitIndex, c.code == None ? 77 : 1) << c.x << "," << c.y;
    }
}

TEST(MarkerHitTest, TheHighestNumberedMarkerHitWins)
{
    Unit unit;
    unit.Add(Rect(0, 0, 100, 100));
    unit.Add(Rect(50, 50, 150, 150));
    unit.Add(Rect(200, 200, 250, 250));
    // Covers the whole picture but lies past MarkerCount, so a search that ran over the count
    // would hit it at 280,380.
    unit.Markers[3] = Rect(0, 0, 299, 399); // not in use
    // The markers are tried from the highest number down and the first hit ends the search. The
    // order counts before the kind of hit, so at 95,95 the inside of marker 2 wins over the handle
    // of marker 1.
    const struct
    {
        int x, y;
        std::uint8_t code;
        int index;
    } cases[] = {
        {75, 75, Inside, 2},   {55, 55, TopLeft, 2}, // inside 1, handle of 2
        {95, 95, Inside, 2},                         // a handle of 1 loses to the inside of 2
        {30, 30, Inside, 1},   {50, 75, Inside, 1},  // on the outline of 2
        {225, 225, Inside, 3}, {280, 380, None, 0},
    };
    for (const auto &c : cases) {
        unit.HitIndex = 0;
        EXPECT_EQ(client::MarkerHitTest(unit.State(), c.x, c.y), c.code) << c.x << "," << c.y;
        EXPECT_EQ(unit.HitIndex, c.index) << c.x << "," << c.y;
    }
}

TEST(MarkerHitTest, ACountOutsideTheTableReadsOnlyItsEntries)
{
    Unit unit;
    unit.Markers.fill(Rect(0, 0, 100, 100));
    // A negative count means no markers, and one past the end is cut to the table's 100 entries.
    // As all entries are equal, the index 100 also shows that the search begins at the last one.
    unit.MarkerCount = -3;
    EXPECT_EQ(client::MarkerHitTest(unit.State(), 50, 50), None);
    unit.MarkerCount = 500;
    EXPECT_EQ(client::MarkerHitTest(unit.State(), 50, 50), Inside);
    EXPECT_EQ(unit.HitIndex, 100);
}

TEST(MarkerHitTest, CursorByHitCode)
{
    // Opposite corners share a diagonal, so four handles need two shapes. A code outside the known
    // ones falls back to the arrow.
    const struct
    {
        std::uint8_t code;
        Qt::CursorShape cursor;
    } cases[] = {
        {Inside, Qt::SizeAllCursor},
        {TopLeft, Qt::SizeFDiagCursor},
        {TopRight, Qt::SizeBDiagCursor},
        {BottomRight, Qt::SizeFDiagCursor},
        {BottomLeft, Qt::SizeBDiagCursor},
        {None, Qt::ArrowCursor},
        {200, Qt::ArrowCursor},
    };
    for (const auto &c : cases)
        EXPECT_EQ(client::CursorForHit(c.code), c.cursor) << int(c.code);
}

// Ties one editor to a Unit and a Screen and gives the mouse events short names. Drag is a move
// with the left button held and Hover one without it; the tests then compare the variables and the
// whole screen.
class MarkerEditing : public ::testing::Test
{
protected:
    void Press(int x, int y) { editor.MouseDown(x, y); }
    void Drag(int x, int y) { editor.MouseMove(true, x, y); }
    void Hover(int x, int y) { editor.MouseMove(false, x, y); }
    void Release() { editor.MouseUp(); }
    // A marker added and shown as the window would have it.
    void Existing(const QRect &marker)
    {
        unit.Add(marker);
        screen.DrawMarker(marker.left(), marker.top(), marker.right(), marker.bottom());
        // The outline stays on the screen, but its record goes, so draws holds just what the
        // editor does afterwards.
        screen.draws.clear();
    }
    std::vector<QRect> InUse() const
    {
        return {unit.Markers.begin(), unit.Markers.begin() + unit.MarkerCount};
    }

    Unit unit;
    Screen screen{300, 400};
    // Declared last because it works on unit and screen and needs both to exist already.
    client::MarkerEditor editor{unit.State(), screen};
};

TEST_F(MarkerEditing, APressAndReleaseWithoutMovingChangesNothing)
{
    Press(100, 100);
    Release();
    EXPECT_EQ(unit.MarkerCount, 0);
    EXPECT_TRUE(screen.draws.empty());

    // A real band first, so that the next press and release happens with old band corners still
    // stored. They must not become a second marker.
    Press(10, 10);
    Drag(40, 50);
    Release();
    ASSERT_EQ(unit.MarkerCount, 1);
    screen.draws.clear();
    Press(200, 200);
    Release();
    EXPECT_EQ(unit.MarkerCount, 1);
    EXPECT_TRUE(screen.draws.empty());
    EXPECT_EQ(screen.shown, screen.With({Rect(10, 10, 40, 50)}));
}

TEST_F(MarkerEditing, APressRecordsThePointAndWhatItHit)
{
    Existing(Rect(10, 20, 50, 60));
    Existing(Rect(100, 100, 200, 200));
    // The last press hits an outline and gives None. DragIndex still reads 2 from the press before
    // it, so it means something only while DragAction is not None.
    const struct
    {
        int x, y;
        std::uint8_t action;
        int index;
    } cases[] = {
        {150, 150, Inside, 2},    {12, 22, TopLeft, 1},      {195, 105, TopRight, 2},
        {45, 55, BottomRight, 1}, {105, 195, BottomLeft, 2}, {10, 40, None, 2}, // outline: a band
    };
    for (const auto &c : cases) {
        // Lowered by hand so that the check below proves that the press raises it.
        unit.NoBandYet = false;
        Press(c.x, c.y);
        EXPECT_EQ(unit.DragAction, c.action) << c.x << "," << c.y;
        EXPECT_EQ(unit.DragIndex, c.index) << c.x << "," << c.y;
        EXPECT_TRUE(unit.NoBandYet);
        EXPECT_EQ(QPoint(unit.DownX, unit.DownY), QPoint(c.x, c.y));
        Release();
    }
    EXPECT_TRUE(screen.draws.empty()) << "a press draws nothing";
    EXPECT_EQ(screen.cursor, Qt::BlankCursor) << "nor sets the cursor";
}

TEST_F(MarkerEditing, ABandBecomesAMarkerFrom15By15)
{
    // The size is the difference of the corners, and both directions need at least 15. From
    // 100,100 a band to 115,115 counts, while one to 114,120 does not, however tall it is.
    const struct
    {
        int dx, dy;
        bool added;
    } cases[] = {{14, 20, false}, {20, 14, false}, {0, 0, false},
                 {15, 15, true},  {15, 40, true},  {60, 15, true}};
    for (const auto &c : cases) {
        Unit fresh;
        // Assigned in place, because the editor keeps referring to this very object. That resets
        // the variables without building a new editor.
        unit = fresh;
        screen.shown = screen.picture;
        Press(100, 100);
        Drag(100 + c.dx, 100 + c.dy);
        Release();
        const QRect band = Rect(100, 100, 100 + c.dx, 100 + c.dy);
        EXPECT_EQ(unit.MarkerCount, c.added ? 1 : 0) << c.dx << "x" << c.dy;
        if (c.added) {
            EXPECT_EQ(unit.Markers[0], band);
            EXPECT_EQ(screen.shown, screen.With({band})) << "the band stays as the marker";
        } else {
            EXPECT_EQ(screen.shown, screen.picture) << "the band is erased";
        }
    }
}

TEST_F(MarkerEditing, TheBandGrowsOnlyRightOfAndBelowThePressPoint)
{
    Press(100, 100);
    // Left of the press point, then above it: either one is enough for the move to be ignored, and
    // no band begins.
    Drag(90, 150);
    Drag(150, 90);
    EXPECT_TRUE(screen.draws.empty());
    EXPECT_TRUE(unit.NoBandYet);

    Drag(130, 130);
    Drag(140, 150);
    EXPECT_FALSE(unit.NoBandYet);
    // Three draws for two steps. The first step has nothing to erase; the second draws 130,130
    // again to remove it and then draws 140,150.
    const std::vector<QRect> drawn = {Rect(100, 100, 130, 130), Rect(100, 100, 130, 130),
                                      Rect(100, 100, 140, 150)};
    EXPECT_EQ(screen.draws, drawn) << "each step erases the band before and draws the next";
    Drag(80, 200);
    Drag(200, 60);
    EXPECT_EQ(screen.draws.size(), 3u) << "the band drawn last stays";
    EXPECT_EQ(screen.shown, screen.With({Rect(100, 100, 140, 150)}));

    // The pointer was last at 200,60, where no band was drawn, so the marker takes the stored
    // corner of 140,150.
    Release();
    ASSERT_EQ(unit.MarkerCount, 1);
    EXPECT_EQ(unit.Markers[0], Rect(100, 100, 140, 150)) << "the band, not the release point";
}

TEST_F(MarkerEditing, TheBandsCornerIsHeldOnTheLastColumnAndRow)
{
    Press(270, 380);
    // On a picture of 300 by 400 the corner 350,500 is held at 299,399. The next move holds just
    // the row, since column 290 is on the picture.
    Drag(350, 500);
    EXPECT_EQ(QPoint(unit.LastX, unit.LastY), QPoint(299, 399));
    Drag(290, 1000);
    EXPECT_EQ(QPoint(unit.LastX, unit.LastY), QPoint(290, 399));
    EXPECT_EQ(QPoint(unit.DownX, unit.DownY), QPoint(270, 380));
    // Above and left of the press point, so the stored corner stays at 290,399. The band is then
    // 20 by 19 and large enough to be kept.
    Drag(-50, -50);
    Release();
    ASSERT_EQ(unit.MarkerCount, 1);
    EXPECT_EQ(unit.Markers[0], Rect(270, 380, 290, 399));
    EXPECT_EQ(screen.shown, screen.With({Rect(270, 380, 290, 399)}));
}

TEST_F(MarkerEditing, APressOnAnOutlineStartsABand)
{
    Existing(Rect(10, 20, 50, 60));
    // The x of 10 is exactly the marker's left edge, where the strict hit test finds nothing. The
    // new marker may overlap the old one.
    Press(10, 40);
    Drag(40, 80);
    Release();
    ASSERT_EQ(unit.MarkerCount, 2);
    EXPECT_EQ(unit.Markers[0], Rect(10, 20, 50, 60));
    EXPECT_EQ(unit.Markers[1], Rect(10, 40, 40, 80));
}

TEST_F(MarkerEditing, AResizeTakesThePointAndStops15PixelsFromTheOppositeCorner)
{
    // The dragged corner goes to the pointer itself, so the few pixels between press point and
    // corner are not kept. It is held 15 pixels from the fixed corner: dragging the right edge to
    // 50 with Left at 100 gives 115. Clipping to the picture then turns 400,500 into 299,399.
    const struct
    {
        int pressX, pressY, x, y;
        QRect result;
    } cases[] = {
        {195, 195, 250, 260, Rect(100, 100, 250, 260)},
        {195, 195, 50, 150, Rect(100, 100, 115, 150)}, // past the left edge: exactly 15 wide
        {195, 195, 50, 50, Rect(100, 100, 115, 115)},
        {195, 195, 400, 500, Rect(100, 100, 299, 399)},
        {105, 105, -20, 50, Rect(0, 50, 200, 200)}, // past the picture's left edge
        {105, 105, 300, 300, Rect(185, 185, 200, 200)},
        {195, 105, 400, -10, Rect(100, 0, 299, 200)},
        {195, 105, 120, 150, Rect(100, 150, 120, 200)},
        {195, 105, 0, 400, Rect(100, 185, 115, 200)},
        {105, 195, 150, 500, Rect(150, 100, 200, 399)},
        {105, 195, 400, 0, Rect(185, 100, 200, 115)},
    };
    for (const auto &c : cases) {
        Unit fresh;
        unit = fresh;
        screen.shown = screen.picture;
        Existing(Rect(100, 100, 200, 200));
        Press(c.pressX, c.pressY);
        Drag(c.x, c.y);
        Release();
        EXPECT_EQ(unit.Markers[0], c.result)
            << "press " << c.pressX << "," << c.pressY << " to " << c.x << "," << c.y;
        // Resizing has to draw the outline once at the old place and once at the new one; a missed
        // erase would leave both on the screen.
        EXPECT_EQ(screen.shown, screen.With({c.result})) << "the old outline is erased";
        EXPECT_EQ(unit.MarkerCount, 1);
    }
}

TEST_F(MarkerEditing, AResizeDraggedBackGrowsAgain)
{
    Existing(Rect(100, 100, 200, 200));
    Press(195, 195);
    Drag(50, 150);
    EXPECT_EQ(unit.Markers[0], Rect(100, 100, 115, 150));
    // The limit of 15 held the corner at 115, but the next event is worked out from the pointer
    // again, so the corner follows to 180 with no travel lost.
    Drag(180, 160);
    EXPECT_EQ(unit.Markers[0], Rect(100, 100, 180, 160));
}

TEST_F(MarkerEditing, AResizeLeftTooSmallByTheClippingIsIgnored)
{
    // Image1 was refitted smaller: the marker reaches past the picture.
    Existing(Rect(270, 100, 320, 200));
    Press(272, 102);
    // Left 295 is far enough from Right 320, but clipping brings Right to 299 and leaves a width
    // of 4. The step is dropped whole, so the table still holds the unclipped marker.
    Drag(295, 150);
    EXPECT_EQ(unit.Markers[0], Rect(270, 100, 320, 200));
    EXPECT_TRUE(screen.draws.empty());
    // From 250 the clipped width is 49, which is enough, and the new edges are stored.
    Drag(250, 150);
    EXPECT_EQ(unit.Markers[0], Rect(250, 150, 299, 200)) << "clipped and drawn";
    EXPECT_EQ(screen.shown, screen.With({Rect(250, 150, 299, 200)}));
}

TEST_F(MarkerEditing, AMoveFollowsTheTravelSinceThePreviousEvent)
{
    Existing(Rect(100, 100, 150, 150));
    Press(120, 120);
    // The pointer went from 120,120 by 10 and 20, so all four edges shift by that. The press point
    // then moves along, otherwise the next event would add the same travel again.
    Drag(130, 140);
    EXPECT_EQ(unit.Markers[0], Rect(110, 120, 160, 170));
    EXPECT_EQ(QPoint(unit.DownX, unit.DownY), QPoint(130, 140));
    Drag(125, 135);
    EXPECT_EQ(unit.Markers[0], Rect(105, 115, 155, 165));
    EXPECT_EQ(screen.shown, screen.With({Rect(105, 115, 155, 165)}));
    Release();
    EXPECT_EQ(unit.MarkerCount, 1);
}

TEST_F(MarkerEditing, AMoveHeldAtAnEdgeLosesTheTravelBeyondIt)
{
    Existing(Rect(100, 100, 150, 150));
    Press(120, 120);
    // The travel of -120 would put Left at -20, and the marker is shifted back to 0. The press
    // point still becomes 0, so the step to 5 moves the marker by 5 instead of first making up the
    // missing 20.
    Drag(0, 120);
    EXPECT_EQ(unit.Markers[0], Rect(0, 100, 50, 150)) << "held at 0, width unchanged";
    Drag(5, 120);
    EXPECT_EQ(unit.Markers[0], Rect(5, 100, 55, 150)) << "turning back moves it at once";
    // Held at both far edges: 299 - 50 = 249 and 399 - 50 = 349. The size is still 50 by 50.
    Drag(2000, 2000);
    EXPECT_EQ(unit.Markers[0], Rect(249, 349, 299, 399));
    Drag(1990, -3000);
    EXPECT_EQ(unit.Markers[0], Rect(239, 0, 289, 50));
    EXPECT_EQ(screen.shown, screen.With({Rect(239, 0, 289, 50)}));
}

TEST_F(MarkerEditing, APressOnOverlappingMarkersMovesTheOneAddedLater)
{
    Existing(Rect(100, 100, 200, 200));
    Existing(Rect(150, 150, 250, 250));
    // The point 175,175 lies inside both markers, and the hit test returns the one with the higher
    // number. Marker 1 stays as it is, and the screen check shows that its outline survives the
    // other's redrawing.
    Press(175, 175);
    Drag(185, 175);
    EXPECT_EQ(unit.Markers[0], Rect(100, 100, 200, 200));
    EXPECT_EQ(unit.Markers[1], Rect(160, 150, 260, 250));
    EXPECT_EQ(screen.shown, screen.With({Rect(100, 100, 200, 200), Rect(160, 150, 260, 250)}));
}

TEST_F(MarkerEditing, AMarkerPastARefittedPictureIsShiftedBackByItsFirstMove)
{
    unit.Add(Rect(260, 100, 320, 200)); // not drawn: not wholly on the picture
    Press(280, 150);
    // One pixel to the right gives 261 to 321, which is 22 past the last column of 299, so the
    // marker lands on 239 to 299 with its width of 60 unchanged.
    Drag(281, 150);
    EXPECT_EQ(unit.Markers[0], Rect(239, 100, 299, 200));
    EXPECT_EQ(screen.shown, screen.With({Rect(239, 100, 299, 200)}));
}

TEST_F(MarkerEditing, TheCursorFollowsTheHitCodeWhileTheLeftButtonIsUp)
{
    Existing(Rect(100, 100, 200, 200));
    const struct
    {
        int x, y;
        Qt::CursorShape cursor;
    } cases[] = {
        {150, 150, Qt::SizeAllCursor},   {106, 101, Qt::SizeAllCursor}, // L + 6, T + 1
        {105, 105, Qt::SizeFDiagCursor}, {195, 195, Qt::SizeFDiagCursor},
        {195, 105, Qt::SizeBDiagCursor}, {105, 195, Qt::SizeBDiagCursor},
        {100, 150, Qt::ArrowCursor},     {20, 20, Qt::ArrowCursor},
    };
    for (const auto &c : cases) {
        Hover(c.x, c.y);
        EXPECT_EQ(screen.cursor, c.cursor) << c.x << "," << c.y;
    }

    // Held down, the cursor is left alone; another button held is a hover.
    Press(150, 150);
    Drag(105, 105); // moves the marker to 55, 55, 155, 155
    EXPECT_EQ(screen.cursor, Qt::ArrowCursor);
    // After the move the marker ends at 155,155, so 150,150 is now in its bottom right handle. The
    // hit test works on the moved marker, not on the place where the drag began.
    Hover(150, 150);
    EXPECT_EQ(screen.cursor, Qt::SizeFDiagCursor);
    EXPECT_EQ(unit.DragAction, Inside) << "a hover starts nothing";
}

TEST_F(MarkerEditing, AFullTableTakesNoBandAndErasesIt)
{
    // Small markers of 20 by 20, all at row 300 or below, so that the press at 100,100 hits none
    // of them and starts a band.
    for (int i = 0; i < client::MarkerTableSize; ++i)
        Existing(Rect(i % 10, 300 + i / 10, 20 + i % 10, 320 + i / 10));
    // The whole table is compared afterwards, because a write past the full count or over an old
    // entry would do harm even with the count unchanged.
    const client::MarkerTable before = unit.Markers;
    const QImage shown = screen.shown;
    Press(100, 100);
    Drag(150, 150);
    Release();
    EXPECT_EQ(unit.MarkerCount, client::MarkerTableSize);
    EXPECT_EQ(unit.Markers, before);
    EXPECT_EQ(screen.shown, shown) << "the band is gone from the screen";
}

TEST_F(MarkerEditing, ALeftDragThatStartedElsewhereOnlyMovesTheCursor)
{
    Existing(Rect(100, 100, 200, 200));
    // Before any press: DragAction and DragIndex are 0.
    Drag(150, 150);
    EXPECT_EQ(screen.cursor, Qt::SizeAllCursor);
    // The pointer travels 40 pixels inside the marker with the button down, but no press recorded
    // an action, so nothing moves.
    Drag(190, 190);
    EXPECT_EQ(unit.Markers[0], Rect(100, 100, 200, 200));

    // After a band became a marker: its drawing must not be taken for the band.
    Press(10, 10);
    Drag(50, 60);
    Release();
    screen.draws.clear();
    // The release has ended the band, so this counts as a hover. Otherwise the stored corner would
    // be drawn again and wipe out the new marker's outline.
    Drag(80, 90);
    Release();
    EXPECT_TRUE(screen.draws.empty());
    EXPECT_EQ(unit.MarkerCount, 2);
    EXPECT_EQ(screen.cursor, Qt::ArrowCursor);
    EXPECT_EQ(screen.shown, screen.With({Rect(100, 100, 200, 200), Rect(10, 10, 50, 60)}));
}

TEST_F(MarkerEditing, AMoveOrResizeOfAnEntryNoLongerInUseDoesNothing)
{
    Existing(Rect(100, 100, 200, 200));
    // One press inside and one on the bottom right handle, so that both the move and the resize
    // meet an index past the count.
    for (const QPoint press : {QPoint(150, 150), QPoint(195, 195)}) {
        Press(press.x(), press.y());
        // Clearing sets the count to 0 but leaves the old rectangle in entry 0. DragIndex still
        // says 1, so the editor must compare it with the count before using it.
        client::ClearMarkers(unit.State(), screen);
        screen.draws.clear();
        Drag(120, 120);
        Release();
        EXPECT_TRUE(screen.draws.empty());
        EXPECT_EQ(unit.Markers[0], Rect(100, 100, 200, 200));
        EXPECT_EQ(unit.MarkerCount, 0);
        // With the count back at 0 this fills entry 0 again, ready for the second press.
        Existing(Rect(100, 100, 200, 200));
    }
}

TEST_F(MarkerEditing, OnlyOneReleaseCountsAfterAPress)
{
    Press(10, 10);
    Drag(50, 60);
    Release();
    // The band's corners are still stored after the first release. A second marker from them would
    // also draw the outline again and so erase it.
    Release();
    EXPECT_EQ(unit.MarkerCount, 1);
    EXPECT_EQ(screen.shown, screen.With({Rect(10, 10, 50, 60)}));
}

TEST_F(MarkerEditing, RedrawShowsThePictureAndEveryMarkerOnTheScreenOnce)
{
    Existing(Rect(10, 10, 50, 60));
    Existing(Rect(30, 30, 90, 90));
    unit.Add(Rect(280, 10, 320, 60));      // past the picture: counts, is not drawn
    // Drawn on the screen but never added to the table, so that a redraw has something stale to
    // remove.
    screen.DrawMarker(150, 150, 200, 200); // an outline the table no longer holds
    client::RedrawMarkers(unit.State(), screen);
    const QImage expected = screen.With({Rect(10, 10, 50, 60), Rect(30, 30, 90, 90)});
    EXPECT_EQ(screen.shown, expected);
    // The picture must be repainted before the markers are drawn. Without that, a second redraw
    // would draw over the outlines already there and erase them.
    client::RedrawMarkers(unit.State(), screen);
    EXPECT_EQ(screen.shown, expected) << "again: the same screen";
    EXPECT_EQ(screen.repaints, 2);
}

TEST_F(MarkerEditing, ClearingEmptiesTheTableAndTheScreen)
{
    Existing(Rect(10, 10, 50, 60));
    Existing(Rect(30, 30, 90, 90));
    client::ClearMarkers(unit.State(), screen);
    EXPECT_EQ(unit.MarkerCount, 0);
    EXPECT_EQ(screen.shown, screen.picture);
    // The point 40,40 lay inside both markers; with the count at 0 neither can be hit any more.
    EXPECT_EQ(client::MarkerHitTest(unit.State(), 40, 40), None);
}

} // namespace
