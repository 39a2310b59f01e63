// The renderer on the system's Direct3D 11 (under Wine in the Windows check):
// device leases, the shared device with a small shader set compiled by the
// system's compiler, and a renderer on a real window whose frames are read
// back from the GPU.
#include <windows.h>

#include <d3d11.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "framework/internal/gpu/d3d11/d3d11.h"
#include "framework/internal/gpu/d3d11/device/device.h"
#include "framework/internal/gpu/d3d11/effectcache.h"
#include "framework/internal/gpu/d3d11/shader.h"
#include "framework/internal/gpu/d3d11/shared.h"

namespace vesk::gpu::d3d11 {

// The custom shaders' precompile hook lives with their compiler, which this
// program leaves out.
void InstallPrecompileEffect() {}

namespace {

// Texts every HLSL compiler here accepts: instances drawn as their rectangle
// in their straight colour, premultiplied, with its alpha as the second
// output; passes that copy.
constexpr const char* kTestShaders = R"(
cbuffer Globals : register(b0) { float2 viewport; float2 pad; };
struct InstanceIn {
  float4 rect : RECT0; float4 radii : RADII0; float4 inner : INNER0; float4 color : COLOR0;
  float4 color2 : COLOR1; float4 border : COLOR2; float4 grad : GRAD0; float4 uv : UV0;
  float4 clip : CLIP0; float4 clipr : CLIPR0; float4 params : PARAMS0;
  float4 t0 : TRANSFORM0; float4 t1 : TRANSFORM1; float4 t2 : TRANSFORM2;
};
struct VSOut { float4 pos : SV_Position; float4 color : COLOR0; };
VSOut vs(InstanceIn i, uint id : SV_VertexID) {
  VSOut o;
  float2 c = float2(id % 2, id / 2);
  float2 p = i.rect.xy + c * i.rect.zw;
  o.pos = float4(p.x / viewport.x * 2 - 1, 1 - p.y / viewport.y * 2, 0, 1);
  o.color = i.color;
  return o;
}
struct PSOut { float4 c0 : SV_Target0; float4 c1 : SV_Target1; };
PSOut ps(VSOut i) {
  PSOut o;
  o.c0 = float4(i.color.rgb * i.color.a, i.color.a);
  o.c1 = float4(i.color.a, i.color.a, i.color.a, i.color.a);
  return o;
}
float4 passvs(uint id : SV_VertexID) : SV_Position {
  float2 c = float2(id % 2, id / 2);
  return float4(c.x * 2 - 1, 1 - c.y * 2, 0, 1);
}
Texture2D src : register(t4);
float4 downps(float4 p : SV_Position) : SV_Target { return src.Load(int3(p.xy, 0)); }
float4 blurps(float4 p : SV_Position) : SV_Target { return src.Load(int3(p.xy, 0)); }
)";

// Fills the record that shaderCode would fill, but from kTestShaders and with the system's
// compiler. SetUp installs it as the shared shader source, so the entry names and profiles here
// are the ones the real programs use.
Status testShaders(shaders& s) {
  struct entry {
    const char* name;
    const char* profile;
    Bytes* out;
  };
  const entry entries[] = {{"vs", "vs_4_0", &s.vs},         {"ps", "ps_4_0", &s.ps},
                           {"passvs", "vs_4_0", &s.passVS}, {"downps", "ps_4_0", &s.down},
                           {"blurps", "ps_4_0", &s.blur}};
  for (const entry& e : entries) {
    ASSIGN_OR_RETURN(*e.out, compile(kTestShaders, e.name, e.profile));
  }
  return Ok();
}

// Walks a lease through sharing, release, invalidation and replacement, then checks that the
// software device is separate from the hardware one.
TEST(Devices, LeasesShareTheHardwareDeviceAndWARPStandsAlone) {
  Result<device::Lease> a = device::Acquire();
  ASSERT_TRUE(a) << a.error().Message();
  Result<device::Lease> b = device::AcquireOnGPU();
  ASSERT_TRUE(b) << b.error().Message();
  // Two leases on one device: the pointers are equal and the count is 2, so releasing one leaves 1
  // and the device stays in use by the other.
  EXPECT_EQ(a->Device, b->Device);
  EXPECT_EQ(device::currentLeases(), 2);
  b->Release();
  EXPECT_EQ(device::currentLeases(), 1);
  // The lease that invalidates its device reports itself replaced, and the next acquire must not
  // hand out the same device again.
  a->Invalidate();
  EXPECT_TRUE(a->Replaced());
  Result<device::Lease> c = device::AcquireOnGPU();
  ASSERT_TRUE(c);
  EXPECT_NE(c->Device, a->Device) << "an invalidated device is made anew";
  Result<device::Lease> warp = device::AcquireWARP();
  ASSERT_TRUE(warp) << warp.error().Message();
  EXPECT_TRUE(warp->Software);
  EXPECT_NE(warp->Device, c->Device);
  // NewForVideo gives back a bare context and device, not a lease, so the test has to release both
  // itself.
  Result<device::Made> video = device::NewForVideo();
  ASSERT_TRUE(video) << video.error().Message();
  device::CurrentPlatform().Release(video->Context);
  device::CurrentPlatform().Release(video->Device);
}

LRESULT CALLBACK testWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

// Makes a visible window at the screen's origin. WS_POPUP gives it no frame, so its client area is
// exactly w by h, which the frame sizes and the screen reading in the tests count on.
HWND testWindow(int w, int h) {
  // A static initialiser registers the class on the first call only, because registering the same
  // name again in one process fails.
  static const ATOM cls = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = testWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VeskRendererTest";
    return RegisterClassW(&wc);
  }();
  (void)cls;
  HWND hwnd = CreateWindowExW(0, L"VeskRendererTest", L"renderer", WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  return hwnd;
}

// Gives each test its own window and a renderer built on the small shader set. Tests reach into
// the renderer's members to run single steps and to find the views they read back.
class RendererOnWine : public ::testing::Test {
 protected:
  void SetUp() override {
    sharedCalls c;
    c.shaderSource = testShaders;
    // Installed before Renderer::New, so that the programs made for the renderer come from
    // testShaders.
    setSharedCalls(c);
    hwnd_ = testWindow(240, 160);
    ASSERT_NE(hwnd_, nullptr);
    Result<std::unique_ptr<Renderer>> r = Renderer::New(reinterpret_cast<uint64_t>(hwnd_), false, false);
    ASSERT_TRUE(r) << r.error().Message();
    r_ = std::move(*r);
    // The class programs come from the full texts, which this compiler may
    // not take; the general program draws every batch.
    r_->b.Classes = false;
  }
  void TearDown() override {
    // The renderer goes first, while the window it presents to still exists. The default calls are
    // put back last, so the next test does not inherit this shader source.
    r_.reset();
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
    setSharedCalls({});
  }

