#include "platform/thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace platform {

class TThread::Runner : public QThread
{
public:
    explicit Runner(TThread &owner) : owner_(owner) {}

protected:
    void run() override { owner_.Execute(); }

private:
    TThread &owner_;
};

TThread::TThread() : runner_(std::make_unique<Runner>(*this))
{
    // Deleting later must happen on the window thread, whoever asks.
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
    // Direct: the request is posted from the worker the moment its body ends,
    // and the deletion itself runs on this object's (the window) thread.
    connect(
        runner_.get(), &QThread::finished, this,
        [this] {
            if (freeOnTerminate_)
                deleteLater();
        },
        Qt::DirectConnection);
}

TThread::~TThread()
{
    Terminate();
    WaitFor();
}

void TThread::Start()
{
    if (!runner_->isRunning() && !runner_->isFinished())
        runner_->start();
}

bool TThread::Running() const
{
    return runner_->isRunning();
}

bool TThread::Finished() const
{
    return runner_->isFinished();
}

void TThread::WaitFor()
{
    if (QThread::currentThread() == runner_.get())
        return; // waiting for oneself would never end
    QCoreApplication *app = QCoreApplication::instance();
    const bool onWindowThread = app != nullptr && QThread::currentThread() == app->thread();
    if (!onWindowThread) {
        runner_->wait();
        return;
    }
    while (!runner_->wait(QDeadlineTimer(20)))
        QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
}

bool TThread::Synchronize(const std::function<void()> &fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app == nullptr)
        return false;
    if (QThread::currentThread() == app->thread()) {
        fn();
        return true;
    }
    return QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

} // namespace platform
