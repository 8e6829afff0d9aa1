// Readable effects in test failure messages.
#pragma once

#include "client/remote.h"

#include <ostream>
#include <sstream>

namespace client::remote {

// std::visit needs an overload for every alternative, so a new kind of effect does not compile
// here until Printer can print it.
inline std::string Describe(const Effect &effect)
{
    std::ostringstream out;
    struct Printer
    {
        std::ostringstream &out;
        void operator()(const SetRemoteDescription &e) { out << "Description(" << e.text << ")"; }
        void operator()(const SetPhysicalWidth &e) { out << "Width(" << e.inches << ")"; }
        void operator()(const SetPhysicalHeight &e) { out << "Height(" << e.inches << ")"; }
        // The flag prints as 1 or 0, since the stream is not set to boolalpha.
        void operator()(const SetRemoteConnected &e) { out << "Connected(" << e.connected << ")"; }
        void operator()(const ShowScannerStatus &) { out << "ScannerStatus"; }
        void operator()(const SetResolutions &e)
        {
            out << "Resolutions(";
            // Each item is followed by a comma, the last one too: 75 and 150 give
            // "Resolutions(75,150,)".
            for (const std::string &item : e.items)
                out << item << ",";
            out << ")";
        }
        void operator()(const SetScanId &e) { out << "ScanId(" << e.id << ")"; }
        void operator()(const ArmPoll &) { out << "ArmPoll"; }
        void operator()(const StartTransfer &) { out << "StartTransfer"; }
        void operator()(const ProcessPendingEvents &) { out << "ProcessPendingEvents"; }
        void operator()(const ShowMessage &e) { out << "Message(" << e.key << e.suffix << ")"; }
        void operator()(const StopBusy &) { out << "StopBusy"; }
    };
    std::visit(Printer{out}, effect);
    return out.str();
}

// GoogleTest finds PrintTo through the argument's namespaces, so it must stay beside the effect
// types. It also serves the elements of a compared vector.
inline void PrintTo(const Effect &effect, std::ostream *out)
{
    *out << Describe(effect);
}

} // namespace client::remote
