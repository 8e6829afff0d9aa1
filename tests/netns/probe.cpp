// Broadcasts the discovery probe until a server answers on UDP 396, then
// prints the sender's address and the reply text. Exit 0 on a reply, 1 if none
// came within the given seconds.
#include "platform/net/udpclient.h"
#include "platform/net/udpserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const QByteArray probe("\x00\x10\x70\x60", 4);
    const QByteArray header("\x99\x10\x70\x60", 4);

    bool answered = false;
    platform::TIdUDPServer listener(
        197004, [&](const QByteArray &data, const std::string &peer, quint16) {
            if (answered || !data.startsWith(header))
                return;
            answered = true;
            std::printf("%s %s\n", peer.c_str(), data.mid(4).constData());
        });
    if (!listener.SetActive(true)) {
        std::fprintf(stderr, "%s\n", listener.LastError().c_str());
        return 2;
    }
    platform::TIdUDPClient sender("255.255.255.255", 197003);
    QElapsedTimer clock;
    clock.start();
    qint64 lastSend = -1000;
    while (!answered && clock.elapsed() < seconds * 1000) {
        if (clock.elapsed() - lastSend >= 500) {
            lastSend = clock.elapsed();
            sender.SetActive(true);
            sender.SetBroadcastEnabled(true);
            if (!sender.SendBuffer(probe))
                std::fprintf(stderr, "send: %s\n", sender.LastError().c_str());
            sender.SetActive(false);
        }
        app.processEvents(QEventLoop::AllEvents, 50);
    }
    return answered ? 0 : 1;
}
