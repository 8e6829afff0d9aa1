// Start-up on a machine without scanners. SANE reads its configuration folder
// once per process, so this runs in a process of its own whose SANE_CONFIG_DIR
// names an empty folder.
#include "platform/statusbar.h"
#include "platform/twain/twain.h"
#include "tests/server/formfixture.h"

#include <QCheckBox>
#include <QToolButton>

using namespace server;

namespace {

using MainWindowWithoutScanners = FormFixture;

TEST_F(MainWindowWithoutScanners, StartUpSaysSoAndRunsOn)
{
    const QString prompt = QStringLiteral("Select a scanner!!");
    Store("Scanner", TestDevice);
    Store("Description", "Room 2");
    Store("AutoStart", "1");
    TForm1 &f = Create();
    ASSERT_EQ(f.Twain1->SourceCount(), 0) << "SANE_CONFIG_DIR must name an empty folder";
    EXPECT_EQ(messages.Messages(), std::vector<QString>{QStringLiteral("No TWAIN source!")});
    EXPECT_EQ(SelectedSource, -1);
    EXPECT_EQ(f.StatusBar1->PanelText(0), prompt);
    EXPECT_FALSE(ServerRunning);
    EXPECT_FALSE(f.isMinimized());
    EXPECT_TRUE(f.CheckBox1->isChecked()) << "the box shows the setting all the same";

    messages.Clear();
    f.ToolButton3->click();
    EXPECT_EQ(messages.Messages(), std::vector<QString>{prompt});
    EXPECT_FALSE(ServerRunning);

    // The choice offers nothing to choose.
    f.ToolButton1->click();
    EXPECT_EQ(f.StatusBar1->PanelText(0), prompt);
    EXPECT_EQ(SelectedSource, -1);
}

} // namespace
