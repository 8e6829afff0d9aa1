#include "windowcalls.h"

#include <QCoreApplication>
#include <QThread>

namespace platform {

struct TWindowCalls::Pending
{
    std::function<void()> fn;
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, done = false, cancelled = false;
};

TWindowCalls::~TWindowCalls()
{
    Close();
}

bool TWindowCalls::Call(const std::function<void()> &fn)
{
    QCoreApplication *const app = QCoreApplication::instance();
    if (app == nullptr || Closed())
        return false;
    if (QThread::currentThread() == app->thread()) {
        fn();
        return true;
    }
    auto call = std::make_shared<Pending>();
    call->fn = fn;
    {
        const std::lock_guard guard(mutex_);
        if (closed_)
            return false;
        pending_.insert(call);
    }
    QMetaObject::invokeMethod(
        app,
        [call] {
            {
                const std::lock_guard guard(call->mutex);
                if (call->cancelled)
                    return;
                call->started = true;
            }
            call->fn();
            const std::lock_guard guard(call->mutex);
            call->done = true;
            call->changed.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock wait(call->mutex);
    // A call that has started runs to its end, so its caller's data stays valid.
    call->changed.wait(wait, [&] { return call->done || (call->cancelled && !call->started); });
    const bool ran = call->done;
    wait.unlock();
    const std::lock_guard guard(mutex_);
    pending_.erase(call);
    return ran;
}

void TWindowCalls::Close()
{
    std::set<std::shared_ptr<Pending>> pending;
    {
        const std::lock_guard guard(mutex_);
        closed_ = true;
        pending = pending_;
    }
    for (const auto &call : pending) {
        const std::lock_guard guard(call->mutex);
        call->cancelled = true;
        call->changed.notify_all();
    }
}

bool TWindowCalls::Closed() const
{
    const std::lock_guard guard(mutex_);
    return closed_;
}

} // namespace platform
