// Runs where SANE lists no device at all.
#include "platform/twain/twain.h"
#include "tests/client/clientfixture.h"

using namespace client;

using namespace clienttest;

namespace {

using NoScanner = ClientFixture;

TEST_F(NoScanner, LocalModeWithoutAnySourceSaysNothingAndAsksForAScanner)
{
    Store("Scanner", "local");
    // A device name is stored although no source exists, so SelectedSource must stay at -1 and the
    // form reports through its status text, without a message box.
    Store("Local", TestDevice);
    TScanF &f = Create();
    EXPECT_EQ(f.Twain1->SourceCount(), 0);
    EXPECT_EQ(SelectedSource, -1);
    f.show();
    EXPECT_EQ(Status(), QStringLiteral("Select a scanner"));
    EXPECT_TRUE(messages.Messages().empty());
}

} // namespace
