// Capability values in one short line, so tables can state them as texts.
#pragma once

#include "platform/twain/twain.h"

#include <optional>
#include <string>

namespace twaintest {

// Gives one comparable line: items "1" and "2" with current index 0 and default index 1 become
// "enum[1 2]@0/1".
inline std::string Describe(const std::optional<twain::CapabilityValues> &values)
{
    if (!values)
        return "none";
    std::string items;
    // items is still empty at the first item, so no space leads the list.
    for (const std::string &item : values->Items)
        items += (items.empty() ? "" : " ") + item;
    switch (values->Container) {
    case twain::TWON_ARRAY:
        return "array[" + items + "]";
    case twain::TWON_ENUMERATION:
        return "enum[" + items + "]@" + std::to_string(values->CurrentIndex) + "/" +
               std::to_string(values->DefaultIndex);
    case twain::TWON_ONEVALUE:
        return "one[" + items + "]";
    // A range is told from its own five fields; Items plays no part.
    case twain::TWON_RANGE:
        return "range " + values->Min + ".." + values->Max + " step " + values->Step + " def " +
               values->Default + " cur " + values->Current;
    default:
        return "container " + std::to_string(values->Container);
    }
}

} // namespace twaintest
