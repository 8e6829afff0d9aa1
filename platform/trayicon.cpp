#include "trayicon.h"

#include "singleinstance.h"

#include <QEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

namespace platform {

TCHTrayIcon::TCHTrayIcon(QWidget &window, const QIcon &icon) : QObject(&window), window_(&window)
{
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(icon, this);
        // Only the left button's release restores; no menu, no messages.
        connect(tray_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        Restore();
                });
    }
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

void TCHTrayIcon::Restore()
{
    if (window_ != nullptr)
        RestoreWindow(*window_);
}

bool TCHTrayIcon::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window_ && event->type() == QEvent::WindowStateChange)
        Follow();
    return QObject::eventFilter(watched, event);
}

void TCHTrayIcon::Follow()
{
    if (tray_ == nullptr || window_ == nullptr)
        return;
    const bool minimized = window_->isMinimized();
    if (minimized == inTray_)
        return;
    inTray_ = minimized;
    tray_->setVisible(minimized);
    if (minimized) {
        // Hiding inside the state change itself confuses some window
        // managers; leave it to the next turn of the event loop.
        QTimer::singleShot(0, this, [this] {
            if (inTray_ && window_ != nullptr)
                window_->hide();
        });
    }
}

} // namespace platform
