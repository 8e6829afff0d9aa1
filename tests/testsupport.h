// Small fixtures shared by the tests.
#pragma once

#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace testsupport {

// Sets (or unsets, with no value) an environment variable for one scope.
class ScopedEnv
{
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A fresh settings folder: XDG_CONFIG_HOME points into a temporary folder.
class TempConfigHome
{
public:
    TempConfigHome();
    std::string path() const { return dir_.path().toStdString(); }
    std::string file(const std::string &relative) const { return path() + "/" + relative; }

private:
    QTemporaryDir dir_;
    ScopedEnv env_;
};

// What every test program starts with, whatever the caller's environment:
// no temporary folder variable in any spelling (each test names its own), a
// private runtime folder of its own, and a settings folder (CTest's, else a
// fresh one).
class TestEnvironment
{
public:
    TestEnvironment();
    TestEnvironment(const TestEnvironment &) = delete;
    TestEnvironment &operator=(const TestEnvironment &) = delete;

private:
    QTemporaryDir runtime_;
    QTemporaryDir config_;
};

// Lets this process write files of at most `bytes` bytes for one scope, as a
// full disk would: writes beyond fail with EFBIG instead of a signal.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    std::uint64_t oldLimit_ = 0;
    void (*oldHandler_)(int) = nullptr;
};

// The process's file-creation mask for one scope.
class ScopedUmask
{
public:
    explicit ScopedUmask(unsigned mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    unsigned old_;
};

// Only a guard against a hang: no test depends on how fast anything is.
inline constexpr std::chrono::milliseconds HangGuard{60000};

// Runs this thread's events, deferred deletions among them as in an event
// loop, until condition() holds; fails, saying how long it waited, once the
// guard has passed.
::testing::AssertionResult Eventually(const std::function<bool()> &condition,
                                      std::chrono::milliseconds guard = HangGuard);

// Delivers every event posted to this thread before the call and reads every
// socket that is readable by then. After a point that has made an event
// certain to be posted (a worker joined, a peer's bytes sent), what has not
// come by the return never comes: the way to show that something did not
// happen without waiting for a while.
void ProcessPendingEvents();

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &bytes);

} // namespace testsupport
