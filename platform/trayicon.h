// The notification-area icon of a main window: the icon while the window is
// minimized, the taskbar entry while it is not. Where the desktop has no
// notification area the window simply minimizes as usual.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

class QSystemTrayIcon;
class QWidget;

namespace platform {

class TCHTrayIcon : public QObject
{
    Q_OBJECT
public:
    // Follows the minimized state of window, a top-level widget that outlives
    // nothing it owns: make the icon a child of the window.
    TCHTrayIcon(QWidget &window, const QIcon &icon);
    ~TCHTrayIcon() override;

    void SetHint(const QString &hint);
    QString Hint() const { return hint_; }

    // Whether the desktop offers a notification area at all.
    bool Available() const { return tray_ != nullptr; }
    // The icon is shown and the window hidden from the taskbar.
    bool InTray() const { return inTray_; }

    // As a release of the left button over the icon does.
    void Restore();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Follow();

    QPointer<QWidget> window_;
    QSystemTrayIcon *tray_ = nullptr; // child of this, only where available
    QString hint_;
    bool inTray_ = false;
};

} // namespace platform
