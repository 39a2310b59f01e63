// An IStream over a response Pipe: what WebView2 reads a streamed custom-scheme
// body from. Windows only.
//
// THREAD-SAFETY: free-threaded (IAgileObject and the free-threaded marshaler);
// WebView2 may call it from any thread. The process-wide stream registry is
// guarded by one mutex, held only for the lookup and the count update.
#ifndef FRAMEWORK_INTERNAL_SCHEMESTREAM_BODY_STREAM_WIN_H_
#define FRAMEWORK_INTERNAL_SCHEMESTREAM_BODY_STREAM_WIN_H_

#include <windows.h>
#include <objidl.h>

#include <functional>
#include <memory>

#include "framework/internal/schemestream/pipe.h"

namespace vesk::schemestream {

// Records the UI thread, on which a read waits at most 1 s.
void setUIThread(DWORD id);

// A registered stream with one reference (the caller's). |size| is the body
// length when known, else -1; |cancel| ends the handler's request when the
// last reference goes or a UI-thread read gives up.
IStream* newBodyStream(std::shared_ptr<Pipe> pipe, int64_t size, std::function<void()> cancel);

}  // namespace vesk::schemestream

#endif  // FRAMEWORK_INTERNAL_SCHEMESTREAM_BODY_STREAM_WIN_H_
