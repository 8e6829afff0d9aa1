// Where the class library's forms open and what closes them, where Qt's own
// habits differ: a form is placed again at every show, by its frame, and
// Escape closes a form only through a cancel button, which no form here has.
#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace platform {

enum class FormPosition
{
    MainFormCenter, // the frame centred on the main window's frame
    ScreenCenter,   // the frame centred on the screen
};

// The top-left corner of a frame of frameSize centred on area; the halves are
// whole pixels, rounded toward zero, as the class library takes them.
QPoint CentredFrameOrigin(const QRect &area, const QSize &frameSize);

// Places window each time it goes from hidden to shown. MainFormCenter centres
// it on mainForm's window, or on the screen without one.
void PlaceOnShow(QWidget &window, FormPosition position, QWidget *mainForm = nullptr);

// Escape, which Qt's dialogs take as Cancel, does nothing in window.
void IgnoreEscape(QWidget &window);

// The class library's default form font: a sans-serif face at 8 points.
QFont DefaultFormFont();

} // namespace platform
