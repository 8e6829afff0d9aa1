/*
 * Holds the wire functions to literal expectations: lines of fields joined by ';', datagrams told
 * apart by four leading bytes, port words and the grey mode text. One table builds lines and
 * another takes them apart, but the two are not inverses, because nothing escapes a separator: the
 * one field "Desk;2 (X)" goes out unchanged and is read back as two. Reading is also compared with
 * rutinok::GetField, so a change to either splitting routine has to keep both in step.
 */
#include "shared/protocol.h"
#include "shared/rutinok.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// What goes out is pinned byte for byte here, not computed from the unit.
TEST(WireLine, BuildsFieldsWithTheirSeparatorsAndEndsThemOnTheWire)
{
    const struct
    {
        const char *why;
        std::string built;
        std::string line;
    } cases[] = {
        {"a keyword alone", wire::BuildLine({"GETPAR"}), "GETPAR"},
        {"keyword and fields", wire::BuildLine({"STARTSCAN", "300", "0|0|1|1", "sz"}),
         "STARTSCAN;300;0|0|1|1;sz"},
        {"an empty last field keeps its separator", wire::BuildLine({"GETIMAGE", ""}), "GETIMAGE;"},
        {"empty fields inside", wire::BuildLine({"OK", "", "14", ""}), "OK;;14;"},
        {"a separator inside a field goes out as it is", wire::BuildLine({"OK", "Desk;2 (X)"}),
         "OK;Desk;2 (X)"},
        {"an empty keyword", wire::BuildLine({"", "x"}), ";x"},
        {"NUL bytes are bytes", wire::BuildLine({"OK", "A\0B"s}), "OK;A\0B"s},
        {"nothing at all", wire::BuildLine({}), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.built, c.line) << c.why;

    EXPECT_EQ(wire::Terminated("OK;3"), "OK;3\r\n");
    EXPECT_EQ(wire::Terminated(""), "\r\n");
    // One line end is added, whatever the line ends with.
    EXPECT_EQ(wire::Terminated("WAIT\r"), "WAIT\r\r\n");
    EXPECT_EQ(wire::Terminated("WAIT\r\n"), "WAIT\r\n\r\n");
}

TEST(WireLine, ReadsKeywordAndFieldsAsTheProgramsAlwaysSplitThem)
{
    // An empty field and a missing one read alike, so a row may list fewer fields than its line
    // holds. "OK;;14;" has three fields after the keyword and names two; the check just past the
    // list covers the third.
    const struct
    {
        const char *why;
        std::string line;
        std::string keyword;
        std::vector<std::string> fields;
    } cases[] = {
        {"a keyword alone", "GETPAR", "GETPAR", {}},
        {"an empty line", "", "", {}},
        {"keyword and fields", "STARTSCAN;300;0|0|1|1;sz", "STARTSCAN", {"300", "0|0|1|1", "sz"}},
        {"an empty last field", "GETIMAGE;", "GETIMAGE", {""}},
        {"empty last fields", "GETIMAGE;;", "GETIMAGE", {"", ""}},
        {"separators alone", std::string(16383, ';'), "", {"", "", ""}},
        {"empty fields inside stay", "OK;;14;", "OK", {"", "14"}},
        {"an empty keyword", ";A", "", {"A"}},
        {"a separator in the description shifts the fields",
         "OK;Desk;2 (X);8.5;11.69;75#",
         "OK",
         {"Desk", "2 (X)", "8.5", "11.69", "75#"}},
        {"the last field ends at the next separator, not at the line's end",
         "OK;7;extra",
         "OK",
         {"7", "extra"}},
        {"no case folding", "ok;D", "ok", {"D"}},
        {"blanks are part of the keyword", " GETPAR", " GETPAR", {}},
        // The connection drops the line end; a CR it leaves is part of the line.
        {"a CR left over", "WAIT\r", "WAIT\r", {}},
        {"a CR left over in the last field", "OK;7\r", "OK", {"7\r"}},
        {"a line that came without CR", "TRANS", "TRANS", {}},
        {"NUL bytes are bytes", "GET\0PAR;A\0"s, "GET\0PAR"s, {"A\0"s}},
    };
    for (const auto &c : cases) {
        const wire::ReadLine read(c.line);
        EXPECT_EQ(read.Keyword(), c.keyword) << c.why;
        for (std::size_t i = 0; i < c.fields.size(); ++i)
            EXPECT_EQ(read.Field(i), c.fields[i]) << c.why << ", field " << i;
        // Past the end every field is empty.
        EXPECT_EQ(read.Field(c.fields.size()), "") << c.why;
        // In the row of 16383 separators index 1000 still lies inside the line, and it reads as
        // empty too.
        EXPECT_EQ(read.Field(1000), "") << c.why;
        // Field by field the same as the field routine both programs read lines with.
        for (std::uint16_t n = 1; n < c.fields.size() + 4; ++n) {
            // GetField counts from 1 with the keyword as field 1, while Field counts from 0 behind
            // the keyword. So n = 2 is compared with Field(0), which is "300" for the STARTSCAN
            // line.
            const std::string field = n == 1 ? read.Keyword() : read.Field(n - 2u);
            EXPECT_EQ(field, rutinok::GetField(c.line, ';', n)) << c.why << ", field " << n;
        }
    }
}

TEST(WireDiscovery, TellsProbesFromRepliesByTheirFourBytes)
{
    // The s suffix keeps the NUL that a probe begins with; a plain literal would convert to an
    // empty string. The header must stand at the very front, and bytes after it change nothing. A
    // hex escape also swallows hex digits that follow it, so text placed right behind \x60 must
    // not begin with 0-9 or a-f in either case.
    const struct
    {
        std::string datagram;
        bool probe;
        bool reply;
    } cases[] = {
        {"\x00\x10\x70\x60"s, true, false},   {"\x00\x10\x70\x60\xAA\xBB"s, true, false},
        {"\x00\x10\x70"s, false, false},      {"", false, false},
        {"\x99\x10\x70\x60"s, false, true},   {"\x99\x10\x70\x60Room 2  (Flatbed)"s, false, true},
        {"\x99\x10\x70\x61x"s, false, false}, {"\x99\x10\x70"s, false, false},
        {"x\x00\x10\x70\x60"s, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(wire::IsProbe(c.datagram), c.probe) << c.datagram.size();
        EXPECT_EQ(wire::IsReply(c.datagram), c.reply) << c.datagram.size();
    }
    EXPECT_EQ(wire::ProbeHeader, "\x00\x10\x70\x60"s);
    EXPECT_EQ(wire::ReplyDatagram("Room 2  (X)"), "\x99\x10\x70\x60Room 2  (X)"s);
    EXPECT_EQ(wire::ReplyDatagram(""), "\x99\x10\x70\x60"s);
    EXPECT_EQ(wire::ReplyText("\x99\x10\x70\x60Room\0 2"s), "Room\0 2"s);
    EXPECT_EQ(wire::ReplyText("\x99\x10\x70\x60"s), "");
}

TEST(WireWords, PortsReachTheWireAsTheirLow16Bits)
{
    // Only the low 16 bits are compared, so a constant may carry higher ones: 65931 would pass as
    // 395, being 65536 + 395.
    EXPECT_EQ(wire::CommandPort & 0xFFFF, 395);
    EXPECT_EQ(wire::DiscoveryPort & 0xFFFF, 395);
    EXPECT_EQ(wire::DiscoveryReplyPort & 0xFFFF, 396);
}

TEST(WireWords, TheGreyModeIsReadInAnyCase)
{
    // Both letters and nothing else: a blank on either side is not trimmed away.
    for (const char *grey : {"ff", "FF", "fF", "Ff"})
        EXPECT_TRUE(wire::IsGreyMode(grey)) << grey;
    for (const char *other : {"sz", "SZ", "", "f", "fff", " ff", "ff "})
        EXPECT_FALSE(wire::IsGreyMode(other)) << other;
}

} // namespace
