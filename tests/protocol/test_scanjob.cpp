#include "server/scanjob.h"
#include "shared/scanforms.h"

#include <gtest/gtest.h>
#include <thread>

using namespace scanjob;
using namespace scanforms;

namespace {

TEST(ScanJobFormats, GeneralNumbersAndScanIds)
{
    // Numbers are rounded to 15 significant digits and trailing zeros are dropped:
    // 46371.27297453704 becomes 46371.2729745370 and then loses its last 0. With 15 digits before
    // the separator no fraction is left, so ...345.6 rounds up to ...346. Negative zero loses its
    // sign.
    struct Case
    {
        long double value;
        char separator;
        const char *expected;
    } const cases[] = {
        {8.5L, '.', "8.5"},
        {8.5L, ',', "8,5"},
        {14.0L, '.', "14"},
        {0.0L, '.', "0"},
        {-0.0L, '.', "0"},
        {11.69L, '.', "11.69"},
        {8.27L, ',', "8,27"},
        {7.8740234375L, '.', "7.8740234375"},
        {1.0L / 3, '.', "0.333333333333333"},
        {46371.27297453704L, '.', "46371.272974537"},
        {123456789012345.6L, '.', "123456789012346"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatGeneral(c.value, c.separator), c.expected);

    const QDate day(2026, 12, 15);
    // The whole part counts days from 30 December 1899, the fraction is the part of the day gone
    // by: noon gives .5, and 6:33:05 is 23585 of 86400 seconds, or .272974537.
    EXPECT_EQ(FormatGeneral(DateTimeToDays(QDateTime(day, QTime(12, 0))), '.'), "46371.5");
    EXPECT_EQ(FormatGeneral(DateTimeToDays(QDateTime(day, QTime(6, 33, 5))), '.'),
              "46371.272974537");
    EXPECT_EQ(FormatGeneral(DateTimeToDays(QDateTime(day, QTime(6, 33, 5))), ','),
              "46371,272974537");
    EXPECT_EQ(DateTimeToDays(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
}

TEST(ScanJobFormats, ResolutionFieldsAndUpperCase)
{
    const std::pair<const char *, int> cases[] = {
        {"300", 300},         {"75", 75},    {"", 100},    {"ABC", 100},
        {"300DPI", 100},      {" 300", 100}, {"-5", -5},   {"+150", 150},
        {"99999999999", 100}, {"3.5", 100},  {"+-5", 100}, // one sign only
    };
    for (const auto &[field, expected] : cases)
        EXPECT_EQ(ResolutionFromField(field), expected) << field;

    EXPECT_EQ(UpperAscii("getpar;0|0|8,5|14;sz\xe1"), "GETPAR;0|0|8,5|14;SZ\xe1");
}

TEST(ScanJobFormats, FramesForEachKindOfSource)
{
    const LayoutFrame area{1, 2, 5, 7};
    const LayoutFrame asSize{1, 2, 4, 5};
    struct Case
    {
        const char *family, *name;
        LayoutFrame expected;
    } const cases[] = {
        {"WIA", "Acme", asSize},    {"virtual device", "Acme wia-1", asSize},
        {"Wia Family", "", asSize}, {"flatbed", "Acme Flatbed", area},
        {"W I A", "WI A", area},    {"", "", area},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(FrameForSource(area, c.family, c.name) == c.expected)
            << c.family << " / " << c.name;
    const LayoutFrame atOrigin{0, 0, 8.5, 11.69};
    EXPECT_TRUE(FrameForSource(atOrigin, "WIA", "") == atOrigin);

    const std::pair<const char *, std::optional<double>> numbers[] = {
        {"8.5", 8.5},          {" 11.69 ", 11.69},      {"0", 0.0},
        {"-1.5", -1.5},        {"1E2", 100.0},          {"8,5", std::nullopt},
        {"", std::nullopt},    {"A", std::nullopt},     {"INF", std::nullopt},
        {"NAN", std::nullopt}, {"1.5.2", std::nullopt}, {"+-1.5", std::nullopt},
    };
    for (const auto &[text, expected] : numbers)
        EXPECT_EQ(ParseLocaleNumber(text, '.'), expected) << text;
    EXPECT_EQ(ParseLocaleNumber("8,5", ','), 8.5);
    EXPECT_EQ(ParseLocaleNumber("8.5", ','), std::nullopt);
}

TEST(ScanJobFormats, ParamsTextKeepsTheFieldsAsTheyAre)
{
    EXPECT_EQ(BuildParamsText("Scanner room 2", "Acme Flatbed", 8.5L, 14.0L,
                              {"75", "150", "300", "600"}, '.'),
              "Scanner room 2 (Acme Flatbed);8.5;14;75#150#300#600#");
    // A semicolon in the description is not escaped, so it looks like a field boundary to the
    // reader. Each resolution brings its own "#", and an empty list leaves nothing after the last
    // semicolon.
    EXPECT_EQ(BuildParamsText("a;b", "X", 8.5L, 11.69L, {}, ','), "a;b (X);8,5;11,69;");
}

class ScanJobStates : public ::testing::Test
{
protected:
    ScanJob job;
    const QDateTime now{QDate(2026, 12, 15), QTime(12, 0)};
    const std::string client = "192.168.1.20";

    std::string Start(const std::string &peer = "192.168.1.20")
    {
        // A refused start has no id; "<busy>" stands for it and cannot be mistaken for a number.
        return job.TryStart("300", "0|0|8.5|14", "SZ", now, peer, '.').id.value_or("<busy>");
    }
    ImageAnswer Poll(const std::string &id, const std::string &peer = "192.168.1.20")
    {
        std::string current;
        return job.Poll(id, peer, '.', current);
    }
};

TEST_F(ScanJobStates, BeforeTheFirstJobTheIdZeroWaits)
{
    // Before any job the id "0" waits for any address, while an empty id is already an error.
    EXPECT_EQ(Poll("0", "10.0.0.9"), ImageAnswer::Wait);
    EXPECT_EQ(Poll(""), ImageAnswer::Err);
    EXPECT_FALSE(job.PathForTransfer("10.0.0.9").has_value());
}

TEST_F(ScanJobStates, AReadyJobIsFetchedAgainAndAgainByItsClient)
{
    const std::string id = Start();
    EXPECT_EQ(id, "46371.5");
    // A refused start must leave the running job untouched: its id still waits in the next line.
    EXPECT_EQ(Start("10.0.0.2"), "<busy>");
    EXPECT_EQ(Poll(id), ImageAnswer::Wait);
    job.SetRunning();
    EXPECT_EQ(Poll(id), ImageAnswer::Wait);
    EXPECT_FALSE(job.PathForTransfer(client).has_value()); // not ready yet

    job.SetReady("/tmp/sctmp.jpg");
    EXPECT_TRUE(job.Snapshot().pickupArmed);
    // The right id is not enough; the address must be the one that started the job, for the poll
    // and for the path alike.
    EXPECT_EQ(Poll(id, "10.0.0.2"), ImageAnswer::Err); // another address
    EXPECT_FALSE(job.PathForTransfer("10.0.0.2").has_value());
    EXPECT_EQ(Poll(id), ImageAnswer::Trans);
    EXPECT_FALSE(job.Snapshot().pickupArmed);
    EXPECT_FALSE(job.PickupTimedOut()); // an expiry after TRANS changes nothing
    EXPECT_TRUE(job.Snapshot().busy);

    // Asking for the path does not end the job, only TransferDone does, so a client whose transfer
    // broke off can try again.
    EXPECT_EQ(job.PathForTransfer(client).value_or(""), "/tmp/sctmp.jpg");
    EXPECT_TRUE(job.Snapshot().busy); // a broken transfer leaves the job held
    job.TransferDone(client);
    EXPECT_FALSE(job.Snapshot().busy);
    EXPECT_EQ(Poll(id), ImageAnswer::Trans);
    EXPECT_EQ(job.PathForTransfer(client).value_or(""), "/tmp/sctmp.jpg");

    // A transfer that ends after a new job was taken leaves that job held.
    Start();
    // The new job is not ready yet, so the late end of the old transfer must not free it, although
    // it comes from the same client.
    job.TransferDone(client);
    EXPECT_TRUE(job.Snapshot().busy);
    EXPECT_EQ(Poll("46371.4"), ImageAnswer::Err);
}

TEST_F(ScanJobStates, AFailedJobAnswersErrsAndEndsTheJob)
{
    const std::string id = Start();
    job.SetFailed();
    EXPECT_EQ(Poll(id), ImageAnswer::Errs);
    EXPECT_FALSE(job.Snapshot().busy);
    // The first ERRS frees the job, but the failure is kept, so a client that asks again hears the
    // same and not WAIT.
    EXPECT_EQ(Poll(id), ImageAnswer::Errs);
    EXPECT_FALSE(job.PathForTransfer(client).has_value());
}

TEST_F(ScanJobStates, PickupTimeOutEndsAReadyJob)
{
    Start();
    job.SetReady("/tmp/sctmp.jpg");
    // The result tells whether the expiry ended a job. The second call finds no pickup armed and
    // returns false.
    EXPECT_TRUE(job.PickupTimedOut());
    EXPECT_FALSE(job.Snapshot().busy);
    EXPECT_FALSE(job.PickupTimedOut());
}

TEST_F(ScanJobStates, StoppingClearsOnlyTheBusyFlag)
{
    const std::string id = Start();
    job.ServiceStopped();
    const auto s = job.Snapshot();
    EXPECT_FALSE(s.busy);
    EXPECT_FALSE(s.ready);
    // The id outlives the stop, so its client is told to wait and not that the id is wrong; the
    // inputs stay as well until the next start.
    EXPECT_EQ(Poll(id), ImageAnswer::Wait);
    EXPECT_EQ(job.CurrentInputs().frame, "0|0|8.5|14");
    // A new job overwrites the previous one.
    EXPECT_NE(job.TryStart("abc", "1|2|3|4", "FF", now.addSecs(60), client, '.').id, std::nullopt);
    EXPECT_EQ(job.CurrentInputs().resolution, 100);
    EXPECT_EQ(job.CurrentInputs().mode, "FF");
}

TEST_F(ScanJobStates, OfManySimultaneousStartsExactlyOneWins)
{
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&] {
            if (job.TryStart("300", "0|0|1|1", "SZ", now, client, '.').id)
                ++accepted;
        });
    for (auto &t : threads)
        t.join();
    // No thread ends the job, so the other 15 are refused in any order; two accepted starts would
    // mean that testing and setting the busy flag is not one step.
    EXPECT_EQ(accepted.load(), 1);
}

} // namespace
