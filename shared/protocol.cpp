/*
 * Builds and takes apart the protocol's lines and datagrams. ReadLine cuts the keyword off at once
 * and keeps the rest uncut, so each Field call walks that rest from its start. Datagrams are told
 * apart by their first bytes alone.
 */
#include "shared/protocol.h"

#include "shared/rutinok.h"
#include "shared/scanforms.h"

#include <algorithm>

namespace wire {

bool IsGreyMode(std::string_view mode)
{
    return scanforms::UpperAscii(std::string(mode)) == scanforms::UpperAscii(std::string(GreyMode));
}

std::string BuildLine(std::initializer_list<std::string_view> fields)
{
    std::string line;
    bool first = true;
    for (const std::string_view field : fields) {
        // A flag rather than a test for an empty line, so an empty first field keeps its place: ""
        // and "A" give ";A".
        if (!first)
            line += FieldSeparator;
        line += field;
        first = false;
    }
    return line;
}

std::string Terminated(std::string_view line)
{
    std::string bytes;
    bytes.reserve(line.size() + LineEnd.size());
    bytes.append(line);
    bytes.append(LineEnd);
    return bytes;
}

// The fields are those GetField numbers 1, 2, 3 and so on.
ReadLine::ReadLine(std::string_view line)
{
    rutinok::FieldReader reader(line, FieldSeparator);
    const std::string_view keyword = reader.Next();
    keyword_ = std::string(keyword);
    // "OK" and "OK;" both end here with no rest. Otherwise a separator follows the keyword, and
    // the + 1 steps over it.
    if (!reader.AtEnd())
        rest_ = std::string(line.substr(keyword.size() + 1));
}

std::string ReadLine::Field(std::size_t i) const
{
    if (rest_.empty())
        return {};
    rutinok::FieldReader reader(rest_, FieldSeparator);
    for (std::size_t skipped = 0; skipped < i; ++skipped) {
        reader.Next();
        if (reader.AtEnd())
            return {};
    }
    return std::string(reader.Next());
}

bool IsProbe(std::string_view datagram)
{
    // substr shortens to what is there, so a datagram of under four bytes simply compares unequal.
    return datagram.substr(0, HeaderSize) == ProbeHeader;
}

bool IsReply(std::string_view datagram)
{
    return datagram.substr(0, HeaderSize) == ReplyHeader;
}

std::string ReplyDatagram(std::string_view text)
{
    std::string datagram(ReplyHeader);
    datagram.append(text);
    return datagram;
}

std::string_view ReplyText(std::string_view datagram)
{
    // substr throws for a start beyond the end; the min turns a short datagram into an empty text.
    return datagram.substr(std::min(HeaderSize, datagram.size()));
}

} // namespace wire
