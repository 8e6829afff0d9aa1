// The busy indicator: a worker that moves the bar one step per interval while
// acquisitions run, and the start and stop operations around it.
#pragma once

#include "platform/thread.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace platform {
class TQProgressBar;
}

namespace client {

// One past the bar's maximum wraps to 0: a cycle of 36 steps.
int NextBusyPosition(int position, int maximum);

// The worker. It only counts: its position is an atomic the window thread
// reads, since widgets are painted on the window thread alone.
class pth : public platform::TThread
{
    Q_OBJECT
public:
    struct Options
    {
        std::chrono::milliseconds step{1000};
        int maximum = 35;
        // Called on the worker thread after every step; for tests.
        std::function<void(int position)> onStep;
    };

    pth(quint64 serial, Options options);
    // The body uses the members below, so it must end before they go.
    ~pth() override;

    quint64 Serial() const { return serial_; }
    int Position() const { return position_.load(); }
    // Ends the current sleep at once; for the owner going away, since a plain
    // stop request lets the sleep run out.
    void Abandon();

signals:
    // Both are emitted from the worker thread and meant to be received queued.
    void Advanced();
    // The body's last act: the end hand-over.
    void Ended(quint64 serial);

protected:
    void Execute() override;

private:
    // False when abandoned.
    bool Sleep();

    const quint64 serial_;
    const Options options_;
    std::atomic<int> position_{0};
    std::mutex sleepMutex_;
    std::condition_variable wake_;
    bool abandoned_ = false;
};

// Holds the worker started last (`BusyThread`) and shows or hides the bar.
// Window thread only.
class BusyIndicator : public QObject
{
    Q_OBJECT
public:
    explicit BusyIndicator(platform::TQProgressBar &bar, pth::Options options = {});
    ~BusyIndicator() override;
    BusyIndicator(const BusyIndicator &) = delete;
    BusyIndicator &operator=(const BusyIndicator &) = delete;

    // A new worker unless one runs that has not been asked to stop; a running
    // one goes on from its position.
    void StartBusyIndicator();
    // Asks the running worker to stop; nothing waits for it.
    void thvege();

    // For the short waits of a blocked window thread: paints the bar at once
    // when the worker has moved on since the last paint.
    void RepaintIfAdvanced();

    // The worker started last, or none.
    const pth *BusyThread() const { return busyThread_.data(); }
    // A worker runs and has not been asked to stop.
    bool Running() const;

private:
    void pthvege(quint64 serial);
    void ShowPosition();

    platform::TQProgressBar &bar_;
    const pth::Options options_;
    QPointer<pth> busyThread_;
    // Kept apart from the pointer: the hand-over must match even once the
    // worker has been freed.
    quint64 busySerial_ = 0;
    // Every worker not yet freed, so that none outlives its owner unawaited.
    std::vector<QPointer<pth>> workers_;
    quint64 nextSerial_ = 1;
};

} // namespace client
