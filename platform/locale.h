// What the process locale says about writing numbers.
#pragma once

namespace platform {

// The process locale's decimal separator ('.' when the locale names none).
char LocaleDecimalSeparator();

} // namespace platform
