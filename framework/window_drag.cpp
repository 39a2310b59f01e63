// Native data drags of a content window: one active source per process, its
// outcome reported exactly once, and a drop on one of our own windows resolved
// through the session token.
#include <png.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "framework/base/misuse.h"
#include "framework/main_loop.h"
#include "framework/window.h"

namespace vesk {
namespace {

// The active data drag and its record. UI thread only.
struct dataSource : std::enable_shared_from_this<dataSource> {
  // Weak, so a running drag does not keep its window alive; the posted start checks again that the
  // window still exists.
  std::weak_ptr<Window> w;
  std::string token;
  transfer::Data data;
  std::shared_ptr<void> local;
  std::function<void(const transfer::Result&)> done;
  bool finished = false, escaped = false;
  transfer::Operation operations = 0;

  void finish(transfer::Result r);
};

// Allocated once and never freed, so no destructor runs on it at process exit.
std::shared_ptr<dataSource>& Active() {
  static auto* a = new std::shared_ptr<dataSource>;
  return *a;
}

transfer::Point CursorNow() {
  platform::Point p = backend().Screen()->CursorPoint();
  return {static_cast<double>(p.X), static_cast<double>(p.Y)};
}

// The first result wins and later calls return at once, which lets the native callback and a
// cancel both report. The result must be exactly one of copy or move and must be among the allowed
// operations: a move reported for a copy-only drag becomes an error with operation 0.
void dataSource::finish(transfer::Result r) {
  if (finished) return;
  finished = true;
  const bool single = r.Operation == transfer::kCopy || r.Operation == transfer::kMove;
  if (r.Operation != 0 && (!single || (r.Operation & operations) == 0)) {
    r = {0, false, false, r.Point, Error("vesk: destination returned a disallowed drag operation")};
  }
  if (r.Err || r.Canceled) r.Operation = 0;
  if (r.Operation == 0 && !r.Err) r.Canceled = true;
  r.Escaped = r.Canceled && (r.Escaped || escaped);
  // Keeps this object alive when clearing Active drops a reference to it, since members are still
  // used below.
  auto self = shared_from_this();
  if (Active().get() == this) Active().reset();
  data = transfer::Data();
  local.reset();
  // Runs last, with the active slot already empty, so the callback can itself start another drag.
  std::function<void(const transfer::Result&)> fn = std::move(done);
  done = nullptr;
  if (fn) fn(r);
}

}  // namespace

namespace internal {

dragImage makeDragImage(const std::optional<std::string>& png) {
  dragImage out;
  if (!png) return out;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png->data(), png->size()))
    throw Misuse("vesk: drag preview size must be 1..4096 pixels");
  // Checked before the pixel buffer is allocated, which bounds it at 4096 * 4096 * 4 bytes, or 64
  // MiB.
  if (image.width < 1 || image.width > 4096 || image.height < 1 || image.height > 4096) {
    png_image_free(&image);
    throw Misuse("vesk: drag preview size must be 1..4096 pixels");
  }
  // A 16-bit file without gamma is taken as sRGB, as other programs show it;
  // as linear light it would come out far too bright.
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  image.format = PNG_FORMAT_BGRA;
  std::string pixels(PNG_IMAGE_SIZE(image), '\0');
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    throw Misuse("vesk: drag preview size must be 1..4096 pixels");
  }
  // Straight alpha to premultiplied, as a plain copy into a premultiplied image
  // rounds it.
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    uint32_t a = static_cast<unsigned char>(pixels[i + 3]);
    for (size_t k = 0; k < 3; ++k) {
      uint32_t c = static_cast<unsigned char>(pixels[i + k]);
      c |= c << 8;
      // The colour is widened to 16 bits, scaled by alpha and cut back to 8. Colour 200 with alpha
      // 128 goes 51400, 25800, 100; alpha 255 leaves the colour unchanged.
      c = c * a / 0xff;
      pixels[i + k] = static_cast<char>(c >> 8);
    }
  }
  out.pixels = std::move(pixels);
  out.width = image.width;
  out.height = image.height;
  return out;
}

}  // namespace internal

