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

std::string ReadLine::Field(std::size_t i) const
{
    return i < fields.size() ? fields[i] : std::string();
}

ReadLine Read(std::string_view line)
{
    // The fields GetField numbers 1, 2, 3 and so on.
    rutinok::FieldReader reader(line, FieldSeparator);
    ReadLine read;
    read.keyword = std::string(reader.Next());
    while (!reader.AtEnd())
        read.fields.emplace_back(reader.Next());
    return read;
}

bool IsProbe(std::string_view datagram)
{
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
    return datagram.substr(std::min(HeaderSize, datagram.size()));
}

} // namespace wire
