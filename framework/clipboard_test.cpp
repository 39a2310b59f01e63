/*
 * Exercises the clipboard, the open dialog, drag preview images and data drags against the
 * headless backend, whose fields the tests set to script the platform and read to see what reached
 * it. Those fields are touched on the UI thread, through onMain or onMainValue. Release callbacks
 * and drag starts are posted to the main loop, so Settle has to run before their effects are
 * checked. The clipboard tests begin with ResetClipboard to clear what an earlier test left
 * behind. The drag tests start a drag through a window's content connection and then play the drop
 * target by calling Done on the request the surface stored.
 */
#include <png.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "framework/base/misuse.h"
#include "framework/base/testing/image_encode.h"
#include "framework/in_app_test.h"
#include "framework/internal/platform/headless/headless.h"
#include "framework/main_loop.h"
#include "framework/modules.h"
#include "framework/window.h"

namespace vesk {
namespace {

// The reference cast throws std::bad_cast if the tests run on another backend, so a wrong setup
// shows at once.
platform::headless::Backend& Headless() { return dynamic_cast<platform::headless::Backend&>(backend()); }

// Goes through the main loop three times, so that posted tasks, and tasks those post in turn, get
// to run before the caller checks their effects.
void Settle() {
  for (int i = 0; i < 3; ++i) onMain([] {});
}

// Records the order of events across threads.
struct Log {
  // Needed because a callback may add a line on the UI thread while the test thread reads.
  std::mutex mu;
  std::vector<std::string> lines;
  void Add(std::string s) {
    std::lock_guard lock(mu);
    lines.push_back(std::move(s));
  }
  // Returns a copy, so the caller can inspect the lines without holding the lock.
  std::vector<std::string> Get() {
    std::lock_guard lock(mu);
    return lines;
  }
};

// Clears the held data, the pending release, the write counter and both scripted behaviours. The
// flush counter is not reset, so tests compare it with an earlier reading.
void ResetClipboard() {
  onMain([] {
    auto& h = Headless();
    h.clipboard_data.reset();
    h.clipboard_release = nullptr;
    h.clipboard_writes = 0;
    h.clipboard_write_error.reset();
    h.release_during_write = false;
  });
}

// The format check runs before anything is sent to the UI thread, which is why the write counter
// stays at 0. A second options value is a programming mistake and throws instead of returning a
// status.
IN_APP_TEST(ClipboardApp, ReservedFormatIsRefusedWithoutTouchingTheClipboard) {
  ResetClipboard();
  transfer::Data d = transfer::New({transfer::NewItem({transfer::Bytes(transfer::kDragSession, "tok")})});
  Status st = Clipboard.Write(d);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "vesk: clipboard cannot contain a process-local drag session");
  EXPECT_EQ(onMainValue<int>([] { return Headless().clipboard_writes; }), 0);
  EXPECT_THROW(Clipboard.Write(transfer::TextData("x"), {ClipboardOptions{}, ClipboardOptions{}}), Misuse);
}

IN_APP_TEST(ClipboardApp, WriteHandsOverASnapshotWithTheFlag) {
  ResetClipboard();
  // Counts calls of the program's provider; two reads of the written data must leave it at 1.
  int provided = 0;
  transfer::Data d = transfer::New({transfer::NewItem({transfer::Lazy("text/plain",
                                                                      [&]() -> Result<std::string> {
                                                                        ++provided;
                                                                        return std::string("lazy");
                                                                      }),
                                                       transfer::Bytes("text/html", "<b>x</b>")}),
                                    transfer::NewItem({})});
  ClipboardOptions o;
  o.Concealed = true;
  ASSERT_TRUE(Clipboard.Write(d, {o}));
  auto held = onMainValue<std::optional<transfer::Data>>([] { return Headless().clipboard_data; });
  ASSERT_TRUE(held.has_value());
  EXPECT_TRUE(onMainValue<bool>([] { return Headless().clipboard_concealed; }));
  ASSERT_EQ(held->Items().size(), 1u);  // the item without representations is left out
  EXPECT_EQ(held->Formats(), (std::vector<std::string>{"text/plain", "text/html"}));
  // Reads run on the UI thread because the wrapped reader sets the module's provider flag, which
  // clipboard operations check there.
  auto read = [&] { return onMainValue<std::string>([&] { return held->Items()[0].Read("text/plain").value_or("?"); }); };
  EXPECT_EQ(read(), "lazy");
  EXPECT_EQ(read(), "lazy");
  EXPECT_EQ(provided, 1);
  Clipboard.WriteText("plain");
  held = onMainValue<std::optional<transfer::Data>>([] { return Headless().clipboard_data; });
  EXPECT_EQ(onMainValue<std::string>([&] { return held->Read("text/plain").value_or("?"); }), "plain");
}

// A release during WriteData comes before the write is armed, so it is recorded, repeated by
// Write, deferred until the operation ends and then posted. That path gives the order checked
// here: first the return of Write, then the callback.
IN_APP_TEST(ClipboardApp, OnReleaseRunsOnceAfterTheWriteFromTheMainQueue) {
  ResetClipboard();
  Log log;
  std::atomic<int> released{0};
  // The platform releases during WriteData itself.
  onMain([] { Headless().release_during_write = true; });
  ClipboardOptions o;
  o.OnRelease = [&] {
    log.Add(isMainThread() ? "released on main" : "released elsewhere");
    ++released;
  };
  // Written from the UI thread, so the order of the two lines is the loop's own.
  Status st = Ok();
  onMain([&] {
    st = Clipboard.Write(transfer::TextData("a"), {o});
    log.Add("write returned");
  });
  ASSERT_TRUE(st);
  // The callback is only queued when Write returns, so the count means nothing before this.
  Settle();
  EXPECT_EQ(released.load(), 1);
  auto lines = log.Get();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "write returned");
  EXPECT_EQ(lines[1], "released on main");

