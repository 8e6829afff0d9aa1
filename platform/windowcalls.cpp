#include "platform/windowcalls.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>

namespace platform {

namespace {

// A caller looks this long for its answer before it sleeps: the window thread
// answers most calls sooner, and waking a sleeper costs it more than the call.
constexpr std::chrono::microseconds SpinBeforeSleep{50};

template<typename Ready> void SpinWhileNot(const Ready &ready)
{
    const auto end = std::chrono::steady_clock::now() + SpinBeforeSleep;
    while (!ready() && std::chrono::steady_clock::now() < end) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

} // namespace

struct TWindowCalls::Pending
{
    std::function<void()> fn;
    std::atomic<bool> settled{false};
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

    SpinWhileNot([&] { return call->settled.load(std::memory_order_acquire); });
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
        {
            const std::lock_guard guard(call->mutex);
            call->done = true;
            call->settled.store(true, std::memory_order_release);
        }
        // Outside the lock: the caller wakes to a free mutex.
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
        // Waiting here for a flush queued by another caller would wait for this thread.
        lock.unlock();
        if (calls_.Closed())
            return false;
        Flush();
        return true;
    }
    if (!flushQueued_) {
        // No flush waits to start: this caller queues one, which takes every
        // line that comes in before it runs.
        flushQueued_ = true;
        lock.unlock();
        const bool ran = calls_.Call([this] { Flush(); });
        lock.lock();
        if (!ran) {
            refused_ = true;
            flushQueued_ = false;
            flushed_.notify_all();
        }
    }
    while (through_ < mine && !refused_) {
        lock.unlock();
        SpinWhileNot([&] { return through_.load(std::memory_order_acquire) >= mine; });
        lock.lock();
        if (through_ < mine && !refused_)
            flushed_.wait(lock);
    }
    return through_ >= mine;
}

void TWindowLines::Flush()
{
    std::vector<std::string> lines;
    std::uint64_t upTo = 0;
    {
        const std::lock_guard lock(mutex_);
        flushQueued_ = false;
        lines.swap(lines_);
        upTo = appended_;
    }
    if (!lines.empty())
        sink_(lines);
    {
        const std::lock_guard lock(mutex_);
        through_ = std::max(through_.load(), upTo);
    }
    flushed_.notify_all();
}

} // namespace platform
