// A server window on a settings folder of its own, its message boxes recorded.
#pragma once

#include "platform/autostart.h"
#include "platform/messagebox.h"
#include "platform/registry.h"
#include "server/about.h"
#include "server/netth.h"
#include "server/quillon.h"
#include "tests/testsupport.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <utility>

class FormFixture : public ::testing::Test
{
protected:
    ~FormFixture() override
    {
        Destroy();
        // Threads of closed windows end within one turn of their loop.
        if (server::NetThread != nullptr)
            server::NetThread->WaitFor();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Free ports of the system's choosing by default: tests never take the real ones.
    TForm1 &Create(const net::Ports &ports = net::Ports{0, 0, 0})
    {
        Destroy();
        form = std::make_unique<TForm1>(nullptr, ports);
        form->SetCloseStopWait(0);
        about = new TAboutF(form.get()); // owned by the window
        return *form;
    }
    void Destroy()
    {
        if (form != nullptr)
            form->close();
        form.reset();
    }

    static void Store(const std::string &name, const std::string &value)
    {
        platform::TRegistry reg(platform::RootKey::LocalMachine);
        ASSERT_TRUE(reg.OpenKey(server::ServerKey, true));
        ASSERT_TRUE(reg.WriteString(name, value));
        reg.CloseKey();
    }
    static std::optional<std::string> Stored(const std::string &name)
    {
        platform::TRegistry reg(platform::RootKey::LocalMachine);
        if (!reg.OpenKey(server::ServerKey, false) || !reg.ValueExists(name))
            return std::nullopt;
        return reg.ReadString(name);
    }
    static std::string IniFile()
    {
        return platform::TRegistry::FileNameFor(platform::RootKey::LocalMachine);
    }
    static bool Exists(const std::string &path)
    {
        struct stat info
        {
        };
        return ::stat(path.c_str(), &info) == 0;
    }

    // Changes whenever a file is written or replaced, even with the same bytes.
    static std::pair<ino_t, long long> Stamp(const std::string &path)
    {
        struct stat info
        {
        };
        if (::stat(path.c_str(), &info) != 0)
            return {0, 0};
        return {info.st_ino,
                static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
    }

    QStringList LogLines() const
    {
        QStringList lines;
        for (QTextBlock b = form->Memo1->document()->begin(); b.isValid(); b = b.next())
            lines << b.text();
        return lines;
    }

    testsupport::TempConfigHome home;
    platform::ScopedMessageRecorder messages;
    std::unique_ptr<TForm1> form;
    TAboutF *about = nullptr;
};

inline const std::string TestDevice = "Noname frontend-tester";
