// Writes the server's autostart entry the way the server window does, for a
// program at the path given, so the installed layout can be checked with it.
#include "platform/autostart.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PROGRAM\n", argv[0]);
        return 2;
    }
    const platform::AutostartEntry entry("OrvaneServer");
    if (!entry.Write("\"" + std::string(argv[1]) + "\"", "Orvane Server")) {
        std::fprintf(stderr, "could not write %s\n", entry.FileName().c_str());
        return 1;
    }
    std::printf("%s\n", entry.FileName().c_str());
    return 0;
}
