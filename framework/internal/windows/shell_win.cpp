// The shell service: targets and paths opened with the shell's "open" verb.
#include <windows.h>
#include <shellapi.h>

#include <fmt/format.h>

#include "framework/base/redact.h"
#include "framework/internal/windows/backend_win.h"
#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/shell_target.h"
#include "framework/internal/windows/wide.h"

namespace vesk::windows {

namespace {

// ShellExecuteW reports through its returned handle: a value above 32 means success, anything else
// is an error code, so 2 yields a failure ending in "(error 2)".
Status shellExecute(const std::string& verb, const std::string& file, const std::string& params) {
  // The converted strings are named locals because wptr hands out pointers into them, which must
  // stay valid until the call returns.
  const std::u16string v = u16(verb), f = u16(file), p = u16(params);
  // An empty verb or parameter string goes in as null, which the shell reads as "not given".
  const auto r = reinterpret_cast<intptr_t>(ShellExecuteWFn()(nullptr, verb.empty() ? nullptr : wptr(v), wptr(f),
                                                              params.empty() ? nullptr : wptr(p), nullptr,
                                                              SW_SHOWNORMAL));
  if (r > 32) return Ok();
  // The target passes through RedactSecrets because the message may travel further than the call.
  return Fail(Error(fmt::format("vesk: cannot open {} (error {})", RedactSecrets(file), r)));
}

class winShell final : public platform::Shell {
 public:
  Status OpenExternal(const std::string& url) override {
    // The shell gets the target that externalOpenTarget returns, not the raw URL; a refused URL
    // never reaches the shell.
    auto target = externalOpenTarget(url);
    if (!target) return Fail(target.error());
    return shellExecute("open", *target, "");
  }
  Status OpenPath(const std::string& path) override { return shellExecute("open", path, ""); }
};

}  // namespace

std::unique_ptr<platform::Shell> newShell() { return std::make_unique<winShell>(); }

}  // namespace vesk::windows
