/*
 * Runs a busy indicator on a progress bar in a shown window and checks it from the window thread
 * while a worker thread makes the steps. StepLog collects the positions through the hook in the
 * options, and the tests compare them with the expected cycle. The usual path is to start, wait
 * for steps, call thvege() and then wait until the worker's end hides the bar. Where a log is
 * used, it is declared before the indicator, so it is destroyed after it.
 */
#include "client/pth.h"
#include "platform/progressbar.h"
#include "tests/net/nettestsupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using client::BusyIndicator;
using client::pth;
using platform::TQProgressBar;
using testsupport::Eventually;

namespace {

// Positions the workers reached, in order, from any thread.
class StepLog
{
public:
    // The returned function keeps a plain pointer to this log, so the log must outlive the worker
    // that calls it.
    std::function<void(int)> Hook()
    {
        return [this](int position) {
            const std::lock_guard lock(mutex_);
            positions_.push_back(position);
        };
    }
    std::vector<int> Positions() const
    {
        const std::lock_guard lock(mutex_);
        return positions_;
    }
    std::size_t Count() const { return Positions().size(); }

private:
    mutable std::mutex mutex_;
    std::vector<int> positions_;
};

// A shown window holding the bar, as the main window does.
struct BarWindow
{
    BarWindow()
    {
        bar = new TQProgressBar(&window);
        bar->setGeometry(216, 216, 250, 20);
        window.resize(682, 495);
        window.show();
        // Unexposed windows are not painted at all.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
    TQProgressBar *bar = nullptr;
};

pth::Options Fast(StepLog &log)
{
    // With a maximum of 35 the positions run from 0 to 35, which makes 36 steps a cycle.
    return pth::Options{std::chrono::milliseconds(1), 35, log.Hook()};
}

// The worker takes its first step and then sleeps far longer than the test runs, so its position
// stays at 1 however slow the machine is.
pth::Options Slow()
{
    return pth::Options{std::chrono::hours(1), 35, {}};
}

// Until the worker's body has returned and its hand-over has been delivered.
bool WaitForHandOver(const QPointer<const pth> &worker)
{
    // The null test comes first: a worker that is already deleted clears the QPointer, and
    // Finished() must not be called through it.
    if (!Eventually([&] { return worker.isNull() || worker->Finished(); }))
        return false;
    // Finished() can be true while the hand-over still sits in the event queue.
    QCoreApplication::sendPostedEvents();
    return true;
}

TEST(BusyPosition, OnePastTheMaximumWrapsToZero)
{
    EXPECT_EQ(client::NextBusyPosition(0, 35), 1);
    EXPECT_EQ(client::NextBusyPosition(34, 35), 35);
    EXPECT_EQ(client::NextBusyPosition(35, 35), 0);
}

TEST(BusyIndicator, RunsThirtySixStepCyclesFromZeroUntilStopped)
{
    BarWindow w;
    StepLog log;
    BusyIndicator indicator(*w.bar, Fast(log));
    indicator.StartBusyIndicator();
    EXPECT_TRUE(w.bar->isVisible());
    EXPECT_TRUE(indicator.Running());
    // 80 steps are more than two cycles of 36, so the log holds the wrap from 35 to 0 twice.
    ASSERT_TRUE(Eventually([&] { return log.Count() >= 80; }));
    // The queued updates bring the worker's position to the bar.
    ASSERT_TRUE(Eventually([&] { return w.bar->value() != 0; }));

    // Taken before the stop, since BusyThread() gives null once the worker's end has hidden the
    // bar.
    const QPointer<const pth> worker = indicator.BusyThread();
    indicator.thvege();
    EXPECT_FALSE(indicator.Running());
    ASSERT_TRUE(Eventually([&] { return w.bar->isHidden(); }));
    EXPECT_EQ(indicator.BusyThread(), nullptr);
    ASSERT_TRUE(WaitForHandOver(worker));

    const std::vector<int> positions = log.Positions();
    // The first step already goes to 1: k = 0 gives 1, k = 34 gives 35 and k = 35 gives 0.
    for (std::size_t k = 0; k < positions.size(); ++k)
        ASSERT_EQ(positions[k], static_cast<int>((k + 1) % 36)) << "step " << k + 1;
}

TEST(BusyIndicator, StartingAgainWhileRunningNeitherResetsNorAddsAWorker)
{
    BarWindow w;
    StepLog log;
    BusyIndicator indicator(*w.bar, Fast(log));
    indicator.StartBusyIndicator();
    const pth *first = indicator.BusyThread();
    ASSERT_TRUE(Eventually([&] { return log.Count() >= 10; }));
    for (int area = 0; area < 3; ++area) {
        indicator.StartBusyIndicator();
        EXPECT_EQ(indicator.BusyThread(), first);
    }
    const std::size_t seen = log.Count();
    ASSERT_TRUE(Eventually([&] { return log.Count() >= seen + 10; }));
    indicator.thvege();
    ASSERT_TRUE(Eventually([&] { return w.bar->isHidden(); }));

    const std::vector<int> positions = log.Positions();
    // A reset would put a 1 out of turn, and a second worker would mix its own positions in;
    // either breaks the sequence.
    for (std::size_t k = 0; k < positions.size(); ++k)
        ASSERT_EQ(positions[k], static_cast<int>((k + 1) % 36)) << "step " << k + 1;
}

TEST(BusyIndicator, AStartWhileTheOldWorkerFinishesKeepsTheBarForTheNewOne)
{
    BarWindow w;
    StepLog log;
    BusyIndicator indicator(*w.bar, Fast(log));
    indicator.StartBusyIndicator();
    ASSERT_TRUE(Eventually([&] { return log.Count() >= 5; }));
    // A bar away from 0 makes the later check for 0 prove that the second start reset it.
    ASSERT_TRUE(Eventually([&] { return w.bar->value() != 0; }));
    const QPointer<const pth> old = indicator.BusyThread();

    // Both on the window thread, before the old worker's end can be handed over.
    indicator.thvege();
    indicator.StartBusyIndicator();
    const QPointer<const pth> newer = indicator.BusyThread();
    EXPECT_NE(newer, old);
    EXPECT_EQ(w.bar->value(), 0);
    EXPECT_TRUE(indicator.Running());

    // The old worker's end arrives while the new one runs; it must neither hide the bar nor clear
    // BusyThread().
    ASSERT_TRUE(WaitForHandOver(old));
    EXPECT_TRUE(w.bar->isVisible());
    EXPECT_EQ(indicator.BusyThread(), newer);
    EXPECT_TRUE(indicator.Running());

    indicator.thvege();
    ASSERT_TRUE(Eventually([&] { return w.bar->isHidden(); }));
    EXPECT_EQ(indicator.BusyThread(), nullptr);
}

TEST(BusyIndicator, AStoppedWorkerStillInItsSleepKeepsTheBarStill)
{
    BarWindow w;
    BusyIndicator indicator(*w.bar, Slow());
    indicator.StartBusyIndicator();
    const pth *old = indicator.BusyThread();
    ASSERT_TRUE(Eventually([&] { return w.bar->value() == 1; }));

    indicator.thvege();
    EXPECT_FALSE(indicator.Running());
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.bar->isVisible()) << "hidden before the worker ended";
    EXPECT_EQ(w.bar->value(), 1);
    EXPECT_EQ(indicator.BusyThread(), old);

