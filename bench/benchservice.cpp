#include "bench/benchservice.h"

#include "platform/messagebox.h"
#include "platform/registry.h"
#include "server/about.h"
#include "server/quillon.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace benchsupport {

namespace {

bool Store(const std::string &name, const std::string &value)
{
    platform::TRegistry reg(platform::RootKey::LocalMachine);
    if (!reg.OpenKey(server::ServerKey, true) || !reg.WriteString(name, value))
        return false;
    reg.CloseKey();
    return true;
}

bool ServersUp()
{
    return server::NetThread != nullptr && server::NetThread->ServersActive();
}

} // namespace

int RunWithService(int &argc, char **argv, const net::Ports &ports, const ServiceBody &body)
{
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::printf("no temporary folder\n");
        return 1;
    }
    const std::string home = folder.path().toStdString();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    ::setenv("TEMP", home.c_str(), 1);
    ::setenv("SANE_CONFIG_DIR", ORVANE_SANE_CONFIG_DIR, 0);
    QApplication app(argc, argv);
    const platform::ScopedMessageRecorder messages;

    if (!Store("Scanner", "Noname frontend-tester") || !Store("Description", "Bench room") ||
        !Store("AutoStart", "1")) {
        std::printf("cannot store the settings\n");
        return 1;
    }
    bool pass = false;
    {
        TForm1 form(nullptr, ports);
        form.SetCloseStopWait(0);
        new TAboutF(&form); // owned by the window
        form.ShowAtStart();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!ServersUp() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!ServersUp()) {
            std::printf("the service did not start\n");
            return 1;
        }
        pass = body(form, home);
        form.close();
    }
    if (server::NetThread != nullptr)
        server::NetThread->WaitFor();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return pass ? 0 : 1;
}

} // namespace benchsupport
