#include "platform/twain/twain.h"

#include "platform/twain/sanehandles.h"
#include "platform/twain/sanesource.h"
#include "platform/twain/selectdialog.h"

#include <cmath>
#include <limits>

namespace twain {

namespace {

// Ties go to the even neighbour whatever the floating-point environment says.
long double RoundHalfEven(long double value)
{
    const long double floor = std::floor(value);
    const long double rest = value - floor;
    if (rest > 0.5L)
        return floor + 1;
    if (rest < 0.5L)
        return floor;
    // Only an exact tie gets here: 2.5 gives 2 and 3.5 gives 4. For a negative odd floor fmod
    // yields -1, so the test compares with 0 rather than 1.
    return std::fmod(floor, 2.0L) == 0 ? floor : floor + 1;
}

} // namespace

TW_FIX32 FloatToFix32(long double value)
{
    // Values beyond what 32 bits hold are clamped; NaN becomes 0.
    constexpr long double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr long double highest = std::numeric_limits<std::int32_t>::max();
    long double scaled = std::isnan(value) ? 0 : RoundHalfEven(value * 65536 + 0.5L);
    // Clamping must come before the cast, as converting an out-of-range floating value to an
    // integer is undefined. An input of 40000 ends as Whole 32767, Frac 65535.
    scaled = std::fmin(std::fmax(scaled, lowest), highest);
    const auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled));
    TW_FIX32 fix;
    // Whole is the floor, not the truncated value, because Frac only ever adds to it: -1.5 is
    // stored as Whole -2, Frac 32768, and Fix32ToFloat turns that back into -1.5.
    fix.Whole = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits >> 16));
    fix.Frac = static_cast<std::uint16_t>(bits & 0xFFFFu);
    return fix;
}

long double Fix32ToFloat(TW_FIX32 value)
{
    return static_cast<long double>(value.Whole) + static_cast<long double>(value.Frac) / 65536;
}

std::string Fix32ToText(TW_FIX32 value, char decimalSeparator)
{
    return std::to_string(value.Whole) + decimalSeparator + std::to_string(value.Frac);
}

struct TTwainManager::Private
{
    // Declared before the sources, so that the sources (and their open
    // devices) go first when the manager is destroyed.
    std::unique_ptr<detail::SaneLibrary> library;
    // Kept apart from the list, since a listing that finds no devices still counts as loaded.
    bool sourceManagerLoaded = false;
    std::vector<std::unique_ptr<detail::SaneSource>> sources;
};

TTwainManager::TTwainManager(QObject *parent) : QObject(parent), d(std::make_unique<Private>()) {}

TTwainManager::~TTwainManager()
{
    UnloadLibrary();
}

bool TTwainManager::LoadLibrary()
{
    // A library already held is kept, so sources that refer to it stay valid; after a failed
    // attempt the next call tries again.
    if (!d->library)
        d->library = detail::SaneLibrary::Acquire();
    return LibraryLoaded();
}

bool TTwainManager::LibraryLoaded() const
{
    return d->library != nullptr;
}

void TTwainManager::UnloadLibrary()
{
    UnloadSourceManager(true);
    d->library.reset();
}

bool TTwainManager::LoadSourceManager()
{
    // As with TWAIN, opening the source manager brings the library in first.
    if (!LoadLibrary())
        return false;
    // Old sources go before the devices are listed, so pointers from Source die here even if the
    // listing then fails, which leaves the manager unloaded with an empty list.
    UnloadSourceManager(false);
    const std::optional<std::vector<detail::SaneDeviceInfo>> devices =
        detail::ListDevices(*d->library);
    if (!devices)
        return false;
    // The size before each push is the new source's index: 0 for the first, matching its place in
    // the list.
    for (const detail::SaneDeviceInfo &device : *devices)
        d->sources.push_back(std::make_unique<detail::SaneSource>(
            *d->library, device, this, static_cast<int>(d->sources.size())));
    d->sourceManagerLoaded = true;
    return true;
}

bool TTwainManager::SourceManagerLoaded() const
{
    return d->sourceManagerLoaded;
}

void TTwainManager::UnloadSourceManager(bool /*forced*/)
{
    // Forced or not makes no difference: every source closes when asked.
    d->sources.clear();
    d->sourceManagerLoaded = false;
}

int TTwainManager::SourceCount()
{
    return static_cast<int>(d->sources.size());
}

// The manager keeps ownership; the pointer lasts until the source manager is unloaded or loaded
// again.
TTwainSource *TTwainManager::Source(int index)
{
    if (index < 0 || index >= SourceCount())
        return nullptr;
    return d->sources[static_cast<std::size_t>(index)].get();
}

int TTwainManager::SelectSource(QWidget *parent)
{
    if (!LibraryLoaded() || d->sources.empty())
        return -1;
    // Names are gathered in list order, so the dialog's row can be returned unchanged as the
    // source's index.
    std::vector<std::string> names;
    for (const auto &source : d->sources)
        names.push_back(source->ProductName());
    TSourceSelectDialog dialog(names, parent);
    if (dialog.exec() != QDialog::Accepted)
        return -1;
    return dialog.SelectedIndex();
}

} // namespace twain
