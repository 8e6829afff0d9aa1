// Prints the sources the layer lists, one "product name<TAB>family" a line,
// and on stderr how long the listing took.
#include "platform/twain/twain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    const QCoreApplication app(argc, argv);
    twain::TTwainManager manager;
    QElapsedTimer clock;
    clock.start();
    if (!manager.LoadSourceManager()) {
        std::fprintf(stderr, "listing failed\n");
        return 1;
    }
    std::fprintf(stderr, "listed %d sources in %lld ms\n", manager.SourceCount(), clock.elapsed());
    for (int i = 0; i < manager.SourceCount(); ++i)
        std::printf("%s\t%s\n", manager.Source(i)->ProductName().c_str(),
                    manager.Source(i)->ProductFamily().c_str());
    return 0;
}
