/*
 * Checks the conversions between numbers, TW_FIX32 and text. A table gives the expected halves and
 * text for each number, and smaller tests cover NaN, the way back to a number and the choice of
 * separator. The fraction is a count of 65536ths throughout.
 */
#include "platform/twain/twain.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace twain;

namespace {

// whole is rounded down and frac is added to it, also below zero: -1.5 is -2 + 32768/65536.
struct Fix32Case
{
    long double value;
    std::int16_t whole;
    std::uint16_t frac;
    const char *text; // with "." as the separator
};

// Scaled, then 0.5 added, then ties to even: n/65536 lands on n when n is even
// and on n + 1 when it is odd.
const Fix32Case Fix32Cases[] = {
    {300, 300, 0, "300.0"},
    {150.5L, 150, 32768, "150.32768"},
    {0, 0, 0, "0.0"},
    {1, 1, 0, "1.0"},
    {9600, 9600, 0, "9600.0"},
    {2 / 65536.0L, 0, 2, "0.2"},
    {3 / 65536.0L, 0, 4, "0.4"},
    {0.4L / 65536, 0, 1, "0.1"},
    {0.6L / 65536, 0, 1, "0.1"},
    {-1.5L, -2, 32768, "-2.32768"},
    {-1, -1, 0, "-1.0"},
    {-1 / 65536.0L, 0, 0, "0.0"},
    {-2 / 65536.0L, -1, 65534, "-1.65534"},
    {200 / 25.4L, 7, 57280, "7.57280"},
    {32767.99L, 32767, 64881, "32767.64881"},
    // Out of 32-bit range: clamped, not wrapped.
    {40000, 32767, 65535, "32767.65535"},
    {-40000, -32768, 0, "-32768.0"},
};

TEST(Fix32, FromNumberRoundsHalfToEvenAfterAddingAHalf)
{
    for (const Fix32Case &c : Fix32Cases) {
        SCOPED_TRACE(static_cast<double>(c.value));
        // For 3/65536, 3 + 0.5 = 3.5 goes to the even 4; for 2/65536, 2.5 goes to 2. For -1/65536,
        // -0.5 goes to 0.
        const TW_FIX32 fix = FloatToFix32(c.value);
        EXPECT_EQ(fix.Whole, c.whole);
        EXPECT_EQ(fix.Frac, c.frac);
        EXPECT_EQ(Fix32ToText(fix, '.'), c.text);
    }
}

TEST(Fix32, NotANumberBecomesZero)
{
    // Converting NaN to an integer is undefined in C++, so it needs a defined result of its own.
    const TW_FIX32 fix = FloatToFix32(std::nanl(""));
    EXPECT_EQ(fix.Whole, 0);
    EXPECT_EQ(fix.Frac, 0);
}

TEST(Fix32, ToNumberIsWholePlusFractionOver65536)
{
    const struct
    {
        TW_FIX32 fix;
        long double value;
    } cases[] = {
        {{300, 0}, 300},       {{150, 32768}, 150.5L},
        {{-2, 32768}, -1.5L},  {{7, 57282}, 7 + 57282 / 65536.0L},
        {{-32768, 0}, -32768}, {{32767, 65535}, 32767 + 65535 / 65536.0L},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<double>(c.value));
        // Exact comparison is right here: 32 bits fit a long double without rounding.
        EXPECT_EQ(Fix32ToFloat(c.fix), c.value);
    }
}

TEST(Fix32, TextUsesTheGivenSeparatorAndTheRawFraction)
{
    EXPECT_EQ(Fix32ToText({150, 32768}, ','), "150,32768");
    EXPECT_EQ(Fix32ToText({300, 0}, ','), "300,0");
    EXPECT_EQ(Fix32ToText({-2, 32768}, ','), "-2,32768");
    EXPECT_EQ(Fix32ToText({0, 5}, '.'), "0.5"); // 5/65536, not a half
}

} // namespace
