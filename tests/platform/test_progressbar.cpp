/*
 * Checks a progress bar made of separate blocks, both by the number it reports in FullBlocks and
 * by the pixels it paints. The tests set size, range and value, draw the bar into an image through
 * Render and compare single pixels along its middle row. The space inside the frame and padding is
 * the track; the value's share of it is filled, and only blocks that fit there whole are drawn.
 * The block count is worked out again in the tests, so rounding has to agree to the pixel.
 */
#include "platform/progressbar.h"

#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

using platform::TQProgressBar;

namespace {

// Grabbing paints the widget without showing it. The fixed format makes the colours comparable,
// and image and widget coordinates agree as long as one widget pixel is one image pixel.
QImage Render(TQProgressBar &bar)
{
    return bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(ProgressBar, StartsHiddenAtZeroOfThirtyFiveWithoutCaption)
{
    QWidget window;
    TQProgressBar bar(&window);
    // Showing a parent also shows its children unless they were hidden on purpose, so this proves
    // that the bar hides itself.
    window.show();
    EXPECT_TRUE(bar.isHidden());
    EXPECT_EQ(bar.BlockSize(), 5);
    EXPECT_EQ(bar.BlockSpace(), 2);
    EXPECT_EQ(bar.BarColor(), QColor(166, 202, 240));
    EXPECT_EQ(bar.ShapeColor(), QColor(0, 60, 116));
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 35);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(bar.orientation(), Qt::Horizontal);
    EXPECT_FALSE(bar.isTextVisible());
    EXPECT_TRUE(bar.toolTip().isEmpty());
}

// At 250 pixels the track is 246, a little over 7 per step, which is one block with its gap. At 17
// the fill is 246 * 17 / 35 = 119, and (119 + 2) / 7 gives 17 blocks.
TEST(ProgressBar, EveryStepOfTheWindowsBarAddsOneBlockOfFivePixelsWithTwoPixelGaps)
{
    TQProgressBar bar;
    bar.resize(250, 20);
    const int middle = 10;
    for (const int position : {0, 1, 2, 17, 34, 35}) {
        SCOPED_TRACE(position);
        bar.setValue(position);
        EXPECT_EQ(bar.FullBlocks(), position);
        const QImage image = Render(bar);
        // Frame, white padding, then the blocks from the left; the rest stays white.
        EXPECT_EQ(QColor(image.pixel(125, 0)), TQProgressBar::DefaultShapeColor());
        EXPECT_EQ(QColor(image.pixel(0, middle)), TQProgressBar::DefaultShapeColor());
        EXPECT_EQ(QColor(image.pixel(249, middle)), TQProgressBar::DefaultShapeColor());
        EXPECT_EQ(QColor(image.pixel(1, middle)), TQProgressBar::BackgroundColor());
        for (int x = TQProgressBar::Inset; x < 248; ++x) {
            const int offset = x - TQProgressBar::Inset;
            // The quotient is the index of the block and the remainder the place in it: 0 to 4 are
            // painted, 5 and 6 are the gap.
            const bool inBlock = offset / 7 < position && offset % 7 < 5;
            const QColor expected =
                inBlock ? TQProgressBar::SkyColor() : TQProgressBar::BackgroundColor();
            ASSERT_EQ(QColor(image.pixel(x, middle)), expected) << "at x " << x;
        }
    }
}

TEST(ProgressBar, BlocksAreShadedAcrossTheirHeightOnly)
{
    TQProgressBar bar;
    bar.resize(250, 20);
    bar.setValue(35);
    const QImage image = Render(bar);
    // Rows 2 and 17 are the first and last inside the padding of a bar 20 high. The plain bar
    // colour lies between them, which is why the other tests sample the middle row.
    const QColor top(image.pixel(4, 2));
    const QColor bottom(image.pixel(4, 17));
    EXPECT_GT(top.lightness(), TQProgressBar::SkyColor().lightness());
    EXPECT_LT(bottom.lightness(), TQProgressBar::SkyColor().lightness());
    // Visits the first column of each of the 35 blocks, from x = 2 to x = 240.
    for (int x = 2; x < 245; x += 7)
        EXPECT_EQ(image.pixel(x, 2), image.pixel(2, 2)) << "at x " << x;
}

// The last block needs its own 5 pixels but not the gap after it. At value 1 the fill is 2 and (2
// + 2) / 7 is 0; at value 2 it is 5 and (5 + 2) / 7 is 1. A bar 4 pixels wide has no track and so
// no blocks.
TEST(ProgressBar, APartlyFilledBlockIsNotDrawn)
{
    struct Case
    {
        int width;
        int value;
        int blocks;
    };
    // Track 100 px: 100 / 35 px per step.
    for (const Case c : {Case{104, 1, 0}, Case{104, 2, 1}, Case{104, 4, 1}, Case{104, 5, 2},
                         Case{104, 35, 14}, Case{4, 35, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + " px at " + std::to_string(c.value));
        TQProgressBar bar;
        bar.resize(c.width, 20);
        bar.setValue(c.value);
        EXPECT_EQ(bar.FullBlocks(), c.blocks);
        if (c.width < 20)
            continue;
        const QImage image = Render(bar);
        const int afterLast = TQProgressBar::Inset + c.blocks * 7;
        for (int x = afterLast; x < c.width - 2; ++x) {
            ASSERT_EQ(QColor(image.pixel(x, 10)), TQProgressBar::BackgroundColor()) << "x " << x;
        }
        if (c.blocks > 0) {
            // The two columns before afterLast are the gap, so the third one back is the last
            // column of the last block.
            EXPECT_EQ(QColor(image.pixel(afterLast - 3, 10)), TQProgressBar::SkyColor());
        }
    }
}

// Blocks of any size and space, in any colours: the search dialog's bar is
// 161 x 9 with blocks of 10 and a space of 1 over 15 steps.
TEST(ProgressBar, TakesItsBlockSizeSpaceAndColours)
{
    struct Case
    {
        int width;
        int height;
        int size;
        int space;
        int maximum;
        QColor bar;
        QColor shape;
    };
    // The second case has no space, so its blocks join into one solid bar. At the maximum its
    // track of 116 holds 38 blocks of 3 pixels and the last 2 stay in the background colour.
    for (const Case c : {Case{161, 9, 10, 1, 15, QColor(166, 202, 240), QColor(0, 60, 116)},
                         Case{120, 12, 3, 0, 10, QColor(200, 40, 40), QColor(10, 120, 10)},
                         Case{250, 20, 5, 2, 35, QColor(166, 202, 240), QColor(0, 60, 116)}}) {
        TQProgressBar bar;
        bar.resize(c.width, c.height);
        bar.SetBlocks(c.size, c.space);
        bar.SetBarColor(c.bar);
        bar.SetShapeColor(c.shape);
        bar.setRange(0, c.maximum);
        const int track = c.width - 2 * TQProgressBar::Inset;
        const int middle = c.height / 2;
        const int pitch = c.size + c.space;
        for (int position = 0; position <= c.maximum; ++position) {
            SCOPED_TRACE(std::to_string(c.size) + "+" + std::to_string(c.space) + " at " +
                         std::to_string(position));
            bar.setValue(position);
            // Multiplied before dividing, or the fraction lost per step would add up: 157 * 14 /
            // 15 is 146, but 157 / 15 * 14 only 140.
            const int filled = track * position / c.maximum;
            const int blocks = (filled + c.space) / pitch;
            ASSERT_EQ(bar.FullBlocks(), blocks);
            const QImage image = Render(bar);
            EXPECT_EQ(QColor(image.pixel(c.width / 2, 0)), c.shape);
            EXPECT_EQ(QColor(image.pixel(0, middle)), c.shape);
            EXPECT_EQ(QColor(image.pixel(c.width - 1, middle)), c.shape);
            for (int x = TQProgressBar::Inset; x < c.width - TQProgressBar::Inset; ++x) {
                const int offset = x - TQProgressBar::Inset;
                const bool inBlock = offset / pitch < blocks && offset % pitch < c.size;
                ASSERT_EQ(QColor(image.pixel(x, middle)),
                          inBlock ? c.bar : TQProgressBar::BackgroundColor())
                    << "at x " << x;
            }
        }
    }
}

// Size is raised to 1 and space to 0, which also keeps the sum of both, the divisor of the block
// count, above zero. A width of 40 leaves a track of 36, filled by 36 blocks of one pixel.
TEST(ProgressBar, ABlockIsNeverNarrowerThanOnePixel)
{
    TQProgressBar bar;
    bar.SetBlocks(0, -3);
    EXPECT_EQ(bar.BlockSize(), 1);
    EXPECT_EQ(bar.BlockSpace(), 0);
    bar.resize(40, 10);
    bar.setValue(35);
    EXPECT_EQ(bar.FullBlocks(), 36);
}

} // namespace
