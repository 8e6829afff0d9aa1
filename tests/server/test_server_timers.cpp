// The server's timers never fire before their interval: both are precise (a
// coarse one may fire up to 5 % early), and precise timers of this event loop
// do not fire early.
#include "tests/server/formfixture.h"

#include <QElapsedTimer>
#include <QTimer>
#include <vector>

namespace {

class ServerTimers : public FormFixture
{
};

TEST_F(ServerTimers, BothJobTimersArePreciseWithTheirIntervals)
{
    TForm1 &f = Create();
    EXPECT_EQ(f.Timer1->interval(), 1000);
    EXPECT_EQ(f.Timer2->interval(), 15000);
    // A timer added later without a type would be coarse.
    for (const QTimer *timer : f.findChildren<QTimer *>())
        EXPECT_EQ(timer->timerType(), Qt::PreciseTimer) << timer->objectName().toStdString();
}

// What the two programs rely on: a precise timer, one-shot or repeating, fires
// no sooner than its interval after it was started, also when other timers
// and a busy loop keep the event loop turning around it.
TEST(PreciseTimers, NeverFireBeforeTheirInterval)
{
    struct Shot
    {
        int interval;
        QElapsedTimer since;
        qint64 firedNs = -1;
    };
    std::vector<Shot> shots(40);
    std::vector<std::unique_ptr<QTimer>> timers;
    for (std::size_t i = 0; i < shots.size(); ++i) {
        Shot &shot = shots[i];
        shot.interval = 3 + static_cast<int>(i * 7 % 97);
        auto timer = std::make_unique<QTimer>();
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout,
                         [&shot] { shot.firedNs = shot.since.nsecsElapsed(); });
        shot.since.start();
        timer->start(shot.interval);
        timers.push_back(std::move(timer));
    }
    QElapsedTimer all;
    all.start();
    while (all.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    for (const Shot &shot : shots) {
        ASSERT_GE(shot.firedNs, 0) << shot.interval << " ms never fired";
        EXPECT_GE(shot.firedNs, qint64{shot.interval} * 1'000'000) << shot.interval << " ms";
    }
}

} // namespace
