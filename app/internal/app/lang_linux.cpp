#include "app/internal/app/lang.h"

namespace orvan::app::internal {

// The desktop has no single UI-language setting here: the environment decides.
std::optional<bool> systemUIChinese() { return std::nullopt; }

}  // namespace orvan::app::internal
