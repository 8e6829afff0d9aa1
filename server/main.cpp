// OrvaneServer: one instance per user; a second start brings the first forward.
#include "platform/singleinstance.h"
#include "server/about.h"
#include "server/netth.h"
#include "server/quillon.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    platform::TSingleInstance instance(QString::fromLatin1(server::MutexName),
                                       QString::fromLatin1(server::RestoreMessageName));
    switch (instance.Acquire()) {
    case platform::TSingleInstance::Outcome::First:
        break;
    case platform::TSingleInstance::Outcome::Second:
        return 0;
    case platform::TSingleInstance::Outcome::Failed:
        std::fprintf(stderr, "OrvaneServer: %s\n", qPrintable(instance.ErrorText()));
        return 1;
    }
    server::RestoreMessage = &instance;

    QApplication::setApplicationName(QString::fromLatin1(server::ApplicationTitle));
    // Desktops match windows to their menu entry by the entry's name (the
    // Wayland app id) and by the window class, the application name above.
    QGuiApplication::setDesktopFileName(QStringLiteral("orvane-server"));
    // Closing the main window ends the program, even while other windows hide.
    QApplication::setQuitOnLastWindowClosed(false);

    int result = 0;
    {
        TForm1 form;
        new TAboutF(&form); // owned by the window
        QObject::connect(&form, &TForm1::Closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        form.ShowAtStart();
        result = QApplication::exec();
    }
    // The network thread ends within one turn of its loop; let it go before Qt does.
    if (server::NetThread != nullptr)
        server::NetThread->WaitFor();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    server::RestoreMessage = nullptr;
    instance.Release();
    return result;
}
