/*
 * Lets a user draw, move and resize rectangles on a preview and keeps them in a fixed table. A
 * press stores what the hit test found; later moves grow a rubber band, shift a marker or drag a
 * corner, and the release makes a large enough band a new entry. State is reached through
 * references, so changes show in the owner's variables at once. Drawing inverts pixels: an outline
 * is erased by drawing it again before its coordinates change.
 */
#include "client/markers.h"

#include <algorithm>
#include <climits>

namespace client {

namespace {

// Sums of table values and mouse points are taken in 64 bits, so a table
// holding anything at all cannot overflow them.
using Wide = std::int64_t;

int Narrow(Wide value)
{
    return static_cast<int>(std::clamp<Wide>(value, INT_MIN, INT_MAX));
}

Wide Span(int from, int to)
{
    return Wide{to} - from;
}

// A negative count reads as 0 and one above 100 as 100, so the loops stay inside the table.
int CountInUse(const MarkerState &state)
{
    return std::clamp(state.MarkerCount, 0, MarkerTableSize);
}

} // namespace

bool MarkerInBounds(int width, int height, int left, int top, int right, int bottom)
{
    const auto onColumn = [width](int x) { return x >= 0 && x < width; };
    const auto onRow = [height](int y) { return y >= 0 && y < height; };
    return onColumn(left) && onRow(top) && onColumn(right) && onRow(bottom);
}

// Both edges are tested against both bounds, so reversed corners work too. At width 100, left 90
// and right 110 become 79 and 99. The upper bounds come last and win: a rectangle wider than the
// picture ends with left below 0.
void ClampMovedMarker(int width, int height, int &left, int &top, int &right, int &bottom)
{
    Wide l = left, t = top, r = right, b = bottom;
    const Wide lastColumn = Wide{width} - 1;
    const Wide lastRow = Wide{height} - 1;
    // Each step shifts by the distance that puts the tested edge on its bound.
    if (l < 0) {
        r -= l;
        l = 0;
    }
    if (r < 0) {
        l -= r;
        r = 0;
    }
    if (t < 0) {
        b -= t;
        t = 0;
    }
    if (b < 0) {
        t -= b;
        b = 0;
    }
    if (l > lastColumn) {
        r = r - l + lastColumn;
        l = lastColumn;
    }
    if (r > lastColumn) {
        l = l - r + lastColumn;
        r = lastColumn;
    }
    if (t > lastRow) {
        b = b - t + lastRow;
        t = lastRow;
    }
    if (b > lastRow) {
        t = t - b + lastRow;
        b = lastRow;
    }
    left = Narrow(l);
    top = Narrow(t);
    right = Narrow(r);
    bottom = Narrow(b);
}

// Edges are cut, not shifted, so the size can shrink: at width 100 a right edge of 110 becomes 99
// while left stays.
void ClampResizedMarker(int width, int height, int &left, int &top, int &right, int &bottom)
{
    if (Wide{right} > Wide{width} - 1)
        right = width - 1;
    if (Wide{bottom} > Wide{height} - 1)
        bottom = height - 1;
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
}

// The loop goes on after a hit so that a later marker can replace it. Comparisons are strict: a
// point on the outline misses. For edges at 10 and 60 the handles cover 11 to 15 and 55 to 59, so
// (12, 12) is TopLeft and (30, 30) is Inside.
std::uint8_t MarkerHitTest(const MarkerState &state, int x, int y)
{
    std::uint8_t result = hit::None;
    const Wide X = x, Y = y;
    const int count = CountInUse(state);
    for (int i = 1; i <= count; ++i) {
        const QRect &marker = state.Markers[static_cast<std::size_t>(i - 1)];
        const Wide L = marker.left(), T = marker.top(), R = marker.right(), B = marker.bottom();
        // Later tests override earlier ones: a handle wins over the inside.
        std::uint8_t code = hit::None;
        if (L < X && X < R && T < Y && Y < B)
            code = hit::Inside;
        if (L < X && X < L + 6 && T < Y && Y < T + 6)
            code = hit::TopLeft;
        if (R - 6 < X && X < R && B - 6 < Y && Y < B)
            code = hit::BottomRight;
        if (R - 6 < X && X < R && T < Y && Y < T + 6)
            code = hit::TopRight;
        if (L < X && X < L + 6 && B - 6 < Y && Y < B)
            code = hit::BottomLeft;
        if (code != hit::None) {
            // Writable through a const state because the member is a reference; the stored index
            // counts from 1.
            state.HitIndex = i;
            result = code;
        }
    }
    return result;
}

Qt::CursorShape CursorForHit(std::uint8_t code)
{
    switch (code) {
    case hit::Inside:
        return Qt::SizeAllCursor;
    case hit::TopLeft:
    case hit::BottomRight:
        return Qt::SizeFDiagCursor;
    case hit::TopRight:
    case hit::BottomLeft:
        return Qt::SizeBDiagCursor;
    default:
        return Qt::ArrowCursor;
    }
}

// The repaint comes first: inverting over outlines still on the screen would wipe them out.
void RedrawMarkers(const MarkerState &state, MarkerSurface &surface)
{
    surface.RepaintPicture();
    const int count = CountInUse(state);
    for (int i = 0; i < count; ++i) {
        const QRect &marker = state.Markers[static_cast<std::size_t>(i)];
        surface.DrawMarker(marker.left(), marker.top(), marker.right(), marker.bottom());
    }
}

void ClearMarkers(const MarkerState &state, MarkerSurface &surface)
{
    state.MarkerCount = 0;
    surface.RepaintPicture();
}

// The copied state still refers to the caller's variables, so these and the surface must outlive
// the editor.
MarkerEditor::MarkerEditor(const MarkerState &state, MarkerSurface &surface)
    : state_(state), surface_(surface)
{
}

void MarkerEditor::MouseDown(int x, int y)
{
    pressed_ = true;
    state_.NoBandYet = true;
    state_.DownX = x;
    state_.DownY = y;
    // Must precede the next line, since the test sets HitIndex. After a miss the index is an old
    // one, but DragAction None keeps MouseMove from using it.
    state_.DragAction = MarkerHitTest(state_, x, y);
    state_.DragIndex = state_.HitIndex;
}

void MarkerEditor::MouseMove(bool leftDown, int x, int y)
{
    // This can change HitIndex in mid-drag. The drag goes by DragIndex, fixed at the press, so
    // crossing another marker does not switch to it.
    const std::uint8_t code = MarkerHitTest(state_, x, y);
    if (!leftDown || !pressed_) {
        surface_.SetMarkerCursor(CursorForHit(code));
        return;
    }
    if (state_.DragAction == hit::None) {
        Band(x, y);
        return;
    }
    QRect *marker = DraggedMarker();
    if (marker == nullptr)
        return;
    if (state_.DragAction == hit::Inside)
        Move(*marker, x, y);
    else if (state_.DragAction <= hit::BottomLeft)
        Resize(*marker, x, y);
}

void MarkerEditor::MouseUp()
{
    if (!pressed_)
        return;
    pressed_ = false;
    if (state_.DragAction != hit::None || state_.NoBandYet)
        return;
    // A band from 10 to 25 is kept, one from 10 to 24 is erased by a second drawing.
    const bool largeEnough = Span(state_.DownX, state_.LastX) >= MinimumMarkerSpan &&
                             Span(state_.DownY, state_.LastY) >= MinimumMarkerSpan;
    const bool room = state_.MarkerCount >= 0 && state_.MarkerCount < MarkerTableSize;
    if (largeEnough && room) {
        // The band on the screen is already the new marker's drawing.
        state_.Markers[static_cast<std::size_t>(state_.MarkerCount)].setCoords(
            state_.DownX, state_.DownY, state_.LastX, state_.LastY);
        ++state_.MarkerCount;
    } else {
        // A full table takes no more: the band goes as a small one does.
        surface_.DrawMarker(state_.DownX, state_.DownY, state_.LastX, state_.LastY);
    }
}

void MarkerEditor::Band(int x, int y)
{
    const int width = surface_.Width();
    const int height = surface_.Height();
    if (!MarkerInBounds(width, height, state_.DownX, state_.DownY, x, y))
        ClampResizedMarker(width, height, state_.DownX, state_.DownY, x, y);
    // The band grows only right of and below the press point.
    if (x < state_.DownX || y < state_.DownY)
        return;
    // Erases the previous band, so LastX and LastY must still hold its corner here. The first band
    // has nothing to erase.
    if (!state_.NoBandYet)
        surface_.DrawMarker(state_.DownX, state_.DownY, state_.LastX, state_.LastY);
    state_.NoBandYet = false;
    state_.LastX = x;
    state_.LastY = y;
    surface_.DrawMarker(state_.DownX, state_.DownY, state_.LastX, state_.LastY);
}

// The corner opposite the dragged one stays put. With edges at 10 and 60, dragging the left one to
// 50 would leave a span of 10, so it stops at 45.
void MarkerEditor::Resize(QRect &marker, int x, int y)
{
    Wide l = marker.left(), t = marker.top(), r = marker.right(), b = marker.bottom();
    const Wide span = MinimumMarkerSpan;
    const bool leftCorner =
        state_.DragAction == hit::TopLeft || state_.DragAction == hit::BottomLeft;
    const bool topCorner = state_.DragAction == hit::TopLeft || state_.DragAction == hit::TopRight;
    // The dragged corner takes the point and stops short of the opposite one.
    if (leftCorner) {
        l = x;
        if (r - l < span)
            l = r - span;
    } else {
        r = x;
        if (r - l < span)
            r = l + span;
    }
    if (topCorner) {
        t = y;
        if (b - t < span)
            t = b - span;
    } else {
        b = y;
        if (b - t < span)
            b = t + span;
    }
    int left = Narrow(l), top = Narrow(t), right = Narrow(r), bottom = Narrow(b);
    const int width = surface_.Width();
    const int height = surface_.Height();
    if (!MarkerInBounds(width, height, left, top, right, bottom))
        ClampResizedMarker(width, height, left, top, right, bottom);
    // Clamping can undo the minimum: 90 and 110 at width 100 become 90 and 99. The marker then
    // stays as it was.
    if (Span(left, right) < MinimumMarkerSpan || Span(top, bottom) < MinimumMarkerSpan)
        return;
    Draw(marker);
    marker.setCoords(left, top, right, bottom);
    Draw(marker);
}

// DownX and DownY hold the last handled point, not the original press, so each event adds just its
// own travel.
void MarkerEditor::Move(QRect &marker, int x, int y)
{
    const Wide dx = Span(state_.DownX, x);
    const Wide dy = Span(state_.DownY, y);
    int left = Narrow(marker.left() + dx), top = Narrow(marker.top() + dy);
    int right = Narrow(marker.right() + dx), bottom = Narrow(marker.bottom() + dy);
    const int width = surface_.Width();
    const int height = surface_.Height();
    if (!MarkerInBounds(width, height, left, top, right, bottom))
        ClampMovedMarker(width, height, left, top, right, bottom);
    Draw(marker);
    marker.setCoords(left, top, right, bottom);
    // Travel since the previous event: what an edge held back is lost.
    state_.DownX = x;
    state_.DownY = y;
    Draw(marker);
}

// Looked up anew on each drag move, because the count can fall to 0 during a drag; the move is
// then ignored.
QRect *MarkerEditor::DraggedMarker() const
{
    const int index = state_.DragIndex;
    if (index < 1 || index > CountInUse(state_))
        return nullptr;
    return &state_.Markers[static_cast<std::size_t>(index - 1)];
}

void MarkerEditor::Draw(const QRect &marker)
{
    surface_.DrawMarker(marker.left(), marker.top(), marker.right(), marker.bottom());
}

} // namespace client