    indicator.StartBusyIndicator();
    EXPECT_NE(indicator.BusyThread(), old);
    EXPECT_TRUE(w.bar->isVisible());
    // Leaving the scope must not wait out either worker's hour-long sleep.
}

TEST(BusyIndicator, StoppingWhenIdleOrTwiceChangesNothing)
{
    BarWindow w;
    StepLog log;
    BusyIndicator indicator(*w.bar, Fast(log));
    indicator.thvege();
    indicator.thvege();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.bar->isHidden());
    EXPECT_EQ(indicator.BusyThread(), nullptr);
    EXPECT_FALSE(indicator.Running());
    EXPECT_EQ(log.Count(), 0u);

    indicator.StartBusyIndicator();
    indicator.thvege();
    // The stopped worker stays the current one until its end is handed over, so a second stop
    // leaves the same pointer.
    const pth *stopping = indicator.BusyThread();
    indicator.thvege();
    EXPECT_EQ(indicator.BusyThread(), stopping);
    ASSERT_TRUE(Eventually([&] { return w.bar->isHidden(); }));
    indicator.thvege();
    EXPECT_TRUE(w.bar->isHidden());
}

TEST(BusyIndicator, RepaintsBetweenWaitsWithoutTheEventLoop)
{
    BarWindow w;
    StepLog log;
    BusyIndicator indicator(*w.bar, Fast(log));

    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            // False lets the event go on to the bar, which would otherwise not paint.
            return false;
        }
    } counter;
    w.bar->installEventFilter(&counter);

    indicator.StartBusyIndicator();
    // No event is handled from here on, as in a blocked exchange.
    std::vector<int> shown;
    const int paintsAtStart = counter.paints;
    const auto end = std::chrono::steady_clock::now() + testsupport::HangGuard;
    while (shown.size() < 5 && std::chrono::steady_clock::now() < end) {
        QThread::msleep(5);
        indicator.RepaintIfAdvanced();
        if (shown.empty() || shown.back() != w.bar->value())
            shown.push_back(w.bar->value());
    }
    ASSERT_GE(shown.size(), 5u);
    // Five recorded values mean four changes; the first value may have been on the bar from the
    // start, so it need not have caused a paint.
    EXPECT_GE(counter.paints, paintsAtStart + 4);
    indicator.thvege();
    ASSERT_TRUE(Eventually([&] { return w.bar->isHidden(); }));
}

TEST(BusyIndicator, AnOwnerGoingAwayEndsItsWorkersAtOnce)
{
    BarWindow w;
    QPointer<const pth> worker;
    {
        BusyIndicator indicator(*w.bar, Slow());
        indicator.StartBusyIndicator();
        worker = indicator.BusyThread();
    }
    // Deferred deletion waits for the event loop, so the object can still be asked although its
    // owner is gone.
    ASSERT_FALSE(worker.isNull());
    EXPECT_TRUE(worker->Finished());
    // Freed by its own deferred deletion.
    EXPECT_TRUE(Eventually([&] { return worker.isNull(); }));
}

} // namespace
