#include "platform/formrules.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace platform {

namespace {

QMargins FrameMarginsOf(const QWidget &window)
{
    const QWindow *handle = window.windowHandle();
    return handle != nullptr ? handle->frameMargins() : QMargins();
}

// The frame that window will have once shown. Before its first showing the
// window manager has not framed it yet; the main window's frame is the best guess.
QMargins ExpectedFrameMargins(const QWidget &window, const QWidget *like)
{
    QMargins margins = FrameMarginsOf(window);
    if (margins.isNull() && like != nullptr)
        margins = FrameMarginsOf(*like);
    return margins;
}

class TPlacement : public QObject
{
public:
    TPlacement(QWidget &window, FormPosition position, QWidget *mainForm)
        : QObject(&window), window_(window), position_(position), mainForm_(mainForm)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A restore from the minimized state is spontaneous and keeps the place.
        if (watched == &window_ && event->type() == QEvent::Show && !event->spontaneous())
            Place();
        return QObject::eventFilter(watched, event);
    }

private:
    void Place()
    {
        const QWidget *main = mainForm_ != nullptr ? mainForm_->window() : nullptr;
        QRect area;
        if (position_ == FormPosition::MainFormCenter && main != nullptr && main != &window_)
            area = main->frameGeometry();
        else if (const QScreen *screen = window_.screen())
            area = screen->geometry();
        else
            return;
        const QMargins frame = ExpectedFrameMargins(window_, main);
        const QPoint origin = CentredFrameOrigin(area, window_.size().grownBy(frame));
        // By the client area: a move of a window not yet framed would be taken
        // as the client's place by some window managers and as the frame's by others.
        window_.setGeometry(QRect(origin + QPoint(frame.left(), frame.top()), window_.size()));
    }

    QWidget &window_;
    const FormPosition position_;
    const QPointer<QWidget> mainForm_;
};

class TEscapeEater : public QObject
{
public:
    explicit TEscapeEater(QWidget &window) : QObject(&window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent *>(event)->matches(QKeySequence::Cancel)) {
            event->accept();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QPoint CentredFrameOrigin(const QRect &area, const QSize &frameSize)
{
    return {area.left() + (area.width() - frameSize.width()) / 2,
            area.top() + (area.height() - frameSize.height()) / 2};
}

void PlaceOnShow(QWidget &window, FormPosition position, QWidget *mainForm)
{
    new TPlacement(window, position, mainForm); // owned by the window
}

void IgnoreEscape(QWidget &window)
{
    new TEscapeEater(window); // owned by the window
}

QFont DefaultFormFont()
{
    // "Sans Serif" lets fontconfig pick the desktop's face (DejaVu Sans by default).
    QFont font(QStringLiteral("Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace platform