  // The texels of the resource behind |view|, row after row, in its format's
  // byte order (|bpp| bytes a texel).
  std::vector<uint8_t> readBack(Object view, UINT* w, UINT* h, size_t bpp = 4) {
    auto* dev = reinterpret_cast<ID3D11Device*>(r_->dev->device);
    auto* ctx = reinterpret_cast<ID3D11DeviceContext*>(r_->dev->ctx);
    ID3D11Resource* res = nullptr;
    // GetResource and QueryInterface each add a reference. The first is dropped as soon as the
    // texture interface is held, the second at the end of the method.
    reinterpret_cast<ID3D11View*>(view)->GetResource(&res);
    ID3D11Texture2D* tex = nullptr;
    res->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&tex));
    res->Release();
    D3D11_TEXTURE2D_DESC d;
    tex->GetDesc(&d);
    // The GPU's texture cannot be mapped directly, so it is copied to a staging twin. Size and
    // format stay as described, since CopyResource needs them to agree, while the bind flags must
    // be 0 for a staging texture.
    d.Usage = D3D11_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    d.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    std::vector<uint8_t> out;
    // If the copy cannot be made or mapped, the result stays empty although the width and height
    // are still set.
    if (SUCCEEDED(dev->CreateTexture2D(&d, nullptr, &staging))) {
      ctx->CopyResource(staging, tex);
      D3D11_MAPPED_SUBRESOURCE m;
      // Mapping for reading without flags waits until the GPU has finished the copy, so no
      // separate wait is needed.
      if (SUCCEEDED(ctx->Map(staging, 0, D3D11_MAP_READ, 0, &m))) {
        out.resize(size_t{d.Width} * d.Height * bpp);
        // RowPitch may be larger than a row's own bytes, so rows are copied one at a time and
        // packed. A plane 5 texels wide at 1 byte each gives 5 bytes a row, whatever the pitch.
        for (UINT y = 0; y < d.Height; y++) {
          std::memcpy(out.data() + size_t{y} * d.Width * bpp, static_cast<uint8_t*>(m.pData) + size_t{y} * m.RowPitch,
                      size_t{d.Width} * bpp);
        }
        ctx->Unmap(staging, 0);
      }
      staging->Release();
    }
    tex->Release();
    *w = d.Width;
    *h = d.Height;
    return out;
  }

  static scene::Op fill(scene::Rect r, scene::Color c) {
    scene::Op op;
    op.Kind = scene::kOpFill;
    op.Rect = r;
    op.Color = c;
    return op;
  }

  HWND hwnd_ = nullptr;
  std::unique_ptr<Renderer> r_;
};

