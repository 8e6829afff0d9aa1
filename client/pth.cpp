/*
 * Keeps a progress bar cycling while work of unknown length goes on. A worker thread counts and
 * sleeps in turn, and its queued signals let the window thread update or hide the bar. Each worker
 * has a serial, so a late end from an older one cannot hide the bar of its successor. A normal
 * stop waits for nothing; the destructors use Abandon, which also wakes the sleeper, and then
 * wait.
 */
#include "client/pth.h"

#include "platform/progressbar.h"

#include <algorithm>

namespace client {

int NextBusyPosition(int position, int maximum)
{
    const int next = position + 1;
    return next > maximum ? 0 : next;
}

pth::pth(quint64 serial, Options options) : serial_(serial), options_(std::move(options)) {}

pth::~pth()
{
    Abandon();
    WaitFor();
}

void pth::Abandon()
{
    Terminate();
    {
        // The flag is set under the mutex so that it cannot slip in between the sleeper's check
        // and its wait, which would lose the wake-up.
        const std::lock_guard lock(sleepMutex_);
        abandoned_ = true;
    }
    wake_.notify_all();
}

bool pth::Sleep()
{
    std::unique_lock lock(sleepMutex_);
    // The wait returns the predicate's value, so a timeout gives true. A spurious wake-up does not
    // shorten the step.
    return !wake_.wait_for(lock, options_.step, [this] { return abandoned_; });
}

void pth::Execute()
{
    while (!Terminated()) {
        const int position = NextBusyPosition(position_.load(), options_.maximum);
        position_.store(position);
        if (options_.onStep)
            options_.onStep(position);
        emit Advanced();
        if (!Sleep())
            break;
    }
    emit Ended(serial_);
}

BusyIndicator::BusyIndicator(platform::TQProgressBar &bar, pth::Options options)
    : bar_(bar), options_(std::move(options))
{
}

BusyIndicator::~BusyIndicator()
{
    for (const QPointer<pth> &worker : workers_) {
        if (worker) {
            worker->Abandon();
            worker->WaitFor();
        }
    }
}

bool BusyIndicator::Running() const
{
    return busyThread_ && busyThread_->Running() && !busyThread_->Terminated();
}

void BusyIndicator::StartBusyIndicator()
{
    if (Running())
        return;
    // Freed workers have turned null in the list; dropping them here keeps it from growing with
    // every start.
    workers_.erase(std::remove_if(workers_.begin(), workers_.end(),
                                  [](const QPointer<pth> &worker) { return worker.isNull(); }),
                   workers_.end());

    bar_.setValue(0);
    bar_.show();
    bar_.repaint();
    // Parentless: the worker frees itself once its body has returned.
    auto *worker = new pth(nextSerial_++, options_);
    connect(worker, &pth::Advanced, this, &BusyIndicator::ShowPosition, Qt::QueuedConnection);
    connect(worker, &pth::Ended, this, &BusyIndicator::pthvege, Qt::QueuedConnection);
    worker->SetFreeOnTerminate(true);
    busyThread_ = worker;
    busySerial_ = worker->Serial();
    workers_.emplace_back(worker);
    worker->Start();
}

void BusyIndicator::thvege()
{
    if (Running())
        busyThread_->Terminate();
}

void BusyIndicator::pthvege(quint64 serial)
{
    // A worker superseded while finishing its last sleep leaves the bar to the newer one.
    if (serial != busySerial_)
        return;
    bar_.hide();
    busyThread_ = nullptr;
    busySerial_ = 0;
}

void BusyIndicator::ShowPosition()
{
    // A stopped worker no longer moves, so its last position is still right.
    if (busyThread_)
        bar_.setValue(busyThread_->Position());
}

void BusyIndicator::RepaintIfAdvanced()
{
    if (!busyThread_ || bar_.value() == busyThread_->Position())
        return;
    bar_.setValue(busyThread_->Position());
    bar_.repaint();
}

} // namespace client
