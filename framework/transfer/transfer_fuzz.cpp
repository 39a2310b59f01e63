// URI and file lists come from other programs through the clipboard and drops.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/transfer/transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  using namespace vesk::transfer;
  Data uris = New({NewItem({Bytes(kURIList, in)})});
  (void)uris.URLs();
  for (PathStyle style : {PathStyle::kPOSIX, PathStyle::kWindows}) {
    auto files = uris.Files(style);
    Data list = New({NewItem({Bytes(kFileList, in)})});
    (void)list.Files(style);
    // Whatever comes back as a path makes a file URL again.
    if (files) (void)FileData(*files, style);
  }
  return 0;
}
