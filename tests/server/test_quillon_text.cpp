/*
 * Checks the server's pure text and lookup functions with fixed values, so neither a window nor a
 * scanner is needed. The locale is passed in explicitly, which keeps the expected time stamps
 * independent of the machine's settings. The lookup and message tests compare exact indexes and
 * whole lists, so a changed order fails as well.
 */
#include "server/quillon.h"

#include <gtest/gtest.h>

using namespace server;

namespace {

TEST(LogTimeStamp, ShortDateThenLongTimeWithoutZone)
{
    struct Case
    {
        const char *locale;
        QDateTime when;
        const char *expected;
    };
    // The locale decides the number of year digits: two for de_DE and en_US, four for en_GB. The
    // en_GB row lies one second past midnight, which is enough to keep the time.
    const Case cases[] = {
        {"de_DE", QDateTime(QDate(2026, 12, 15), QTime(6, 33, 5)), "15.12.26 06:33:05"},
        {"en_US", QDateTime(QDate(2026, 12, 15), QTime(18, 3, 5)), "12/15/26 6:03:05 PM"},
        {"en_GB", QDateTime(QDate(2026, 1, 2), QTime(0, 0, 1)), "02/01/2026 00:00:01"},
        // Milliseconds do not count: midnight still drops the time.
        {"de_DE", QDateTime(QDate(2026, 12, 15), QTime(0, 0, 0, 999)), "15.12.26"},
        {"en_US", QDateTime(QDate(2026, 12, 15), QTime(0, 0)), "12/15/26"},
    };
    for (const Case &c : cases) {
        const QLocale locale(QString::fromLatin1(c.locale));
        // Newer locale data put a narrow no-break space before AM/PM.
        const QString text = LogDateTimeText(c.when, locale).replace(QChar(0x202f), u' ');
        EXPECT_EQ(text.toStdString(), c.expected) << c.locale;
    }
}

TEST(LogTimeStamp, TheLongTimeFormatLosesOnlyItsZone)
{
    for (const char *name : {"C", "de_DE", "en_US", "fr_FR", "ja_JP", "hu_HU"}) {
        const QLocale locale(QString::fromLatin1(name));
        const QString format = LongTimeFormat(locale);
        EXPECT_FALSE(format.contains(QLatin1Char('t'))) << name << ": " << format.toStdString();
        EXPECT_TRUE(format.contains(QLatin1String("ss"))) << name << ": " << format.toStdString();
        // In a Qt time format "t" stands for the zone. Cutting it from "HH:mm:ss t" must take the
        // space along, or a stamp would end in a blank.
        EXPECT_EQ(format, format.trimmed()) << name;
    }
}

TEST(StoredSource, TheLastExactMatchWins)
{
    const std::vector<std::string> names = {"Noname frontend-tester", "Acme Flatbed",
                                            "Noname frontend-tester", "acme flatbed"};
    // Indexes 0 and 2 hold the same name and the later one is returned. Case and trailing blanks
    // count, so neither "acme flatbed" nor "Acme Flatbed " finds index 1.
    EXPECT_EQ(FindStoredSource(names, "Noname frontend-tester"), 2);
    EXPECT_EQ(FindStoredSource(names, "Acme Flatbed"), 1);
    EXPECT_EQ(FindStoredSource(names, "acme flatbed"), 3);
    EXPECT_EQ(FindStoredSource(names, "Acme Flatbed "), -1);
    EXPECT_EQ(FindStoredSource(names, ""), -1);
    EXPECT_EQ(FindStoredSource({"", "x"}, ""), 0) << "an unnamed source matches an empty name";
    EXPECT_EQ(FindStoredSource({}, "Acme Flatbed"), -1);
}

TEST(StartupMessages, NamesWhatIsMissingInOrder)
{
    using Messages = std::vector<QString>;
    const QString notInstalled = QStringLiteral("TWAIN is not installed!");
    const QString noSource = QStringLiteral("No TWAIN source!");
    EXPECT_EQ(StartupTwainMessages(false, 0), (Messages{notInstalled, noSource}));
    EXPECT_EQ(StartupTwainMessages(true, 0), (Messages{noSource}));
    // An empty list means that start-up has nothing to report.
    EXPECT_EQ(StartupTwainMessages(true, 2), Messages{});
    // No library lists no source, whatever a stale count says.
    EXPECT_EQ(StartupTwainMessages(false, 2), (Messages{notInstalled, noSource}));
}

} // namespace
