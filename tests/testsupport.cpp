#include "testsupport.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport {

namespace {
std::optional<std::string> currentValue(const std::string &name)
{
    if (const char *v = std::getenv(name.c_str()))
        return std::string(v);
    return std::nullopt;
}

void applyValue(const std::string &name, const std::optional<std::string> &value)
{
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}
} // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), old_(currentValue(name_))
{
    applyValue(name_, value);
}

ScopedEnv::~ScopedEnv()
{
    applyValue(name_, old_);
}

TempConfigHome::TempConfigHome() : env_("XDG_CONFIG_HOME", dir_.path().toStdString()) {}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace testsupport
