#include "framework/internal/update/uninstall_entry.h"

namespace vesk::update {

// Linux keeps no list of installed programs of this kind.
Status RefreshUninstallEntry(const std::string&, const std::string&, const std::string&) { return Ok(); }

}  // namespace vesk::update
