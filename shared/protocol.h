// The scan protocol as it goes over the network, the one copy both programs
// and their tests use: the ports, the words of requests and replies, how a
// line is built and read, and the headers of the discovery datagrams.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace wire {

// As configured; only their low 16 bits reach the wire (395, 396).
inline constexpr int CommandPort = 197003;        // TCP: the requests
inline constexpr int DiscoveryPort = 197003;      // UDP: probes to the servers
inline constexpr int DiscoveryReplyPort = 197004; // UDP: the servers' replies

// Request keywords. The server reads a request line in any case.
inline constexpr std::string_view GetPar = "GETPAR";
inline constexpr std::string_view StartScan = "STARTSCAN";
inline constexpr std::string_view GetImage = "GETIMAGE";
inline constexpr std::string_view StartTrans = "STARTTRANS";

// Reply words; the client compares them exactly.
inline constexpr std::string_view Ok = "OK";
inline constexpr std::string_view Busy = "BUSY";
inline constexpr std::string_view Wait = "WAIT";
inline constexpr std::string_view Trans = "TRANS";
inline constexpr std::string_view Err = "ERR";
inline constexpr std::string_view Errs = "ERRS";
// The field of the ERR that answers a line the server does not serve.
inline constexpr std::string_view BadParams = "Bad params";

// The mode field of STARTSCAN: grey, else colour.
inline constexpr std::string_view GreyMode = "ff";
inline constexpr std::string_view ColourMode = "sz";
// The grey word in any case of its ASCII letters.
bool IsGreyMode(std::string_view mode);

inline constexpr char FieldSeparator = ';';
// What ends a line that either program writes. A line read ends at LF, with
// a CR right before it dropped (the connection's rule, not this unit's).
inline constexpr std::string_view LineEnd = "\r\n";

// The fields in order, the keyword first, each after a separator but the
// first. Fields are taken as they are: a separator inside one becomes a
// separator of the line.
std::string BuildLine(std::initializer_list<std::string_view> fields);
// The bytes of a line on the wire: the line and LineEnd.
std::string Terminated(std::string_view line);

// A line as the connection hands it over, split at every separator. Fields
// are found when asked for: a line of separators alone costs nothing more.
class ReadLine
{
public:
    explicit ReadLine(std::string_view line);

    const std::string &Keyword() const { return keyword_; }
    // Field i after the keyword, from 0; empty past the end.
    std::string Field(std::size_t i) const;

private:
    std::string keyword_;
    // After the keyword's separator; empty when there is no field.
    std::string rest_;
};

// The discovery datagrams begin with these four bytes; a server's reply goes
// on with its text.
inline constexpr std::size_t HeaderSize = 4;
inline constexpr std::string_view ProbeHeader{"\x00\x10\x70\x60", HeaderSize};
inline constexpr std::string_view ReplyHeader{"\x99\x10\x70\x60", HeaderSize};
// Begins with the header; anything after it does not matter.
bool IsProbe(std::string_view datagram);
bool IsReply(std::string_view datagram);
std::string ReplyDatagram(std::string_view text);
// What follows the header of a reply.
std::string_view ReplyText(std::string_view datagram);

} // namespace wire
