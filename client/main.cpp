// Orvane: one instance per user; a second start brings the first forward.
#include "client/scan.h"
#include "platform/singleinstance.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    platform::TSingleInstance instance(QString::fromLatin1(client::MutexName),
                                       QString::fromLatin1(client::RestoreMessageName));
    switch (instance.Acquire()) {
    case platform::TSingleInstance::Outcome::First:
        break;
    case platform::TSingleInstance::Outcome::Second:
        return 0;
    case platform::TSingleInstance::Outcome::Failed:
        std::fprintf(stderr, "Orvane: %s\n", qPrintable(instance.ErrorText()));
        return 1;
    }
    client::RestoreMessage = &instance;

    QApplication::setApplicationName(QString::fromLatin1(client::ApplicationTitle));
    // Desktops match windows to their menu entry by the entry's name (the
    // Wayland app id) and by the window class, the application name above.
    QGuiApplication::setDesktopFileName(QStringLiteral("orvane"));
    // Closing the main window ends the program, even while the viewer stays open.
    QApplication::setQuitOnLastWindowClosed(false);

    int result = 0;
    {
        // The main window first: its creation runs before any other window exists.
        TScanF scanF;
        client::CreateOtherWindows(scanF);
        QObject::connect(&scanF, &TScanF::Closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        scanF.show();
        result = QApplication::exec();
    }

    client::RestoreMessage = nullptr;
    instance.Release();
    return result;
}
