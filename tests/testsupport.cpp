/*
 * Changes process-wide state for tests and turns the Qt event loop by hand. The scoped classes
 * save the old value in the constructor and put it back in the destructor, so nested scopes must
 * end in reverse order. TestEnvironment has no such undo: its changes to the variables outlast it.
 * Eventually and ProcessPendingEvents share one event turn, RunEventsOnce, and both give up after
 * a guard time.
 */
#include "tests/testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

extern char **environ;

namespace testsupport {

namespace {
std::optional<std::string> currentValue(const std::string &name)
{
    // The text is copied, since a later setenv may overwrite what getenv points to. A variable set
    // to nothing stays distinct from an unset one.
    if (const char *v = std::getenv(name.c_str()))
        return std::string(v);
    return std::nullopt;
}

void applyValue(const std::string &name, const std::optional<std::string> &value)
{
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}
} // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), old_(currentValue(name_))
{
    // old_ was read in the initialiser list, before this overwrites the variable.
    applyValue(name_, value);
}

ScopedEnv::~ScopedEnv()
{
    applyValue(name_, old_);
}

// dir_ is declared before env_, so the folder exists when the variable is set and goes only after
// the variable is restored.
TempConfigHome::TempConfigHome() : env_("XDG_CONFIG_HOME", dir_.path().toStdString()) {}

namespace {
bool isTempName(std::string_view name)
{
    std::string lower(name);
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "temp" || lower == "tmp";
}
} // namespace

TestEnvironment::TestEnvironment()
{
    // The programs find "temp" and "tmp" in any spelling.
    std::vector<std::string> names;
    // Names are gathered first, because unsetenv changes the array being walked.
    for (char **e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string_view::npos && isTempName(entry.substr(0, eq)))
            names.emplace_back(entry.substr(0, eq));
    }
    for (const std::string &name : names)
        ::unsetenv(name.c_str());

    // QTemporaryDir makes its folder 0700: private, as a runtime folder must be.
    if (runtime_.isValid())
        ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()).constData(), 1);

    // A relative or empty value is replaced too: "cfg" fails the test for a leading slash.
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if ((config == nullptr || *config != '/') && config_.isValid())
        ::setenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()).constData(), 1);
}

namespace {
void RunEventsOnce()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Outside an event loop deferred deletions wait to be asked for.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

::testing::AssertionResult Eventually(const std::function<bool()> &condition,
                                      std::chrono::milliseconds guard)
{
    const QDeadlineTimer deadline(guard);
    // The condition is tried before the clock, so one that comes true in the last turn still
    // passes.
    while (!condition()) {
        if (deadline.hasExpired())
            return ::testing::AssertionFailure()
                   << "the condition still did not hold after " << guard.count() << " ms";
        RunEventsOnce();
        QThread::msleep(1);
    }
    return ::testing::AssertionSuccess();
}

void ProcessPendingEvents()
{
    // Posted events come in the order they were posted: once this one has,
    // every earlier one has too.
    QObject sentinel;
    // After a timeout the sentinel's destructor drops its queued call, so the lambda cannot touch
    // a dead flag.
    bool reached = false;
    QMetaObject::invokeMethod(
        &sentinel, [&reached] { reached = true; }, Qt::QueuedConnection);
    const QDeadlineTimer deadline(HangGuard);
    while (!reached && !deadline.hasExpired())
        RunEventsOnce();
    // One more turn, which polls every socket after the sentinel came.
    RunEventsOnce();
    if (!reached)
        ADD_FAILURE() << "events posted to this thread were not delivered within "
                      << HangGuard.count() << " ms";
}

std::string ReadFile(const std::string &path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes)
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    oldLimit_ = limit.rlim_cur;
    // Ignored before the limit drops and restored after it rises, because the signal's default
    // action ends the process.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit moves, so the destructor may raise it again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = oldLimit_;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler_);
}

ScopedUmask::ScopedUmask(unsigned mask) : old_(::umask(static_cast<mode_t>(mask))) {}

ScopedUmask::~ScopedUmask()
{
    ::umask(static_cast<mode_t>(old_));
}

} // namespace testsupport
