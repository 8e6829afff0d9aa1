// How to run: cmake --build build --target bench_parsing && build/bench/bench_parsing
//
// Reading replies and finding names, each beside its anchor in the same run,
// the two taken in turn:
// 1. A GETPAR reply of 16009 bytes, 8000 resolutions, as long as the reply
//    line may be: interpreted by the client, beside one plain pass that splits
//    the same reply into its fields and resolutions. Goal: well under 10 ms.
// 2. The last field of that list with GetField, beside the same plain pass.
// 3. The names of a quick save of 100 areas into a destination: one search
//    for the run, beside the rule asked afresh for every picture (each time
//    from the destination itself). Goal: at most two tests of a name per
//    picture, plus one.
#include "bench/benchsupport.h"
#include "client/remote.h"
#include "client/saving.h"
#include "platform/fileops.h"
#include "shared/rutinok.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using benchsupport::Median;
using benchsupport::Now;
using benchsupport::Verdict;

constexpr int Repeats = 51;
constexpr double ReplyGoalMs = 10.0;

// Ours and the anchor in turn, the first to go alternating.
void Interleaved(int repeats, const std::function<void()> &ours,
                 const std::function<void()> &anchor, double &ourMedian, double &anchorMedian)
{
    std::vector<double> a, b;
    for (int i = 0; i < repeats; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (turn == 0) == (i % 2 == 0);
            const double start = Now();
            (oursNow ? ours : anchor)();
            (oursNow ? a : b).push_back(Now() - start);
        }
    }
    ourMedian = Median(a);
    anchorMedian = Median(b);
}

// The least any reading of the reply must do: one pass, every field copied.
std::vector<std::string> PlainSplit(const std::string &reply)
{
    std::vector<std::string> out;
    std::string_view rest(reply);
    for (int field = 1; field <= 5; ++field) {
        const auto p = field < 5 ? rest.find(';') : std::string_view::npos;
        const std::string_view value = rest.substr(0, p);
        if (field < 5)
            out.emplace_back(value);
        else
            for (std::string_view list = value; !list.empty();) {
                const auto q = list.find('#');
                if (q == 0)
                    break;
                out.emplace_back(list.substr(0, q));
                list = q == std::string_view::npos ? std::string_view() : list.substr(q + 1);
            }
        rest = p == std::string_view::npos ? std::string_view() : rest.substr(p + 1);
    }
    return out;
}

volatile std::size_t Sink = 0;

bool Reply()
{
    std::string list;
    for (int i = 0; i < 8000; ++i)
        list += std::to_string(1 + i % 9) + "#";
    const std::string reply = "OK;D;8.5;11.69;" + list;
    double ours = 0, anchor = 0;
    Interleaved(
        Repeats,
        [&] {
            const client::remote::RemoteOutcome outcome = client::remote::Interpret(
                "GETPAR", client::remote::ExchangeResult{reply, ""}, "host", '.');
            Sink = Sink + outcome.effects.size();
        },
        [&] { Sink = Sink + PlainSplit(reply).size(); }, ours, anchor);
    const bool met = 1000 * ours < ReplyGoalMs;
    std::printf("GETPAR reply of %zu bytes, 8000 resolutions:\n", reply.size());
    std::printf("  %-40s %9.3f ms  (median of %d)\n", "interpreted by the client:", 1000 * ours,
                Repeats);
    std::printf("  %-40s %9.3f ms\n", "one plain pass over it:", 1000 * anchor);
    std::printf("  ratio %.2f; goal: under %.0f ms  %s\n", ours / anchor, ReplyGoalMs,
                Verdict(met));

    double field = 0;
    Interleaved(
        Repeats, [&] { Sink = Sink + rutinok::GetField(list, '#', 8000).size(); },
        [&] { Sink = Sink + PlainSplit(reply).size(); }, field, anchor);
    std::printf("  %-40s %9.3f ms  (ratio to the plain pass %.2f)\n",
                "GetField of field 8000 of the list:", 1000 * field, field / anchor);
    return met;
}

bool Names()
{
    constexpr int pictures = 100;
    const auto run = [](bool oneSearch, int &tests) {
        const QTemporaryDir dir;
        const std::string destination = dir.path().toStdString() + "/page.jpg";
        tests = 0;
        const auto counted = [&tests](const std::string &name) {
            ++tests;
            return platform::EntryExists(name);
        };
        client::UniqueNameSearch search(counted);
        for (int i = 0; i < pictures; ++i) {
            // The anchor: a search that knows nothing, as each call of the
            // rule without memory.
            const std::string name = oneSearch
                                         ? search.Next(destination)
                                         : client::UniqueNameSearch(counted).Next(destination);
            QFile file(QString::fromStdString(name));
            if (!file.open(QIODevice::WriteOnly))
                return;
        }
    };
    int ourTests = 0, anchorTests = 0;
    double ours = 0, anchor = 0;
    Interleaved(
        9, [&] { run(true, ourTests); }, [&] { run(false, anchorTests); }, ours, anchor);
    const bool met = ourTests <= 2 * pictures + 1;
    std::printf("Names of a quick save of %d areas:\n", pictures);
    std::printf("  %-40s %6d tests of a name, %7.2f ms (median of 9, files written included)\n",
                "one search for the run:", ourTests, 1000 * ours);
    std::printf("  %-40s %6d tests of a name, %7.2f ms\n",
                "the rule asked afresh each time:", anchorTests, 1000 * anchor);
    std::printf("  ratio of tests %.3f, of time %.2f; goal: at most %d tests  %s\n",
                static_cast<double>(ourTests) / anchorTests, ours / anchor, 2 * pictures + 1,
                Verdict(met));
    return met;
}

} // namespace

int main()
{
    bool met = Reply();
    met = Names() && met;
    std::printf("%s\n", met ? "ALL PASS" : "SOME FAIL");
    return met ? 0 : 1;
}
