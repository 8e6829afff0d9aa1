#include "platform/trayicon.h"

#include "platform/singleinstance.h"

#include <QEvent>
#include <QSystemTrayIcon>
#include <QWidget>

namespace platform {

TrayRule::Step TrayRule::Reported(Window window)
{
    if (inTray_ && window.visible && !window.minimized) {
        inTray_ = false;
        return Step::FromTray;
    }
    return Step::None;
}

TrayRule::Step TrayRule::Settled(Window window)
{
    // A minimized window still on the screen goes (again) to the icon; a
    // hidden one reports nothing that takes the icon away.
    if (window.minimized && (!inTray_ || window.visible)) {
        inTray_ = true;
        return Step::ToTray;
    }
    return Reported(window);
}

TCHTrayIcon::TCHTrayIcon(QWidget &window, const QIcon &icon) : QObject(&window), window_(&window)
{
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(icon, this);
        // Only the left button restores; no menu, no messages. Queued: the
        // restore removes the icon, whose own mouse handler is still running.
        connect(
            tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    Restore();
            },
            Qt::QueuedConnection);
    }
    settle_.setSingleShot(true);
    settle_.setInterval(SettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] { Apply(rule_.Settled(Current())); });
    window.installEventFilter(this);
}

TCHTrayIcon::~TCHTrayIcon()
{
    if (window_ != nullptr)
        window_->removeEventFilter(this);
}

void TCHTrayIcon::SetHint(const QString &hint)
{
    hint_ = hint;
    if (tray_ != nullptr)
        tray_->setToolTip(hint);
}

void TCHTrayIcon::ShowWindow()
{
    if (window_ == nullptr)
        return;
    if (tray_ != nullptr && window_->isMinimized())
        Apply(rule_.Settled(Current()));
    else
        window_->show();
}

void TCHTrayIcon::Restore()
{
    if (window_ != nullptr)
        RestoreWindow(*window_);
}

bool TCHTrayIcon::eventFilter(QObject *watched, QEvent *event)
{
    if (tray_ != nullptr && watched == window_) {
        switch (event->type()) {
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::Hide:
            Apply(rule_.Reported(Current()));
            settle_.start();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

TrayRule::Window TCHTrayIcon::Current() const
{
    if (window_ == nullptr)
        return {};
    return {window_->isVisible(), window_->isMinimized()};
}

void TCHTrayIcon::Apply(TrayRule::Step step)
{
    if (tray_ == nullptr || window_ == nullptr)
        return;
    switch (step) {
    case TrayRule::Step::None:
        break;
    case TrayRule::Step::ToTray:
        // The icon first, so the window is never out of reach.
        tray_->setVisible(true);
        if (window_->isVisible())
            window_->hide();
        break;
    case TrayRule::Step::FromTray:
        tray_->setVisible(false);
        break;
    }
}

} // namespace platform
