// The client's windows on a settings folder of their own, with a language file
// of the test's making next to the test program, and message boxes recorded.
#pragma once

#include "client/about.h"
#include "client/langf.h"
#include "client/scan.h"
#include "client/scanch.h"
#include "client/search.h"
#include "client/view.h"
#include "platform/messagebox.h"
#include "platform/net/tcpserver.h"
#include "platform/registry.h"
#include "tests/testsupport.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace clienttest {

inline const std::string TestDevice = "Noname frontend-tester";

// Runs action on the modal window the code under test opens, once it shows.
inline void WhenModal(std::function<void(QWidget &)> action)
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, action = std::move(action)] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            action(*modal);
        }
    });
    timer->start(10);
}

using testsupport::Eventually;

class ClientFixture : public ::testing::Test
{
protected:
    ClientFixture() { QFile::remove(QString::fromLocal8Bit(LanguageFilePath().c_str())); }
    ~ClientFixture() override
    {
        Destroy();
        QFile::remove(QString::fromLocal8Bit(LanguageFilePath().c_str()));
    }

    // The main window, then the other five as the program entry makes them.
    // By default the command port is one where nothing listens, so a stored
    // server is refused at once and never the real port is asked.
    TScanF &Create(int commandPort = ClosedPort())
    {
        Destroy();
        form = std::make_unique<TScanF>(nullptr, commandPort);
        client::CreateOtherWindows(*form);
        return *form;
    }
    // Creating and first showing: the texts reach the windows.
    TScanF &Start(int commandPort = ClosedPort())
    {
        TScanF &f = Create(commandPort);
        f.show();
        return f;
    }
    static int ClosedPort()
    {
        platform::TIdTCPServer probe(0, {});
        probe.SetActive(true);
        return probe.BoundPort();
    }
    void Destroy()
    {
        if (form != nullptr)
            form->close();
        form.reset();
    }

    static void WriteLanguages(const std::string &bytes)
    {
        testsupport::WriteFile(LanguageFilePath(), bytes);
    }
    static void Store(const std::string &name, const std::string &value)
    {
        platform::TRegistry reg(platform::RootKey::CurrentUser);
        ASSERT_TRUE(reg.OpenKey(client::ClientKey, true));
        ASSERT_TRUE(reg.WriteString(name, value));
        reg.CloseKey();
    }
    static std::optional<std::string> Stored(const std::string &name)
    {
        platform::TRegistry reg(platform::RootKey::CurrentUser);
        if (!reg.OpenKey(client::ClientKey, false) || !reg.ValueExists(name))
            return std::nullopt;
        return reg.ReadString(name);
    }
    QString Status() const { return form->StatusBar1->PanelText(0); }

    testsupport::TempConfigHome home;
    platform::ScopedMessageRecorder messages;
    std::unique_ptr<TScanF> form;
};

} // namespace clienttest
