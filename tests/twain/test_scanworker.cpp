#include "platform/twain/scanworker.h"

#include <gtest/gtest.h>

namespace {

using twain::detail::NextReadSize;

// A backend that ends its producer thread in the read handing over a frame's
// last byte must not catch that thread still at work: the last byte waits.
TEST(ScanWorkerReads, TheLastByteOfAFrameWaitsForTheProducer)
{
    struct Case
    {
        std::uint64_t frame, received;
        std::size_t buffer, want;
    } const cases[] = {
        {0, 0, 4096, 4096},                                   // size unknown: nothing to hold back
        {0, 1u << 20, 4096, 4096},                            // still unknown, far along
        {100, 0, 4096, 99},                                   // one read would end the frame
        {100, 98, 4096, 1},        {100, 99, 4096, 0},        // only the last byte left: wait first
        {100, 100, 4096, 0},       {100, 120, 4096, 0},       // more than announced: still wait
        {1, 0, 4096, 0},           {1u << 20, 0, 4096, 4096}, // far from the end: whole reads
        {4097, 0, 4096, 4096},     {4097, 1, 4096, 4095},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame << " bytes, " << c.received << " read");
        EXPECT_EQ(NextReadSize(c.frame, c.received, c.buffer), c.want);
    }
}

} // namespace
