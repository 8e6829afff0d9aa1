// The locale's number form.
#include "platform/locale.h"

#include <clocale>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(Locale, DecimalSeparatorFollowsTheProcessLocale)
{
    // The name is copied because a later setlocale call may overwrite the buffer its pointer
    // refers to, leaving nothing to restore.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(platform::LocaleDecimalSeparator(), '.');
    std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
