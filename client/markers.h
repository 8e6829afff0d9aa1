// The preview markers: the table's rules, the hit test and the mouse editing of
// the table, over the state the main window's unit keeps and a surface to draw on.
#pragma once

#include <QRect>
#include <Qt>
#include <array>
#include <cstdint>

namespace client {

inline constexpr int MarkerTableSize = 100;
// Entry i of the table (numbered from 1) is element i - 1.
using MarkerTable = std::array<QRect, MarkerTableSize>;

// Hit codes: what a point lies on, and what a press there starts.
namespace hit {
inline constexpr std::uint8_t Inside = 0;
inline constexpr std::uint8_t TopLeft = 1;
inline constexpr std::uint8_t TopRight = 2;
inline constexpr std::uint8_t BottomRight = 3;
inline constexpr std::uint8_t BottomLeft = 4;
inline constexpr std::uint8_t None = 5;
} // namespace hit

// The smallest distance between a marker's opposite edges.
inline constexpr int MinimumMarkerSpan = 15;

// The unit's marker variables, seen by reference so the routines work on them in place.
struct MarkerState
{
    MarkerTable &Markers;
    int &MarkerCount;
    int &HitIndex;
    int &DragIndex;
    std::uint8_t &DragAction;
    int &DownX;
    int &DownY;
    int &LastX;
    int &LastY;
    bool &NoBandYet;
};

// Where markers are shown: the canvas over the preview, width x height pixels.
class MarkerSurface
{
public:
    virtual ~MarkerSurface() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Inverts the marker's outline and handles; nothing when it is not wholly on the surface.
    virtual void DrawMarker(int left, int top, int right, int bottom) = 0;
    // Shows the picture again without any outline.
    virtual void RepaintPicture() = 0;
    virtual void SetMarkerCursor(Qt::CursorShape shape) = 0;
};

// Each of the four lies on a width x height picture; their order is not tested.
bool MarkerInBounds(int width, int height, int left, int top, int right, int bottom);
// Shifts a moved rectangle back onto the picture, keeping its width and height.
void ClampMovedMarker(int width, int height, int &left, int &top, int &right, int &bottom);
// Cuts a Right or Bottom past the last column or row and a Left or Top below 0.
void ClampResizedMarker(int width, int height, int &left, int &top, int &right, int &bottom);

// The code of what (x, y) lies on; the highest-numbered marker hit wins and
// becomes HitIndex. A miss leaves HitIndex alone.
std::uint8_t MarkerHitTest(const MarkerState &state, int x, int y);
Qt::CursorShape CursorForHit(std::uint8_t code);

// The picture afresh, then markers 1 to MarkerCount.
void RedrawMarkers(const MarkerState &state, MarkerSurface &surface);
// Empties the table and shows the picture without outlines.
void ClearMarkers(const MarkerState &state, MarkerSurface &surface);

// The three mouse handlers of the preview: rubber band, move and resize.
// A move or release counts only after a press on the preview: a drag that
// started elsewhere moves the cursor only, and a second release does nothing.
class MarkerEditor
{
public:
    MarkerEditor(const MarkerState &state, MarkerSurface &surface);
    void MouseDown(int x, int y);
    void MouseMove(bool leftDown, int x, int y);
    void MouseUp();

private:
    void Band(int x, int y);
    void Resize(QRect &marker, int x, int y);
    void Move(QRect &marker, int x, int y);
    // The marker a move or resize acts on, or none when DragIndex is not in use.
    QRect *DraggedMarker() const;
    void Draw(const QRect &marker);

    const MarkerState state_;
    MarkerSurface &surface_;
    bool pressed_ = false;
};

} // namespace client