  // The platform calling the release twice runs OnRelease once.
  ResetClipboard();
  released = 0;
  ClipboardOptions twice;
  twice.OnRelease = [&] { ++released; };
  ASSERT_TRUE(Clipboard.Write(transfer::TextData("b"), {twice}));
  onMain([] {
    // The callable is copied out first, so both calls reach the same release even if the backend's
    // field changes in between.
    auto release = Headless().clipboard_release;
    release();
    release();
  });
  Settle();
  EXPECT_EQ(released.load(), 1);

  // A later write releases the earlier one during its own WriteData: the
  // callback waits until that clipboard operation is over.
  released = 0;
  // inside is true only while the second write runs in its UI-thread task. A callback run
  // synchronously from that write would copy true into ran_inside.
  bool inside = false, ran_inside = false;
  ClipboardOptions first;
  first.OnRelease = [&] {
    ran_inside = inside;
    ++released;
  };
  ASSERT_TRUE(Clipboard.Write(transfer::TextData("c"), {first}));
  onMain([&] {
    inside = true;
    (void)Clipboard.Write(transfer::TextData("d"));
    inside = false;
  });
  Settle();
  EXPECT_EQ(released.load(), 1);
  EXPECT_FALSE(ran_inside);
}

// When WriteData fails, Write drops the callback and never arms the lifetime, so the error comes
// back and OnRelease stays silent.
IN_APP_TEST(ClipboardApp, FailedWriteNeverReleases) {
  ResetClipboard();
  onMain([] { Headless().clipboard_write_error = Error("no clipboard owner"); });
  std::atomic<int> released{0};
  ClipboardOptions o;
  o.OnRelease = [&] { ++released; };
  Status st = Clipboard.Write(transfer::TextData("x"), {o});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "no clipboard owner");
  // Gives a callback queued by mistake the chance to run, so that the zero below proves something.
  Settle();
  EXPECT_EQ(released.load(), 0);
  // Removes the scripted error, which would otherwise fail writes in later tests.
  ResetClipboard();
}

