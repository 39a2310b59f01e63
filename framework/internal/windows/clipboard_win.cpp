/*
 * Adapts the clipboard service to the platform interface: framework transfer data is turned into a
 * payload on the way in, and statuses and text pass back unchanged. Drag offers use the same
 * conversion.
 */
#include "framework/internal/windows/clipboard_win.h"

#include "framework/internal/windows/clipboard_payload.h"
#include "framework/internal/windows/clipboard_service_win.h"
#include "framework/internal/windows/png_codec.h"

namespace vesk::windows {
namespace {

class winClipboard final : public platform::Clipboard {
 public:
  winClipboard(HWND owner, pngDecoder decode) : svc_(owner, std::move(decode)) {}

  Status WriteData(const transfer::Data& payload, bool concealed, std::function<void()> release) override {
    return svc_.write(payloadOf(payload), concealed, std::move(release));
  }
  // Text goes the same way as other data, not concealed and without a release callback; a failure
  // is dropped because this method returns nothing.
  void WriteText(const std::string& text) override { (void)WriteData(transfer::TextData(text), false, nullptr); }
  Status Flush() override { return svc_.flush(); }
  void Close() override { svc_.close(); }
  std::string ReadText() override { return svc_.readText(); }

 private:
  clipboardService svc_;
};

}  // namespace

std::unique_ptr<platform::Clipboard> newClipboard(HWND owner) {
  // The bitmap formats of an image write come from its PNG.
  return std::make_unique<winClipboard>(owner, [](std::string_view png) { return decodePNG(png); });
}

// Only the payload's source is kept; its other members serve clipboard writes.
offerSource transferOffer(const platform::DragRequest& req) { return payloadOf(req.Data).source; }

}  // namespace vesk::windows
