// A worker thread in the class library's manner: a body to override, a stop
// request the body polls, self-freeing when done, and calls onto the window thread.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>

namespace platform {

class TThread : public QObject
{
    Q_OBJECT
public:
    // Created suspended on the window thread; the body runs from Start(), once
    // the derived object is complete.
    TThread();
    // A thread still running is asked to end and waited for; a derived body
    // must have finished before the derived part goes, so owners of threads
    // that do not free themselves call Terminate() and WaitFor() first.
    ~TThread() override;
    TThread(const TThread &) = delete;
    TThread &operator=(const TThread &) = delete;

    void Start();

    // Asks the body to end; it notices through Terminated().
    void Terminate() { terminated_.store(true); }
    bool Terminated() const { return terminated_.load(); }

    // When set, the object deletes itself (on the window thread) once the
    // body has returned. Set it before Start().
    void SetFreeOnTerminate(bool free) { freeOnTerminate_ = free; }
    bool FreeOnTerminate() const { return freeOnTerminate_; }

    bool Running() const;
    bool Finished() const;

    // Blocks until the body has returned. On the window thread it keeps
    // serving Synchronize calls meanwhile, so a body waiting in one cannot
    // deadlock its waiter.
    void WaitFor();

    // Runs fn on the window thread and returns when it has run; runs it
    // directly when called there. False when there is no application to run it.
    static bool Synchronize(const std::function<void()> &fn);

protected:
    virtual void Execute() = 0;

private:
    class Runner;
    std::unique_ptr<Runner> runner_;
    std::atomic<bool> terminated_{false};
    bool freeOnTerminate_ = false;
};

} // namespace platform