// B, G, R, A at (x, y).
std::vector<int> at(const std::vector<uint8_t>& pix, UINT w, int x, int y) {
  // Rows are packed, so (30, 25) in a frame 240 wide starts at byte (25 * 240 + 30) * 4 = 24120.
  const size_t i = (size_t(y) * w + size_t(x)) * 4;
  return {pix[i], pix[i + 1], pix[i + 2], pix[i + 3]};
}

TEST_F(RendererOnWine, FramesAreDrawnOnTheWindowsBuffersAndFollowItsSize) {
  // The second scene is smaller than the first while the window keeps its size, so the same
  // renderer must change its buffers to follow the scene.
  for (const auto& [w, h] : {std::pair{240, 160}, std::pair{200, 120}}) {
    SCOPED_TRACE(w);
    scene::Scene s;
    s.Reset(w, h, scene::Color{255, 255, 255, 255});
    s.Background = scene::Color{255, 255, 255, 255};
    s.Ops.push_back(fill({10, 10, 40, 30}, {255, 0, 0, 255}));
    s.Ops.push_back(fill({80, 40, 50, 40}, {0, 0, 255, 128}));
    Result<bool> drawn = r_->drawFrame(s);
    ASSERT_TRUE(drawn) << drawn.error().Message();
    EXPECT_TRUE(*drawn);
    UINT bw = 0, bh = 0;
    const std::vector<uint8_t> pix = readBack(r_->rtv, &bw, &bh);
    ASSERT_EQ(bw, UINT(w));
    ASSERT_EQ(bh, UINT(h));
    // The point lies in the first fill, which covers x 10 to 50 and y 10 to 40. Opaque red reads
    // as 0, 0, 255, 255 because blue comes first.
    EXPECT_EQ(at(pix, bw, 30, 25), (std::vector<int>{0, 0, 255, 255}));
    // Half-transparent blue over white.
    const std::vector<int> blue = at(pix, bw, 100, 60);
    // Alpha 128 of 255 leaves 255 - 128 = 127 of the white in every channel, and blue adds its own
    // 128 to reach 255. The tolerance of 1 allows for rounding in the blend.
    EXPECT_NEAR(blue[0], 255, 1);
    EXPECT_NEAR(blue[1], 127, 1);
    EXPECT_NEAR(blue[2], 127, 1);
    // This point is outside both fills, so it shows the background alone.
    EXPECT_EQ(at(pix, bw, 5, 5), (std::vector<int>{255, 255, 255, 255}));
    // Presenting the frame.
    EXPECT_TRUE(r_->Render(s));
  }
}

