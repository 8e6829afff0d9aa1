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
    Queue &queue = *queue_;
    bool post = false;
    {
        const std::lock_guard guard(queue.mutex);
        if (queue.closed)
            return false;
        queue.pending.insert(call);
        queue.waiting.push_back(call);
        // One posted event serves every call queued until it runs: the window
        // thread wakes once per turn, not once per call.
        post = !queue.runPosted;
        queue.runPosted = true;
    }
    if (post)
        QMetaObject::invokeMethod(
            app, [shared = queue_] { RunQueued(*shared); }, Qt::QueuedConnection);

    std::unique_lock wait(call->mutex);
    // A call that has started runs to its end, so its caller's data stays valid.
    call->changed.wait(wait, [&] { return call->done || (call->cancelled && !call->started); });
    const bool ran = call->done;
    wait.unlock();
    const std::lock_guard guard(queue.mutex);
    queue.pending.erase(call);
    return ran;
}

void TWindowCalls::RunQueued(Queue &queue)
{
    std::deque<std::shared_ptr<Pending>> batch;
    {
        const std::lock_guard guard(queue.mutex);
        batch.swap(queue.waiting);
        queue.runPosted = false;
    }
    for (const auto &call : batch) {
        {
            const std::lock_guard guard(call->mutex);
            if (call->cancelled)
                continue;
            call->started = true;
        }
        call->fn();
        const std::lock_guard guard(call->mutex);
        call->done = true;
        call->changed.notify_all();
    }
}

void TWindowCalls::Close()
{
    std::set<std::shared_ptr<Pending>> pending;
    {
        const std::lock_guard guard(queue_->mutex);
        queue_->closed = true;
        pending = queue_->pending;
        queue_->waiting.clear();
    }
    for (const auto &call : pending) {
        const std::lock_guard guard(call->mutex);
        call->cancelled = true;
        call->changed.notify_all();
    }
}

bool TWindowCalls::Closed() const
{
    const std::lock_guard guard(queue_->mutex);
    return queue_->closed;
}

bool TWindowLines::Append(std::string line)
{
    QCoreApplication *const app = QCoreApplication::instance();
    const bool onWindow = app != nullptr && QThread::currentThread() == app->thread();
    std::unique_lock lock(mutex_);
    if (refused_)
        return false;
    lines_.push_back(std::move(line));
    const std::uint64_t mine = ++appended_;
    if (onWindow) {
        // Waiting here for another caller's flush would wait for this thread.
        lock.unlock();
        if (calls_.Closed())
            return false;
        Flush();
        return true;
    }
    while (through_ < mine) {
        if (refused_)
            return false;
        if (flushing_) {
            flushed_.wait(lock);
            continue;
        }
        // This caller takes the lines of everyone who waits to the window.
        flushing_ = true;
        lock.unlock();
        const bool ran = calls_.Call([this] { Flush(); });
        lock.lock();
        flushing_ = false;
        if (!ran)
            refused_ = true;
        flushed_.notify_all();
    }
    return true;
}

void TWindowLines::Flush()
{
    std::vector<std::string> lines;
    std::uint64_t upTo = 0;
    {
        const std::lock_guard lock(mutex_);
        lines.swap(lines_);
        upTo = appended_;
    }
    if (!lines.empty())
        sink_(lines);
    const std::lock_guard lock(mutex_);
    through_ = std::max(through_, upTo);
    flushed_.notify_all();
}

} // namespace platform
