/*
 * Checks how the one-line reply to a request becomes an ordered list of effects, and how that list
 * is then played out. Interpret takes the request, the result of the exchange, the host and the
 * decimal separator, and returns a RemoteOutcome with effects, a failed flag and an error text.
 * Apply walks such an outcome and calls an OutcomeSink, here one that writes each call down.
 * Effects are plain values compared with ==, so the interpretation is tested without a window or a
 * connection.
 */
#include "client/remote.h"
#include "tests/clientunits/effectprint.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace client::remote;
using namespace std::string_literals;

namespace {

const std::string Host = "scanhost";

std::vector<Effect> Failure()
{
    // The parentheses hold the value of Host spelled out, so the two must change together. The
    // order counts as well, since the lists are compared element by element.
    return {SetRemoteConnected{false}, StopBusy{}, ShowMessage{"m022", " ( scanhost )"},
            ShowScannerStatus{}};
}

// Extends its own copy of head. A reply that breaks off midway keeps the effects gathered before
// the break, followed by those of the failure.
std::vector<Effect> Join(std::vector<Effect> head, const std::vector<Effect> &tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// One request and reply with the expected outcome. The separator is the decimal sign on the
// client's side, and an error text is expected exactly when failed is set.
struct ReplyCase
{
    const char *what;
    std::string request;
    std::string reply;
    char separator;
    std::vector<Effect> effects;
    bool failed;
};

TEST(RemoteInterpret, EveryReplyGivesItsEffectsInOrder)
{
    // Its reply is read in fields cut at ';': OK, description, width, height, then the resolutions
    // cut at '#'. Effects come out in reading order, so with the height "tall" the description and
    // the width 8.5 are already in the list when the failure is added.
    const std::string getPar = "GETPAR";
    // A refused scan is not a failed exchange: BUSY, ERR or a lower-case ok gives the message
    // first and StopBusy after it, with failed left false. Failure() has these two the other way
    // round.
    const std::string start = "STARTSCAN;300;0|0|8.5|14;sz";
    // The first field of the answer decides, compared whole: ERR;Bad params counts as ERR, while
    // WAITING is not WAIT and yields no effects.
    const std::string poll = "GETIMAGE;46371.5";
    // An empty item ends the resolution list, so 75##300# yields just 75. A ';' inside the
    // description pushes the rest along: in OK;Desk;2 (Flatbed X);8.5 the text 2 (Flatbed X) lands
    // where the width belongs and is no number, so the outcome fails after the description. Texts
    // with a NUL inside need the s suffix: "WAIT\0"s has five characters, where a plain literal
    // turned into a std::string would end after four.
    const std::vector<ReplyCase> cases = {
        {"full parameters",
         getPar,
         "OK;Desk 2 (Flatbed X);8.5;11.69;75#150#300#",
         '.',
         {SetRemoteDescription{"Desk 2 (Flatbed X)"}, SetPhysicalWidth{8.5L},
          SetPhysicalHeight{11.69L}, SetRemoteConnected{true}, ShowScannerStatus{},
          SetResolutions{{"75", "150", "300"}}},
         false},
        {"empty fifth field",
         getPar,
         "OK;Desk 2 (Flatbed X);8.5;11.69;",
         '.',
         {SetRemoteDescription{"Desk 2 (Flatbed X)"}, SetPhysicalWidth{8.5L},
          SetPhysicalHeight{11.69L}, SetRemoteConnected{true}, ShowScannerStatus{},
          SetResolutions{{}}},
         false},
        {"no fifth field at all",
         getPar,
         "OK;D;8.5;14",
         '.',
         {SetRemoteDescription{"D"}, SetPhysicalWidth{8.5L}, SetPhysicalHeight{14.0L},
          SetRemoteConnected{true}, ShowScannerStatus{}, SetResolutions{{}}},
         false},
        {"empty # field ends the list",
         getPar,
         "OK;D;8.5;14;75##300#",
         '.',
         {SetRemoteDescription{"D"}, SetPhysicalWidth{8.5L}, SetPhysicalHeight{14.0L},
          SetRemoteConnected{true}, ShowScannerStatus{}, SetResolutions{{"75"}}},
         false},
        {"list without trailing #",
         getPar,
         "OK;D;8.5;14;75#600",
         '.',
         {SetRemoteDescription{"D"}, SetPhysicalWidth{8.5L}, SetPhysicalHeight{14.0L},
          SetRemoteConnected{true}, ShowScannerStatus{}, SetResolutions{{"75", "600"}}},
         false},
        {"resolution texts kept as sent",
         getPar,
         "OK;D;8.5;14; 75#abc#",
         '.',
         {SetRemoteDescription{"D"}, SetPhysicalWidth{8.5L}, SetPhysicalHeight{14.0L},
          SetRemoteConnected{true}, ShowScannerStatus{}, SetResolutions{{" 75", "abc"}}},
         false},
        {"comma separator on both sides",
         getPar,
         "OK;D;8,5;11,69;75#",
         ',',
         {SetRemoteDescription{"D"}, SetPhysicalWidth{8.5L}, SetPhysicalHeight{11.69L},
          SetRemoteConnected{true}, ShowScannerStatus{}, SetResolutions{{"75"}}},
         false},
        {"description with ; shifts the fields", getPar, "OK;Desk;2 (Flatbed X);8.5;11.69;75#", '.',
         Join({SetRemoteDescription{"Desk"}}, Failure()), true},
        {"comma from the server, point here", getPar, "OK;D;8,5;11,69;75#", '.',
         Join({SetRemoteDescription{"D"}}, Failure()), true},
        {"point from the server, comma here", getPar, "OK;D;8.5;11.69;75#", ',',
         Join({SetRemoteDescription{"D"}}, Failure()), true},
        {"height unreadable keeps the width", getPar, "OK;D;8.5;tall;75#", '.',
         Join({SetRemoteDescription{"D"}, SetPhysicalWidth{8.5L}}, Failure()), true},
        {"empty width", getPar, "OK;D;;14;75#", '.', Join({SetRemoteDescription{"D"}}, Failure()),
         true},
        {"GETPAR answered otherwise", getPar, "ERR;Bad params", '.', {}, false},
        {"GETPAR OK in lower case", getPar, "ok;D;8.5;14;75#", '.', {}, false},
        {"GETPAR answered with an empty line", getPar, "", '.', {}, false},
        {"scan accepted",
         start,
         "OK;46371.272974537",
         '.',
         {SetScanId{"46371.272974537"}, ArmPoll{}},
         false},
        {"scan id with a comma",
         start,
         "OK;46371,5",
         '.',
         {SetScanId{"46371,5"}, ArmPoll{}},
         false},
        {"scan refused: busy", start, "BUSY", '.', {ShowMessage{"m020", ""}, StopBusy{}}, false},
        {"scan refused: anything else",
         start,
         "ERR;Bad params",
         '.',
         {ShowMessage{"m020", ""}, StopBusy{}},
         false},
        {"scan refused: ok in lower case",
         start,
         "ok;1",
         '.',
         {ShowMessage{"m020", ""}, StopBusy{}},
         false},
        {"poll: wait", poll, "WAIT", '.', {ArmPoll{}}, false},
        {"poll: ready", poll, "TRANS", '.', {StartTransfer{}, ProcessPendingEvents{}}, false},
        {"poll: unknown id", poll, "ERR", '.', {ShowMessage{"m021", ""}, StopBusy{}}, false},
        {"poll: bad params counts as ERR",
         poll,
         "ERR;Bad params",
         '.',
         {ShowMessage{"m021", ""}, StopBusy{}},
         false},
        {"poll: server side error",
         poll,
         "ERRS",
         '.',
         {ShowMessage{"m034", ""}, StopBusy{}},
         false},
        {"poll: lower case is unexpected", poll, "wait", '.', {}, false},
        {"poll: longer word is unexpected", poll, "WAITING", '.', {}, false},
        {"poll: empty line", poll, "", '.', {}, false},
        {"other keyword: reply dropped", "STARTTRANS", "OK;D;8.5;14;75#", '.', {}, false},
        {"keyword compared exactly", "getpar", "OK;D;8.5;14;75#", '.', {}, false},
        {"keyword is the request's first field",
         "GETPAR;x",
         "OK;D;1;2;3#",
         '.',
         {SetRemoteDescription{"D"}, SetPhysicalWidth{1.0L}, SetPhysicalHeight{2.0L},
          SetRemoteConnected{true}, ShowScannerStatus{}, SetResolutions{{"3"}}},
         false},
        {"NUL inside the description is kept",
         getPar,
         "OK;De\0sc;8.5;14;75#"s,
         '.',
         {SetRemoteDescription{"De\0sc"s}, SetPhysicalWidth{8.5L}, SetPhysicalHeight{14.0L},
          SetRemoteConnected{true}, ShowScannerStatus{}, SetResolutions{{"75"}}},
         false},
        {"NUL inside a number fails", getPar, "OK;D;8\0.5;14;75#"s, '.',
         Join({SetRemoteDescription{"D"}}, Failure()), true},
        {"NUL after a poll answer", poll, "WAIT\0"s, '.', {}, false},
    };
    for (const ReplyCase &c : cases) {
        SCOPED_TRACE(c.what);
        const RemoteOutcome outcome =
            Interpret(c.request, ExchangeResult{c.reply, ""}, Host, c.separator);
        // Equality covers the type, the value and the place of each effect, so a reordering fails
        // as well.
        EXPECT_EQ(outcome.effects, c.effects);
        EXPECT_EQ(outcome.failed, c.failed);
        EXPECT_EQ(outcome.error.empty(), !c.failed);
    }
}

TEST(RemoteInterpret, AFailedExchangeFailsEveryRequestWithTheHost)
{
    // A missing reply is not an empty one: nullopt fails even the unknown keyword X, while an
    // empty line in answer to GETPAR gives no effects and no failure.
    for (const std::string request : {"GETPAR", "STARTSCAN;300;0|0|1|1;sz", "GETIMAGE;1", "X"}) {
        SCOPED_TRACE(request);
        const RemoteOutcome outcome =
            Interpret(request, ExchangeResult{std::nullopt, "Connection refused"}, Host, '.');
        EXPECT_EQ(outcome.effects, Failure());
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.error, "Connection refused");
    }
    // A default ExchangeResult takes the failed path too, and the second host shows that the
    // suffix is built from the argument.
    const RemoteOutcome named = Interpret("GETPAR", ExchangeResult{}, "10.0.0.7", '.');
    // Has to end the test on a wrong size, because the next line reads index 2.
    ASSERT_EQ(named.effects.size(), 4u);
    EXPECT_EQ(named.effects[2], Effect(ShowMessage{"m022", " ( 10.0.0.7 )"}));
}

TEST(RemoteInterpret, AVeryLongResolutionListIsReadWhole)
{
    std::string list;
    for (int i = 0; i < 4000; ++i)
        list += "75#";
    const RemoteOutcome outcome =
        Interpret("GETPAR", ExchangeResult{"OK;D;1;1;" + list, ""}, Host, '.');
    // Calling back() on an empty vector is undefined, so this check must end the test first.
    ASSERT_FALSE(outcome.effects.empty());
    // SetResolutions comes last in a complete GETPAR answer, hence back(). For another type get_if
    // gives null instead of throwing.
    const auto *resolutions = std::get_if<SetResolutions>(&outcome.effects.back());
    ASSERT_NE(resolutions, nullptr);
    EXPECT_EQ(resolutions->items.size(), 4000u);
}

TEST(RemoteInterpret, AFullLengthReplyKeepsEveryResolutionInOrder)
{
    // 8000 one-digit resolutions: just inside the 16384-byte line.
    std::string list;
    std::vector<std::string> expected;
    for (int i = 0; i < 8000; ++i) {
        // The digits run from 1 to 9 and start over (i = 8 gives 9, i = 9 gives 1), so a lost
        // entry shifts those after it and shows in the comparison.
        expected.push_back(std::to_string(1 + i % 9));
        list += expected.back() + "#";
    }
    const std::string reply = "OK;D;8.5;11.69;" + list;
    // 8000 entries of two characters plus the 15 characters before them make 16015.
    ASSERT_LE(reply.size(), 16384u);
    const RemoteOutcome outcome = Interpret("GETPAR", ExchangeResult{reply, ""}, Host, '.');
    const auto *resolutions = std::get_if<SetResolutions>(&outcome.effects.back());
    ASSERT_NE(resolutions, nullptr);
    EXPECT_EQ(resolutions->items, expected);
}

TEST(RemoteNumbers, DecimalsReadWithTheGivenSeparatorOnly)
{
    struct Case
    {
        std::string text;
        char separator;
        // Holds nullopt for a text that must be refused. An empty optional never equals one with a
        // value, so a refusal cannot pass for 0.
        std::optional<long double> value;
    };
    // Apart from spaces around it, the whole text has to be a number, so 8.5in is refused. Hex,
    // inf and nan are refused too, although the C library's strtold accepts them. The other
    // decimal sign is not skipped as a group mark: 1,000.5 read with a point gives nullopt.
    const std::vector<Case> cases = {
        {"8.5", '.', 8.5L},
        {"11.69", '.', 11.69L},
        {"14", '.', 14.0L},
        {" 8.5 ", '.', 8.5L},
        {"-2", '.', -2.0L},
        {"+3", '.', 3.0L},
        {"5.", '.', 5.0L},
        {".5", '.', 0.5L},
        {"1e3", '.', 1000.0L},
        {"2.5E-1", '.', 0.25L},
        {"8,5", ',', 8.5L},
        {"0", '.', 0.0L},
        {"", '.', std::nullopt},
        {" ", '.', std::nullopt},
        {".", '.', std::nullopt},
        {"-", '.', std::nullopt},
        {"8.5.1", '.', std::nullopt},
        {"8,5", '.', std::nullopt},
        {"8.5", ',', std::nullopt},
        {"1 000", '.', std::nullopt},
        {"1e", '.', std::nullopt},
        {"1e+", '.', std::nullopt},
        {"abc", '.', std::nullopt},
        {"8.5in", '.', std::nullopt},
        {"0x10", '.', std::nullopt},
        {"inf", '.', std::nullopt},
        {"nan", '.', std::nullopt},
        {"1,000.5", '.', std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("\"" + c.text + "\" with " + c.separator);
        // Compared exactly, as long double. Where that type is wider than double, a value read by
        // way of double would miss 11.69L.
        EXPECT_EQ(ParseDecimal(c.text, c.separator), c.value);
    }
}

TEST(RemoteCommands, KeywordsAndThePollLine)
{
    EXPECT_EQ(CommandOf("GETPAR"), Command::GetPar);
    // The text before the first ';' picks the command and is compared exactly, so a leading space
    // or other letter case gives Other.
    EXPECT_EQ(CommandOf("STARTSCAN;300;0|0|1|1;ff"), Command::StartScan);
    EXPECT_EQ(CommandOf("GETIMAGE;46371.5"), Command::GetImage);
    EXPECT_EQ(CommandOf("GetPar"), Command::Other);
    EXPECT_EQ(CommandOf(" GETPAR"), Command::Other);
    EXPECT_EQ(CommandOf("STARTTRANS"), Command::Other);
    EXPECT_EQ(CommandOf(""), Command::Other);
    EXPECT_EQ(GetImageLine("46371.272974537"), "GETIMAGE;46371.272974537");
    // An empty id is not refused; the keyword and its ';' are written all the same.
    EXPECT_EQ(GetImageLine(""), "GETIMAGE;");
}

TEST(RemotePollTimer, SetUpStoppedAtFourSecondsAndArmedOnlyByTheWindow)
{
    QTimer timer;
    // Started with another interval first, so the checks show that the setup stops a running timer
    // and replaces its 10 ms.
    timer.start(10);
    SetUpPollTimer(timer);
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(timer.interval(), 4000);
    // Without an argument, start() uses the interval already set, here 4000 ms.
    timer.start();
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 4000);
}

// Records the calls in order.
class RecordingSink : public OutcomeSink
{
public:
    // Holds one text per call. The test compares these texts literally, so a change of wording in
    // a method below must be made in its expected list too.
    std::vector<std::string> calls;
    void SetRemoteDescription(const std::string &text) override { Add("description " + text); }
    void SetPhysicalWidth(long double inches) override
    {
        // std::to_string writes six decimals, so 8.5 is recorded as "width 8.500000".
        Add("width " + std::to_string(static_cast<double>(inches)));
    }
    void SetPhysicalHeight(long double inches) override
    {
        Add("height " + std::to_string(static_cast<double>(inches)));
    }
    void SetRemoteConnected(bool connected) override
    {
        Add(connected ? "connected" : "disconnected");
    }
    void ShowScannerStatus() override { Add("status"); }
    void SetResolutions(const std::vector<std::string> &items) override
    {
        // Each item adds its own leading space: 75 and 150 give "resolutions 75 150", and an empty
        // list leaves the bare word.
        std::string text = "resolutions";
        for (const std::string &item : items)
            text += " " + item;
        Add(text);
    }
    void SetScanId(const std::string &id) override { Add("id " + id); }
    void ArmPoll() override { Add("poll"); }
    void StartTransfer() override { Add("transfer"); }
    void ProcessPendingEvents() override { Add("events"); }
    void ShowMessage(const std::string &key, const std::string &suffix) override
    {
        // No space is put between key and suffix, because a suffix such as " ( h )" starts with
        // its own.
        Add("message " + key + suffix);
    }
    void StopBusy() override { Add("stop"); }

private:
    void Add(std::string call) { calls.push_back(std::move(call)); }
};

TEST(RemoteApply, EveryEffectReachesTheSinkInOrder)
{
    RemoteOutcome outcome;
    // The names here are effect types, while in RecordingSink the same names are methods.
    // SetRemoteConnected is listed twice, with true and with false, to reach both texts of the
    // sink.
    outcome.effects = {SetRemoteDescription{"D"},
                       SetPhysicalWidth{8.5L},
                       SetPhysicalHeight{14.0L},
                       SetRemoteConnected{true},
                       ShowScannerStatus{},
                       SetResolutions{{"75", "150"}},
                       SetScanId{"1.5"},
                       ArmPoll{},
                       StartTransfer{},
                       ProcessPendingEvents{},
                       ShowMessage{"m022", " ( h )"},
                       StopBusy{},
                       SetRemoteConnected{false}};
    RecordingSink sink;
    Apply(outcome, sink);
    const std::vector<std::string> expected = {"description D",
                                               "width 8.500000",
                                               "height 14.000000",
                                               "connected",
                                               "status",
                                               "resolutions 75 150",
                                               "id 1.5",
                                               "poll",
                                               "transfer",
                                               "events",
                                               "message m022 ( h )",
                                               "stop",
                                               "disconnected"};
    // Comparing the whole vectors catches a missing, doubled or extra call as well as a wrong
    // order.
    EXPECT_EQ(sink.calls, expected);
}

} // namespace