IN_APP_TEST(ClipboardApp, ProvidersCannotUseTheClipboard) {
  ResetClipboard();
  // The optionals tell a provider that never ran from one whose calls were refused.
  std::optional<Status> inner, inner_flush;
  transfer::Data d = transfer::New({transfer::NewItem({transfer::Lazy("text/plain", [&]() -> Result<std::string> {
    inner = Clipboard.Write(transfer::TextData("again"));
    inner_flush = Clipboard.Flush();
    return std::string("v");
  })})});
  ASSERT_TRUE(Clipboard.Write(d));
  // Reading the held data runs the provider with the module's flag set, so its nested Write and
  // Flush take the refusal path.
  onMain([] { (void)Headless().clipboard_data->Items()[0].Read("text/plain"); });
  ASSERT_TRUE(inner.has_value() && inner_flush.has_value());
  ASSERT_FALSE(*inner);
  EXPECT_EQ(inner->error().Message(), "vesk: clipboard access from a clipboard provider");
  ASSERT_FALSE(*inner_flush);
  EXPECT_EQ(inner_flush->error().Message(), "vesk: clipboard access from a clipboard provider");
  // Outside the provider the clipboard works again.
  EXPECT_TRUE(Clipboard.Write(transfer::TextData("fine")));
  // The flush counter carries over from other tests, so only its increase is checked.
  int before = onMainValue<int>([] { return Headless().clipboard_flushes; });
  EXPECT_TRUE(Clipboard.Flush());
  EXPECT_EQ(onMainValue<int>([] { return Headless().clipboard_flushes; }), before + 1);
}

