/*
 * Builds the log line for a refused tray icon from its quoted tip and the error's message.
 */
#include <fmt/format.h>

#include "framework/base/quote.h"
#include "framework/internal/windows/tray.h"

namespace vesk::windows {

std::string trayRefusalLine(std::string_view tip, const Error& err) {
  return fmt::format("vesk: the notification area did not take the tray icon {}: {}", Quote(tip), err.Message());
}

}  // namespace vesk::windows
