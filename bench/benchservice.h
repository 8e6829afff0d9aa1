// The scan server as the benches of a started window run it: settings and
// temporary files in a folder of their own, no display, the project's SANE
// folder (the test device alone), and the window started as the service.
#pragma once

#include "server/netth.h"

#include <functional>
#include <string>

class TForm1;

namespace benchsupport {

using ServiceBody = std::function<bool(TForm1 &form, const std::string &folder)>;

// Starts the window as the service on `ports` (0: a free one) and runs body
// once its servers are up; `folder` holds the settings and temporary files.
// Returns main's exit code: 0 when body passed. Call first thing in main,
// with nothing else of Qt made yet.
int RunWithService(int &argc, char **argv, const net::Ports &ports, const ServiceBody &body);

} // namespace benchsupport
