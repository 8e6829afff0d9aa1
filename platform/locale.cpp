/*
 * Takes the decimal separator from the C library's current locale settings, with a point as the
 * fallback.
 */
#include "platform/locale.h"

#include <clocale>

namespace platform {

char LocaleDecimalSeparator()
{
    const std::lconv *conventions = std::localeconv();
    if (conventions == nullptr || conventions->decimal_point == nullptr ||
        conventions->decimal_point[0] == '\0')
        return '.';
    return conventions->decimal_point[0];
}

} // namespace platform
