// The notification-area icon of a main window: the icon while the window is
// minimized, the taskbar entry while it is not. Where the desktop has no
// notification area the window simply minimizes as usual.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QSystemTrayIcon;
class QWidget;

namespace platform {

// When the icon comes and goes, decided from what the window reports of
// itself. A window manager reports passing states: a window it maps again
// reads as minimized for a moment (the platform keeps the minimized mark of
// an unmapped window until the manager says otherwise), and a hidden window
// goes on reporting changes. So the window leaves the screen only for a
// minimized state that has lasted until the reports settle, and the icon
// goes only when the window is back on the screen: a hidden window always
// has its icon.
class TrayRule
{
public:
    struct Window
    {
        bool visible = false;
        bool minimized = false;
    };
    enum class Step
    {
        None,
        ToTray,   // show the icon, hide the window
        FromTray, // hide the icon: the window is on the screen
    };

    // Any report of the window, at once.
    Step Reported(Window window);
    // The reports have been quiet for a while.
    Step Settled(Window window);

    bool InTray() const { return inTray_; }

private:
    bool inTray_ = false;
};

class TCHTrayIcon : public QObject
{
    Q_OBJECT
public:
    // How long the window's reports must be quiet before a minimized window
    // goes to the icon; a manager's passing states last a few milliseconds.
    static constexpr int SettleMs = 250;

    // Follows the minimized state of window, a top-level widget that outlives
    // nothing it owns: make the icon a child of the window.
    TCHTrayIcon(QWidget &window, const QIcon &icon);
    ~TCHTrayIcon() override;

    void SetHint(const QString &hint);
    QString Hint() const { return hint_; }

    // Whether the desktop offers a notification area at all.
    bool Available() const { return tray_ != nullptr; }
    // The icon is shown and the window hidden from the taskbar.
    bool InTray() const { return rule_.InTray(); }

    // Shows the window the first time: a minimized one goes straight to the
    // icon where there is a notification area, anything else as a window.
    void ShowWindow();
    // As a release of the left button over the icon does.
    void Restore();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TrayRule::Window Current() const;
    void Apply(TrayRule::Step step);

    QPointer<QWidget> window_;
    QSystemTrayIcon *tray_ = nullptr; // child of this, only where available
    QTimer settle_;
    TrayRule rule_;
    QString hint_;
};

} // namespace platform
