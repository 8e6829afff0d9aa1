// Another start of a program for the single-instance tests.
//   singleinstance_helper start  -> exit 0 first, 1 second, 2 failed (lock released)
//   singleinstance_helper crash  -> takes the lock and dies without releasing it
#include "platform/singleinstance.h"

#include <QCoreApplication>
#include <cstring>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 3;
    platform::TSingleInstance instance(QStringLiteral("MutexOrvaneServer"),
                                       QStringLiteral("OrvaneServer"));
    const platform::TSingleInstance::Outcome outcome = instance.Acquire();
    if (std::strcmp(argv[1], "crash") == 0) {
        if (outcome != platform::TSingleInstance::Outcome::First)
            return 1;
        ::_exit(0); // no destructor runs: the lock stays behind
    }
    switch (outcome) {
    case platform::TSingleInstance::Outcome::First:
        return 0;
    case platform::TSingleInstance::Outcome::Second:
        return 1;
    case platform::TSingleInstance::Outcome::Failed:
        return 2;
    }
    return 3;
}
