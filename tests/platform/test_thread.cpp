#include "platform/thread.h"
#include "tests/testsupport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>

using platform::TThread;
using testsupport::Eventually;

namespace {

// A body given as a function, so each test says what its thread does.
class Worker : public TThread
{
public:
    explicit Worker(std::function<void(Worker &)> body) : body_(std::move(body)) {}
    ~Worker() override
    {
        Terminate();
        WaitFor();
    }

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(Worker &)> body_;
};

void SpinUntilTerminated(Worker &self)
{
    while (!self.Terminated())
        QThread::msleep(1);
}

TEST(Thread, StartsSuspendedRunsItsBodyAndEndsWhenTerminated)
{
    std::atomic<int> turns{0};
    Worker worker([&](Worker &self) {
        while (!self.Terminated()) {
            ++turns;
            QThread::msleep(1);
        }
    });
    // Not started, not even by a start queued for later: a thread once
    // started counts as running, or finished, at once.
    testsupport::ProcessPendingEvents();
    EXPECT_FALSE(worker.Running()) << "started before Start()";
    EXPECT_FALSE(worker.Finished()) << "started before Start()";
    EXPECT_EQ(turns.load(), 0) << "the body ran before Start()";

    worker.Start();
    ASSERT_TRUE(Eventually([&] { return turns.load() >= 3; }));
    EXPECT_TRUE(worker.Running());
    EXPECT_FALSE(worker.Terminated());

    worker.Terminate();
    worker.WaitFor();
    EXPECT_TRUE(worker.Finished());
    EXPECT_FALSE(worker.Running());
}

TEST(Thread, FreesItselfOnTheWindowThreadWhenAsked)
{
    QPointer<Worker> worker(new Worker(SpinUntilTerminated));
    worker->SetFreeOnTerminate(true);
    worker->Start();
    worker->Terminate();
    EXPECT_TRUE(Eventually([&] { return worker == nullptr; }));
}

TEST(Thread, KeepsItselfWhenNotAskedToFree)
{
    QPointer<Worker> worker(new Worker([](Worker &) {}));
    worker->Start();
    worker->WaitFor();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(worker, nullptr);
    EXPECT_TRUE(worker->Finished());
    delete worker.data();
}

TEST(Thread, SynchronizeRunsOnTheWindowThreadAndWaitsForIt)
{
    QThread *const windowThread = QThread::currentThread();
    QThread *ranOn = nullptr;
    bool sawResult = false;
    Worker worker([&](Worker &) {
        int value = 0;
        const bool ran = TThread::Synchronize([&] {
            ranOn = QThread::currentThread();
            value = 42;
        });
        // The call has finished by the time Synchronize returns.
        sawResult = ran && value == 42;
    });
    worker.Start();
    ASSERT_TRUE(Eventually([&] { return worker.Finished(); }));
    EXPECT_EQ(ranOn, windowThread);
    EXPECT_TRUE(sawResult);
}

TEST(Thread, SynchronizeOnTheWindowThreadRunsDirectly)
{
    bool ran = false;
    EXPECT_TRUE(TThread::Synchronize([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(Thread, WaitingOnTheWindowThreadServesABodyInSynchronize)
{
    // Without serving the call, WaitFor and Synchronize would wait on each other.
    int calls = 0;
    Worker worker([&](Worker &) {
        for (int i = 0; i < 3; ++i)
            TThread::Synchronize([&] { ++calls; });
    });
    worker.Start();
    worker.WaitFor();
    EXPECT_EQ(calls, 3);
}

TEST(Thread, DestroyingARunningThreadEndsItFirst)
{
    std::atomic<bool> left{false};
    {
        Worker worker([&](Worker &self) {
            SpinUntilTerminated(self);
            left = true;
        });
        worker.Start();
    }
    EXPECT_TRUE(left.load());
}

} // namespace