IN_APP_TEST(DialogApp, OpenWaitsOnAndOffTheUIThread) {
  // Scripts the user's choice: the headless dialog answers with these paths.
  onMain([] { Headless().next_open_paths = {"/a", "/b"}; });
  OpenDialogOptions o;
  o.Directory = true;
  o.Multiple = true;
  o.Title = "Pick";
  o.Filters = {{"Videos", {"mkv"}, {"video/x-matroska"}}};
  OpenDialogResult r = Dialog.Open(o);
  EXPECT_EQ(r.Paths, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_FALSE(r.Err.has_value());
  auto asked = onMainValue<std::optional<platform::OpenDialogOptions>>([] { return Headless().last_open_options; });
  ASSERT_TRUE(asked.has_value());
  // Directory picks exactly one of the two modes, so asking for directories switches files off.
  EXPECT_FALSE(asked->OpenFiles);
  EXPECT_TRUE(asked->OpenDirectories && asked->Multiple);
  EXPECT_EQ(asked->Title, "Pick");
  ASSERT_EQ(asked->Filters.size(), 1u);
  EXPECT_EQ(asked->Filters[0].MIMETypes, (std::vector<std::string>{"video/x-matroska"}));
  // On the UI thread the loop keeps turning until the answer arrives.
  OpenDialogResult on_main;
  // Open posts the dialog to the very loop this lambda is occupying, so a wait that merely blocked
  // would never end.
  onMain([&] {
    Headless().next_open_paths = {"/c"};
    on_main = Dialog.Open({});
  });
  EXPECT_EQ(on_main.Paths, (std::vector<std::string>{"/c"}));
  // Default options leave Directory false, which asks for files.
  EXPECT_TRUE(onMainValue<bool>([] { return Headless().last_open_options->OpenFiles; }));
}

// A PNG of |w| by |h| pixels, every pixel |rgba|.
std::string Png(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba) {
  // The simplified libpng API wants the struct zeroed and its version set before use.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGBA;
  std::string pixels;
  // Appends four bytes per pixel, so 4096 by 1 gives 16384 bytes.
  for (uint32_t i = 0; i < w * h; ++i) pixels.append(reinterpret_cast<const char*>(rgba.data()), 4);
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed; the second call then writes into a
  // buffer of that size.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
  // Trims the buffer to the number of bytes libpng says it wrote.
  out.resize(size);
  return out;
}

// No image gives width 0 instead of an error. The width limit is checked on both sides: 4096
// passes and 4097 throws. A zero width and bytes that are no PNG throw as well.
TEST(DragPreview, SizesAndPixels) {
  EXPECT_EQ(internal::makeDragImage(std::nullopt).width, 0);
  auto wide = internal::makeDragImage(Png(4096, 1, {1, 2, 3, 255}));
  EXPECT_EQ(wide.width, 4096);
  EXPECT_EQ(wide.pixels.size(), 4096u * 4);
  EXPECT_THROW(internal::makeDragImage(Png(4097, 10, {0, 0, 0, 0})), Misuse);
  std::string zero = Png(1, 10, {0, 0, 0, 0});
  // Offset 16 skips the 8-byte signature and the 4-byte length and 4-byte type of the first chunk.
  // The chunk's checksum is left as it was, so the refusal may come from the checksum or from the
  // width.
  std::memset(zero.data() + 16, 0, 4);  // IHDR width 0
  EXPECT_THROW(internal::makeDragImage(zero), Misuse);
  EXPECT_THROW(internal::makeDragImage(std::string("not a png")), Misuse);
  // Red at half alpha: premultiplied BGRA.
  auto px = internal::makeDragImage(Png(1, 1, {255, 0, 0, 128}));
  ASSERT_EQ(px.pixels.size(), 4u);
  EXPECT_EQ(static_cast<uint8_t>(px.pixels[0]), 0);
  EXPECT_EQ(static_cast<uint8_t>(px.pixels[1]), 0);
  EXPECT_EQ(static_cast<uint8_t>(px.pixels[2]), 128);
  EXPECT_EQ(static_cast<uint8_t>(px.pixels[3]), 128);
  // Sixteen-bit samples without gamma are sRGB like eight-bit ones: read as
  // linear light, mid grey came out at 186.
  vesk::testing::PNGDesc desc;
  desc.w = desc.h = 1;
  desc.depth = 16;
  desc.color = 0;
  // One big-endian grey sample, 0x8080 = 32896. Divided by 257 it gives 128, the 0x80 expected in
  // all three colour bytes below, with alpha full because the image has none.
  desc.samples = {0x80, 0x80};
  const std::vector<uint8_t> deep = vesk::testing::EncodePNG(desc);
  ASSERT_FALSE(deep.empty());
  auto grey = internal::makeDragImage(std::string(deep.begin(), deep.end()));
  ASSERT_EQ(grey.pixels.size(), 4u);
  EXPECT_EQ(grey.pixels, std::string("\x80\x80\x80\xff"));
}

// Native content that keeps the connection it is attached to, so a test can start drags through
// it. Its event handler reports events as not handled.
class DragContent : public Content {
 public:
  std::shared_ptr<surface::Conn> conn;
  void AttachContent(const std::shared_ptr<surface::Conn>& c) override {
    conn = c;
    c->Event = [](const platform::SurfaceEvent&) { return false; };
  }
};

// A hidden window with native content that collects the result of its drags. Done captures this,
// so the object has to outlive the drags it starts.
struct Dragging {
  std::shared_ptr<DragContent> content = std::make_shared<DragContent>();
  std::shared_ptr<Window> w;
  std::vector<transfer::Result> results;
  Dragging() {
    WindowOptions o;
    o.Hidden = true;
    o.Content = content;
    w = NewWindow(o);
  }
  ~Dragging() { w->Destroy(); }
  platform::headless::HeadlessSurface* Surface() {
    // Gives null if the window's surface is not the headless one.
    return dynamic_cast<platform::headless::HeadlessSurface*>(w->native()->Surface());
  }
  // On the UI thread.
  Status Start(transfer::Operation ops, transfer::Data data = transfer::TextData("t")) {
    transfer::DragOptions o;
    o.Operations = ops;
    o.Done = [this](const transfer::Result& r) { results.push_back(r); };
    // The local value is an int of 7 held as shared_ptr<void>; the own-drop test reads it back.
    // The last two arguments are the starting point, of which the tests check X as 1.
    return content->conn->StartDataDrag(std::any(data), std::any(std::shared_ptr<void>(std::make_shared<int>(7))), std::any(o), 1, 2);
  }
};

// Follows two windows through refusal, completion and cancellation. The active drag is shared
// between windows, so while one has a drag the other cannot start its own.
IN_APP_TEST(DragApp, OneActiveDragAndItsRefusals) {
  Dragging a, b;
  onMain([&] {
    // An operation mask of 4 names nothing supported and is refused, while 0 is accepted further
    // down and becomes copy.
    EXPECT_EQ(a.Start(4).error().Message(), "vesk: no supported drag operation");
    EXPECT_EQ(a.Start(1, transfer::Data()).error().Message(), "vesk: a data drag needs non-reserved representations");
    ASSERT_TRUE(a.Start(0));
    EXPECT_EQ(b.Start(1).error().Message(), "vesk: a native data drag is already active");
  });
  Settle();
  onMain([&] {
    // The surface receives the request from a posted task, so it is looked at only after Settle.
    ASSERT_EQ(a.Surface()->drags.size(), 1u);
    const auto& req = a.Surface()->drags[0];
    EXPECT_EQ(req.Operations, transfer::kCopy);  // 0 allows copy only
    // The session token is 26 characters from the base32 alphabet, 5 bits each and so 130 bits,
    // room for 16 bytes.
    EXPECT_EQ(req.Session.size(), 26u);
    EXPECT_EQ(req.Session.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos);
    EXPECT_EQ(req.X, 1);
    // A drop target answering move for a copy-only drag.
    req.Done({transfer::kMove, false, false, {5, 6}, std::nullopt});
    req.Done({transfer::kCopy, false, false, {5, 6}, std::nullopt});  // a second report is ignored
    // Only the first report counts: the move becomes operation 0 with an error, and the drag is
    // not treated as cancelled.
    ASSERT_EQ(a.results.size(), 1u);
    EXPECT_EQ(a.results[0].Operation, 0);
    EXPECT_FALSE(a.results[0].Canceled);
    ASSERT_TRUE(a.results[0].Err.has_value());
    EXPECT_EQ(a.results[0].Err->Message(), "vesk: destination returned a disallowed drag operation");
    // After the first finished another may start.
    EXPECT_TRUE(b.Start(3));
  });
  Settle();
  onMain([&] {
    // Neither an operation nor an error: cancelled, escaped only when said so.
    b.Surface()->drags.at(0).Done({0, false, false, {}, std::nullopt});
    ASSERT_EQ(b.results.size(), 1u);
    EXPECT_TRUE(b.results[0].Canceled);
    EXPECT_FALSE(b.results[0].Escaped);
    // This start becomes the second request on b's surface, index 1 below.
    ASSERT_TRUE(b.Start(3));
  });
  Settle();
  onMain([&] {
    // The mask 3 allows a move. The report also sets its third field, yet a drag that ended with
    // an operation is neither cancelled nor escaped.
    b.Surface()->drags.at(1).Done({transfer::kMove, false, true, {}, std::nullopt});
    EXPECT_EQ(b.results[1].Operation, transfer::kMove);
    EXPECT_FALSE(b.results[1].Canceled);
    EXPECT_FALSE(b.results[1].Escaped);
    // A cancel by a window that did not start the drag does nothing.
    ASSERT_TRUE(b.Start(1));
    a.w->cancelDataDrag();
    EXPECT_EQ(b.results.size(), 2u);
    // A cancel from the window carries no drop point of its own, so the result takes the cursor
    // position set here.
    Headless().cursor = {40, 50};
    b.w->cancelDataDrag();
    ASSERT_EQ(b.results.size(), 3u);
    EXPECT_TRUE(b.results[2].Canceled && b.results[2].Escaped);
    EXPECT_EQ(b.results[2].Point.X, 40);
    // The cancel is passed on to the surface once, even though the posted start has not run yet.
    EXPECT_EQ(b.Surface()->drag_cancels, 1);
  });
  Settle();
  // The posted start found the drag finished already: the surface never saw it.
  EXPECT_EQ(onMainValue<size_t>([&] { return b.Surface()->drags.size(); }), 2u);
}

// The window is destroyed in the same UI-thread task that started the drag, before the posted
// native start can run. The drag must still report once, cancelled and escaped, at the cursor
// position.
IN_APP_TEST(DragApp, WindowGoneBeforeTheStartRan) {
  Dragging a;
  onMain([&] {
    Headless().cursor = {7, 8};
    ASSERT_TRUE(a.Start(1));
    a.w->destroy();
  });
  Settle();
  onMain([&] {
    ASSERT_EQ(a.results.size(), 1u);
    EXPECT_TRUE(a.results[0].Canceled && a.results[0].Escaped);
    EXPECT_EQ(a.results[0].Point.Y, 8);
    transfer::DragOptions o;
    // A start on a destroyed window is refused with a status, and Done is not needed to learn of
    // it.
    EXPECT_EQ(a.w->startDataDrag(transfer::TextData("x"), nullptr, o, 0, 0).error().Message(),
              "vesk: window has been destroyed");
  });
  // No Content is set here, so the window has no native UI and the drag is refused for that
  // reason.
  WindowOptions page;
  page.Hidden = true;
  auto p = NewWindow(page);
  onMain([&] {
    EXPECT_EQ(p->startDataDrag(transfer::TextData("x"), nullptr, {}, 0, 0).error().Message(),
              "vesk: a data drag requires native UI");
  });
  // This window is not owned by a Dragging, so the test destroys it by hand.
  p->Destroy();
}

// A drop in the same program is recognised by its session token, which gives the target the
// original data and the in-process value.
IN_APP_TEST(DragApp, OwnDropGetsThePayloadAndLocalValue) {
  Dragging a;
  transfer::Data data = transfer::New({transfer::NewItem(
      {transfer::Bytes("text/plain", "hello"), transfer::Bytes("application/x-thing", "t")})});
  onMain([&] { ASSERT_TRUE(a.Start(1, data)); });
  Settle();
  onMain([&] {
    std::string token = a.Surface()->drags.at(0).Session;
    platform::DataDragEvent other;
    other.Session = "SOMEONEELSE";
    // An unknown token leaves the event unresolved even though a drag is active.
    resolveDataDrag(other);
    EXPECT_FALSE(other.Resolved);
    platform::DataDragEvent mine;
    mine.Session = token;
    resolveDataDrag(mine);
    ASSERT_TRUE(mine.Resolved);
    // Local is a shared_ptr<void>, so the cast has to name the type that Start stored.
    EXPECT_EQ(*std::static_pointer_cast<int>(mine.Local), 7);
    EXPECT_EQ(mine.Offer.Formats, (std::vector<std::string>{"text/plain", "application/x-thing"}));
    EXPECT_EQ(mine.Data.Read("text/plain").value_or("?"), "hello");
    // Once the drag is over the same record is cleared again.
    a.Surface()->drags.at(0).Done({transfer::kCopy, false, false, {}, std::nullopt});
    // The event still holds the earlier answer, so this shows that resolving also erases stale
    // fields.
    resolveDataDrag(mine);
    EXPECT_FALSE(mine.Resolved);
    EXPECT_FALSE(mine.Local);
    EXPECT_TRUE(mine.Data.Formats().empty());
  });
}

}  // namespace
}  // namespace vesk