Status Window::startDataDrag(const transfer::Data& data, std::shared_ptr<void> local,
                             const transfer::DragOptions& options, double x, double y) {
  // Decoded first because it can throw: a bad image then leaves no active source behind.
  internal::dragImage preview = internal::makeDragImage(options.Preview);
  if (!native_) return Failf("vesk: window has been destroyed");
  if (!conn_) return Failf("vesk: a data drag requires native UI");
  if (Active()) return Failf("vesk: a native data drag is already active");
  std::vector<std::string> formats = data.Formats();
  bool reserved = false;
  // The session format is refused from callers because a drop is matched to its source by the
  // session token.
  for (const auto& f : formats) reserved = reserved || f == transfer::kDragSession;
  if (formats.empty() || reserved) return Failf("vesk: a data drag needs non-reserved representations");
  transfer::Operation allowed = transfer::Allowed(options.Operations);
  if (allowed == 0) return Failf("vesk: no supported drag operation");

  auto source = std::make_shared<dataSource>();
  source->w = weak_from_this();
  source->token = randomToken();
  source->data = data.Snapshot();
  source->local = std::move(local);
  source->done = options.Done;
  source->operations = allowed;
  // Taken before the start is posted, so a second call made in between is refused.
  Active() = source;

  platform::DragRequest req;
  req.Data = source->data;
  req.Operations = allowed;
  req.Session = source->token;
  req.X = x;
  req.Y = y;
  req.Preview = std::move(preview.pixels);
  req.Width = preview.width;
  req.Height = preview.height;
  req.HotX = static_cast<int64_t>(std::lround(options.Hotspot.X));
  req.HotY = static_cast<int64_t>(std::lround(options.Hotspot.Y));
  // The request holds the source weakly; a report that arrives after the source is gone is
  // dropped.
  std::weak_ptr<dataSource> weak_source = source;
  req.Done = [weak_source](const transfer::Result& r) {
    if (auto s = weak_source.lock()) s->finish(r);
  };
  postMain([source, req = std::move(req)] {
    // A cancel may have finished the drag between the post and this task; starting it now would
    // run a drag whose outcome was already reported.
    if (source->finished) return;
    auto w = source->w.lock();
    if (!w || !w->native()) {
      source->finish({0, true, true, CursorNow(), std::nullopt});
      return;
    }
    if (platform::Surface* s = w->native()->Surface()) s->StartDataDrag(req);
  });
  return Ok();
}

void Window::CancelDataDrag() {
  onMain([this] { cancelDataDrag(); });
}

void Window::cancelDataDrag() {
  std::shared_ptr<dataSource> source = Active();
  // A window can cancel only the drag it started itself.
  if (!source || source->w.lock().get() != this) return;
  Active().reset();
  // Set before the native cancel, so that a result reported from inside that call is also marked
  // as escaped. The finish() below then does nothing; otherwise it delivers the cancellation
  // itself.
  source->escaped = true;
  if (conn_ && native_) {
    if (platform::Surface* s = native_->Surface()) s->CancelDataDrag();
  }
  source->finish({0, true, true, CursorNow(), std::nullopt});
}

void resolveDataDrag(platform::DataDragEvent& drag) {
  // Clears what an earlier resolution left in the event, so data from a finished drag is not
  // handed on. The local object and data are filled in again only while the active source's token
  // equals the event's session.
  drag.Local.reset();
  if (drag.Resolved) {
    drag.Data = transfer::Data();
    drag.Resolved = false;
  }
  std::shared_ptr<dataSource> source = Active();
  if (!source || drag.Session.empty() || drag.Session != source->token) return;
  drag.Local = source->local;
  drag.Data = source->data;
  drag.Resolved = true;
  drag.Offer.Formats = source->data.Formats();
}

}  // namespace vesk
