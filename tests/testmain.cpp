#include "tests/testsupport.h"

#include <QApplication>
#include <gtest/gtest.h>

#ifdef ORVANE_SANE_TEST_BACKEND
#include <dlfcn.h>
#endif

// Widget tests need a QApplication; CTest runs them on the offscreen platform.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef ORVANE_SANE_TEST_BACKEND
    // SANE unloads its backends at sane_exit, and a leak found later inside
    // one would name no library. Kept loaded, the test backend's own leaks
    // can be suppressed by its name (tests/sanitizers/lsan.supp).
    (void)dlopen(ORVANE_SANE_TEST_BACKEND, RTLD_NOW | RTLD_NODELETE);
#endif
    // Before Qt reads the environment: the caller's folders are no test's.
    const testsupport::TestEnvironment environment;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
