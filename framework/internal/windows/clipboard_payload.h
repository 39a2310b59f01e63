// The application's transfer data as the clipboard sees it: its formats and
// readers, and the way to keep it past the process.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_CLIPBOARD_PAYLOAD_H_
#define FRAMEWORK_INTERNAL_WINDOWS_CLIPBOARD_PAYLOAD_H_

#include <functional>

#include "framework/base/error.h"
#include "framework/internal/windows/clipboard_formats.h"
#include "framework/transfer/transfer.h"

namespace vesk::windows {

struct clipboardPayload {
  offerSource source;
  // The same data with every lazy provider run and its bytes kept.
  std::function<Result<clipboardPayload>()> materialize;
};

clipboardPayload payloadOf(const transfer::Data& data);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_CLIPBOARD_PAYLOAD_H_