TEST_F(RendererOnWine, ImagesAndBackdropsReadBack) {
  // An image uploaded whole, drawn by the pass programs into a blurred
  // copy (a plain copy with this shader set), read back exact.
  std::vector<uint8_t> pix(8 * 4 * 4);
  // The first channel takes 0, 4, 8 and so on up to 124, a different value for each of the 32
  // texels, so a shifted row or column would show in the comparison.
  for (size_t i = 0; i < pix.size(); i += 4) {
    pix[i] = static_cast<uint8_t>(i);
    pix[i + 1] = 0x40;
    pix[i + 2] = 0x80;
    pix[i + 3] = 0xff;
  }
  // The image gets a copy of the pixels, because pix is compared with the result later.
  std::shared_ptr<scene::Image> im = scene::Image::Make(8, 4, std::vector<uint8_t>(pix));
  ASSERT_NE(r_->imageView(*im), 0u);
  scene::Backdrop bd;
  bd.Area = scene::IRect::Of(0, 0, 8, 4);
  bd.Down = 1;
  r_->used = 0;
  const Object blurred = r_->blurImage(*im, bd);
  ASSERT_NE(blurred, 0u);
  UINT w = 0, h = 0;
  const std::vector<uint8_t> got = readBack(blurred, &w, &h);
  ASSERT_EQ(w, 8u);
  ASSERT_EQ(h, 4u);
  // The target is B, G, R, A; the image R, G, B, A.
  for (size_t i = 0; i < got.size(); i += 4) {
    // The first and third channels are compared crosswise because the two formats order them
    // differently.
    EXPECT_EQ(got[i], pix[i + 2]) << i;
    EXPECT_EQ(got[i + 1], pix[i + 1]) << i;
    EXPECT_EQ(got[i + 2], pix[i]) << i;
  }
  // A backdrop of part of a drawn frame, copied out of the back buffer.
  scene::Scene s;
  s.Reset(240, 160, scene::Color{255, 255, 255, 255});
  s.Ops.push_back(fill({20, 20, 40, 40}, {0, 255, 0, 255}));
  ASSERT_TRUE(r_->drawFrame(s));
  scene::Backdrop area;
  area.Area = scene::IRect::Of(10, 10, 50, 30);
  area.Down = 1;
  // The area is listed and fitBackdrop has succeeded before the read, since the result is taken
  // from backdrop[0]. Setting drawing to the back buffer's view names the picture to copy from.
  r_->b.Backdrops = {area};
  ASSERT_TRUE(r_->fitBackdrop(r_->b));
  r_->drawing = r_->rtv;
  r_->readBackdrop(area);
  const std::vector<uint8_t> back = readBack(r_->backdrop[0].rtv, &w, &h);
  // The target may be wider than the area asked for, so at() is given the width that was read
  // back, not 40.
  ASSERT_GE(w, 40u);
  EXPECT_EQ(at(back, w, 2, 2), (std::vector<int>{255, 255, 255, 255})) << "frame (12, 12)";
  // Positions in the copy start at the area's corner (10, 10). (20, 15) is therefore frame (30,
  // 25), inside the green fill that runs from 20 to 60 both ways, while (2, 2) falls outside it.
  EXPECT_EQ(at(back, w, 20, 15), (std::vector<int>{0, 255, 0, 255})) << "frame (30, 25)";
}

TEST_F(RendererOnWine, VideoPlanesAreUploadedAsTheyAre) {
  auto img = std::make_shared<scene::Image>();
  // Odd sizes make the chroma plane round up: 5 by 3 luma texels need 3 by 2 chroma pairs, as
  // checked below.
  img->W = 5;
  img->H = 3;
  auto sf = std::make_shared<scene::Surface>();
  // A stride of 8 is longer than the 5 luma bytes or the 6 chroma bytes of a row. An upload that
  // ignored the stride would put padding into the second row.
  sf->Planes[0].Stride = 8;
  sf->Planes[0].Pix.resize(8 * 3);
  // The 24 values run from 16 to 223 without wrapping, so every byte is different and a misplaced
  // one is noticed.
  for (size_t i = 0; i < sf->Planes[0].Pix.size(); i++) sf->Planes[0].Pix[i] = static_cast<uint8_t>(16 + i * 9);
  sf->Planes[1].Stride = 8;
  sf->Planes[1].Pix.resize(8 * 2);
  for (size_t i = 0; i < sf->Planes[1].Pix.size(); i++) sf->Planes[1].Pix[i] = static_cast<uint8_t>(200 - i * 7);
  img->Surface = sf;
  const Object luma = r_->imageView(*img);
  ASSERT_NE(luma, 0u);
  const Object chroma = r_->chromaView(*img);
  ASSERT_NE(chroma, 0u);
  UINT w = 0, h = 0;
  const std::vector<uint8_t> y = readBack(luma, &w, &h, 1);
  ASSERT_EQ(w, 5u);
  ASSERT_EQ(h, 3u);
  for (UINT row = 0; row < h; row++) {
    for (UINT x = 0; x < w; x++) EXPECT_EQ(y[row * w + x], sf->Planes[0].Pix[row * 8 + x]) << x << "," << row;
  }
  // A chroma texel is two bytes, so each row compares 2 * 3 = 6 bytes and skips the 2 bytes of
  // padding in the source.
  const std::vector<uint8_t> uv = readBack(chroma, &w, &h, 2);
  ASSERT_EQ(w, 3u);
  ASSERT_EQ(h, 2u);
  for (UINT row = 0; row < h; row++) {
    for (UINT x = 0; x < 2 * w; x++) EXPECT_EQ(uv[row * 2 * w + x], sf->Planes[1].Pix[row * 8 + x]) << x << "," << row;
  }
}

