// The SMB and WebDAV drivers are not in this tree yet: until they are, their
// shares fail to open with a clear message and everything else works.
#include "app/internal/backend/factory.h"

namespace orvan::backend {

vesk::Result<std::shared_ptr<filesource::RemoteFS>> NewSMBFS(std::string_view, std::string_view, std::string_view) {
  return vesk::Failf("smb: SMB shares are not supported by this build");
}

vesk::Result<std::shared_ptr<filesource::RemoteFS>> NewWebDAVFS(std::string_view, std::string_view,
                                                                std::string_view) {
  return vesk::Failf("webdav: WebDAV folders are not supported by this build");
}

}  // namespace orvan::backend
