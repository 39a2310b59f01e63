/*
 * Parses a menu item's accelerator by the shared grammar, with the platform fixed to "windows".
 */
#include "framework/internal/accelerator/accelerator.h"
#include "framework/internal/windows/menu.h"

namespace vesk::windows {

Result<accelerator::Accelerator> parseMenuAccelerator(std::string_view text) { return accelerator::Parse(text, "windows"); }

}  // namespace vesk::windows