// Presented frames reach the screen, capped and uncapped, and their cost is
// measured by the device's own timestamps.
TEST_F(RendererOnWine, PresentedFramesReachTheScreen) {
  for (const bool uncapped : {false, true}) {
    SCOPED_TRACE(uncapped);
    // The old renderer is destroyed before the next one is made, so two never hold the same window
    // at once.
    r_.reset();
    Result<std::unique_ptr<Renderer>> made = Renderer::New(reinterpret_cast<uint64_t>(hwnd_), false, uncapped);
    ASSERT_TRUE(made) << made.error().Message();
    r_ = std::move(*made);
    r_->b.Classes = false;
    // The UI thread's queue, run between frames.
    auto posted = std::make_shared<std::vector<std::function<void()>>>();
    // Posted functions are only queued here and run later on the test's own thread. The callback
    // shares ownership of the queue, so it stays valid for as long as the renderer keeps the
    // callback.
    r_->SetPost([posted](std::function<void()> f) { posted->push_back(std::move(f)); });
    // Each pass has its own shade, so a picture left on the screen by the capped pass cannot
    // satisfy the uncapped one.
    const uint8_t shade = uncapped ? 200 : 90;
    for (int f = 0; f < 12; f++) {
      scene::Scene s;
      s.Reset(240, 160, scene::Color{255, 255, 255, 255});
      s.Background = scene::Color{255, 255, 255, 255};
      // Green carries the frame number, which makes successive frames differ. It is left out of
      // the final comparison.
      s.Ops.push_back(fill({0, 0, 240, 160}, {shade, static_cast<uint8_t>(f), 40, 255}));
      // As the window host does: a frame starts once the renderer is ready.
      bool woken = false;
      // When the renderer is not ready it keeps the callback and the test waits for it, running
      // the queue meanwhile because the wake-up may come through it. The wait ends after 100
      // sleeps of 10 ms, about a second.
      if (!r_->Ready([&woken] { woken = true; })) {
        for (int i = 0; i < 100 && !woken; i++) {
          Sleep(10);
          // The queue is swapped for an empty one before its functions run, so a function that
          // posts another does not change the vector being walked.
          for (auto& fn : std::exchange(*posted, {})) fn();
        }
      }
      const Status st = r_->Render(s);
      ASSERT_TRUE(st) << st.error().Message();
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      Sleep(20);
      for (auto& f : std::exchange(*posted, {})) f();
    }
    // Capped frames are paced by what they cost, read from the timestamps.
    if (!uncapped) {
      // The estimate can only rise above 0 after timestamps have been read back, which takes a few
      // frames and the queue being run between them.
      EXPECT_GT(r_->p->cost.estimate, 0) << "no timestamp pair came back";
    }
    HDC screen = GetDC(nullptr);
    RECT wr;
    GetWindowRect(hwnd_, &wr);
    // Reads the middle of the 240 by 160 window from the screen itself, so the check covers
    // presentation and not just the contents of the back buffer.
    const COLORREF c = GetPixel(screen, wr.left + 120, wr.top + 80);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(GetRValue(c), shade);
    EXPECT_EQ(GetBValue(c), 40);
  }
}

// A canvas is an image whose pixels come from its own scene. It is drawn first, and imageView must
// then give a view of the drawn target at the canvas's size.
TEST_F(RendererOnWine, CanvasesAreDrawnIntoTheirOwnTargets) {
  auto c = std::make_shared<scene::Image>();
  c->W = 32;
  c->H = 16;
  c->Scene = std::make_shared<scene::Scene>();
  c->Scene->Reset(32, 16, scene::Color{0, 0, 0, 0});
  c->Scene->Ops.push_back(fill({8, 4, 16, 8}, {0, 128, 255, 255}));
  ASSERT_TRUE(r_->drawCanvas(c));
  const Object view = r_->imageView(*c);
  ASSERT_NE(view, 0u);
  UINT w = 0, h = 0;
  const std::vector<uint8_t> pix = readBack(view, &w, &h);
  ASSERT_EQ(w, 32u);
  ASSERT_EQ(h, 16u);
  EXPECT_EQ(at(pix, w, 2, 2), (std::vector<int>{0, 0, 0, 0})) << "cleared to transparent";
  // The fill covers x 8 to 24 and y 4 to 12, so (12, 8) is inside it. Its colour 0, 128, 255 reads
  // back with the first and third channels exchanged.
  EXPECT_EQ(at(pix, w, 12, 8), (std::vector<int>{255, 128, 0, 255}));
}

}  // namespace
}  // namespace vesk::gpu::d3d11
