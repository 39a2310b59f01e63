// The system clipboard of this process: writes go on it through OLE as one of
// our data objects, so each format is made only when another program asks for
// it; a flush copies everything into plain clipboard memory so that it outlives
// the process; text is read with the classic calls. At most one write of this
// process is current at a time, and its writer learns when it has left the
// clipboard.
//
// THREAD-SAFETY: UI thread only. While the clipboard is busy the calls wait up
// to a second, letting through only messages other threads send to this one.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_CLIPBOARD_SERVICE_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_CLIPBOARD_SERVICE_WIN_H_

#include <windows.h>

#include <functional>
#include <string>

#include "framework/base/error.h"
#include "framework/internal/windows/clipboard_formats.h"
#include "framework/internal/windows/clipboard_payload.h"

namespace vesk::windows {

// Makes attempts until |again| answers false or a second has passed; between
// attempts it waits 10 ms for messages sent to this thread and delivers them.
// There is always one attempt.
void retryClipboard(const std::function<bool()>& again);

class clipboardService {
 public:
  // |owner| holds the classic clipboard while text is read.
  clipboardService(HWND owner, pngDecoder decode) : owner_(owner), decode_(std::move(decode)) {}

  // Empty data empties the clipboard and calls |released| at once. Otherwise
  // |released| runs once, when the data has left the clipboard.
  Status write(const clipboardPayload& data, bool concealed, std::function<void()> released);
  Status flush();
  // At shutdown: the clipboard is emptied of data this process still owns.
  void close();
  // Empty when there is no text or the clipboard cannot be opened.
  std::string readText();
  // Whether the system clipboard still holds this process's current write.
  bool holdsCurrent();

 private:
  HWND owner_;
  pngDecoder decode_;
};

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_CLIPBOARD_SERVICE_WIN_H_
