// The client's timers never fire before their interval: each is precise (a
// coarse one may fire up to 5 % early), and the search dialog's repeating
// ones count each interval from the firing before it.
#include "tests/client/clientfixture.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <vector>

using namespace client;

using namespace clienttest;

namespace {

class ClientTimers : public ClientFixture
{
};

TEST_F(ClientTimers, EveryTimerIsPreciseWithItsInterval)
{
    TScanF &f = Start();
    const struct
    {
        QObject *window;
        const char *name;
        int interval;
    } timers[] = {
        {&f, "Timer1", 100},       {&f, "Timer2", 4000},     {&f, "Timer3", 10},
        {SearchF, "Timer1", 5000}, {SearchF, "Timer2", 800},
    };
    for (const auto &t : timers) {
        const auto *timer =
            t.window->findChild<QTimer *>(QString::fromLatin1(t.name), Qt::FindDirectChildrenOnly);
        ASSERT_NE(timer, nullptr) << t.name;
        EXPECT_EQ(timer->interval(), t.interval) << t.name;
        EXPECT_EQ(timer->timerType(), Qt::PreciseTimer) << t.name;
    }
    // A timer added later without a type would be coarse.
    for (QObject *window : {static_cast<QObject *>(&f), static_cast<QObject *>(SearchF)})
        for (const QTimer *timer : window->findChildren<QTimer *>())
            EXPECT_EQ(timer->timerType(), Qt::PreciseTimer)
                << window->objectName().toStdString() << "." << timer->objectName().toStdString();
}

TEST_F(ClientTimers, TheSearchBarStepsNoFasterThanItsIntervalAfterALateStep)
{
    Start();
    SearchF->SetProbeHost("127.0.0.1");
    SearchF->IdUDPClient1.SetPort(1); // nobody listens there
    SearchF->IdUDPServer1.SetDefaultPort(0);
    std::vector<qint64> steps; // ns since showing
    QElapsedTimer clock;
    QObject::connect(SearchF->QProgressBar1, &QProgressBar::valueChanged, SearchF,
                     [&](int) { steps.push_back(clock.nsecsElapsed()); });
    clock.start();
    SearchF->show();
    steps.clear(); // the reset to 0 on showing
    // The window thread is held up across the first step, which so comes late.
    QTimer::singleShot(700, Qt::PreciseTimer, SearchF, [] { QThread::msleep(300); });
    ASSERT_TRUE(Eventually([&] { return steps.size() >= 2; }));
    SearchF->hide();
    constexpr qint64 Interval = 800'000'000;
    EXPECT_GE(steps[0], Interval);
    EXPECT_GE(steps[1] - steps[0], Interval) << "the step after a late one came early";
}

} // namespace
