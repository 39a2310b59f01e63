// The process-wide switch between frames paced by the display and frames drawn
// as fast as possible (for measuring rendering speed), read once from the
// environment variable VESK_UNCAPPED.
#ifndef FRAMEWORK_INTERNAL_PACING_PACING_H_
#define FRAMEWORK_INTERNAL_PACING_PACING_H_

#include <string_view>

namespace vesk::pacing {

// Whether frames are uncapped. Read from VESK_UNCAPPED on the first call and
// fixed for the life of the process; any thread.
bool Uncapped();

// Parses an on/off setting value: "1", "on", "yes", "true" are true; empty,
// "0", "no", "off", "false" false (case and surrounding white space ignored).
// Anything else logs a warning and is false.
bool Setting(std::string_view value);

// Setting of the variable's value (the empty text when it is unset).
bool uncapped(std::string_view value);

}  // namespace vesk::pacing

#endif  // FRAMEWORK_INTERNAL_PACING_PACING_H_
