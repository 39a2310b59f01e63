// Vector paths for custom painting, and the geometry that turns one into an
// 8-bit coverage mask: flattening curves into polylines in scene pixels,
// trimming to a fraction of the length, stroke outlines with caps, joins and
// dashes, and rasterising a fill or a stroke.
//
// THREAD-SAFETY: a Path is a plain value. The flattening and rasterising state
// belongs to one engine and is used on its UI thread only; every path drawn
// overwrites it.
#ifndef FRAMEWORK_UI_PATH_H_
#define FRAMEWORK_UI_PATH_H_

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "framework/internal/raster/raster.h"
#include "framework/internal/scene/atlas.h"
#include "framework/internal/scene/image.h"
#include "framework/internal/scene/scene.h"
#include "framework/internal/scene/types.h"
#include "framework/internal/vec/rasterizer.h"

namespace vesk::scene {
class Atlas;
}

namespace vesk::ui {

class engine;

enum class LineCap : uint8_t { Round = 0, Butt = 1, Square = 2 };
enum class LineJoin : uint8_t { Round = 0, Miter = 1, Bevel = 2 };
enum class FillRule : uint8_t { NonZero = 0, EvenOdd = 1 };

using pathPt = std::array<float, 2>;

struct pathCmd {
  uint8_t op = 0;  // 0 move, 1 line, 2 quadratic, 3 cubic, 4 close; others are skipped
  std::array<pathPt, 3> pts{};
};

// One path flattened into polylines in scene pixels; every subpath has at
// least two points.
struct flatPath {
  std::vector<pathPt> pts;
  std::vector<int> starts;
  std::vector<uint8_t> closed;
  bool evenOdd = false;
  bool trimmed = false;
  float kept = 0;  // the kept length after trimming, in pixels
  // Trimming writes into these and swaps, so afterwards they hold the
  // untrimmed polylines.
  std::vector<pathPt> keptPts;
  std::vector<int> keptStarts;
  std::vector<uint8_t> keptClosed;
  std::vector<float> keptPhase;
  uint8_t cap = 0;
  uint8_t join = 0;
  float miter = 4;
  std::vector<float> dash;  // in pixels
  float period = 0;
  std::vector<float> phase;  // the dash phase of each subpath, in pixels

  size_t count() const { return starts.size(); }
  std::span<const pathPt> sub(size_t i) const;
  void reset();
  // Keeps [a, b] of the total length; c is the dash phase at distance 0.
  void trim(float a, float b, float c);
  // How far the stroke outline of half width |hw| can reach past the points.
  float reach(float hw) const;
  // The alpha factor of a trimmed stroke shorter than its width |W|.
  float capFade(float W) const;
};

struct strokeBufs {
  std::vector<pathPt> line, dash, head;
  int cuts = 0;  // dash pieces cut in the current path
  float reach = 0;
  int stroked = 0;
};

struct pathState;

// One mask to rasterise.
struct pathJob {
  flatPath* f = nullptr;
  int w = 0, h = 0;
  float hw = 0;  // half the stroke width; 0 for a fill
  float x0 = 0, y0 = 0;
  bool full = false;
  pathState* ps = nullptr;
  const scene::Atlas* atlas = nullptr;

  struct mask {
    int w = 0, h = 0;
    std::span<const uint8_t> pix;  // stride w; empty when not rasterised
  };
  mask rasterize();
  mask rasterizeAll();
};

// Where a path's segment crosses a tile row's centre line.
struct pathCrossing {
  float x = 0;
  int dir = 0;  // -1 upwards, +1 downwards
};

// A CPU canvas that paths are drawn into when the mask atlas has no room:
// its own small scene of glyph runs over a private atlas, drawn over the
// canvas and shown in the frame's scene as one image.
struct pathSpill {
  scene::Scene* s = nullptr;  // the scene that shows it; read only in its pass
  int op = -1;                // index of its image op in s
  std::shared_ptr<scene::Image> img;
  bool window = false;
  uint64_t epoch = 0;
  bool open = false;
  raster::Image dst;  // B, G, R, A
  raster::Layer draw;
  scene::Scene mini;
  std::shared_ptr<scene::Atlas> atlas;
  scene::IRect pend{}, dirty{};

  // Prepares the spill for drawing into |sc|: clears what was drawn.
  void reset(scene::Scene& sc);
  void flush();
  void show();
};

struct pathSpills {
  std::vector<std::unique_ptr<pathSpill>> layers;
  uint64_t epoch = 0;  // +1 at the start of every paint pass
  bool last = false;   // the current pass is the frame's last
  uint64_t until = 0, yield = 0;
  uint64_t drawn = 0;  // path draws that used a spill
  bool logged = false;
};

// The path being drawn, as the spill sees it.
struct spillPath {
  pathSpill* layer = nullptr;
  bool into = false;  // the whole path goes to the spill
  int32_t start = 0;  // first glyph of the spill's scene not yet in an op
  scene::Op op;
  scene::Glyph tint;
};

// The engine's path geometry state.
struct pathState {
  flatPath flat;
  pathJob job;
  vec::Rasterizer raster;
  std::vector<uint8_t> pix;
  strokeBufs stroke;
  bool rasterized = false;
  std::vector<uint8_t> keyBuf;
  bool told = false;  // the one line about lost paths was logged

  // Tiling scratch: one flag per visible tile, and a row's crossings.
  std::vector<uint8_t> reached;
  std::vector<pathCrossing> cross;

  // Atlas pressure. |painted| is the engine's paint count when paths were
  // last drawn; |large| the keys of large masks and tiles placed in that frame.
  uint64_t painted = 0;
  std::vector<uint64_t> large;
  bool switching = false;
  uint64_t crowded = 0;  // the last paint count of the crowded window
  pathSpills spill;
  spillPath cur;

  // Logs the first path an engine could not draw, with |reason|.
  void lost(const char* reason);
  // Before the last paint pass of a frame whose atlases are still full.
  void lastRoom(engine& e);
};

// A mask with a longer side is always tiled.
inline constexpr int kWholeMaskMax = 4095;
// Masks with a longer side are large: they give way under atlas pressure.
inline constexpr int kLargeMask = 511;
inline constexpr int kPathTile = 511;
// The tile side in a CPU spill without a painter transform.
inline constexpr int kSpillTile = 128;
inline constexpr int64_t kPathTilesMax = 4096;
// Atlas pixels the reached tiles of one path may need.
inline constexpr int64_t kTileAtlasMax = 8388608;
// Painted frames a pressure window lasts.
inline constexpr uint64_t kPressureFrames = 120;

// The largest mask side: beyond it float32 cannot place the points exactly.
inline constexpr int64_t kPathSpanMax = 4194304;

// Where a path's mask lies in scene pixels. The first frame (half width
// around the points) places the quarter-pixel grid; the final one (the
// stroke's reach around them) is the mask.
struct pathFrame {
  bool ok = false;  // false: wider or taller than kPathSpanMax, or not finite
  float hw = 0;
  float minX = 0, minY = 0, maxX = 0, maxY = 0;  // the points' box before snapping
  float x0 = 0, y0 = 0;
  int w = 0, h = 0;
  float X0 = 0, Y0 = 0;
  int W = 0, H = 0;
};
// Frames a flattened path stroked |width| wide (0: a fill) and snaps its
// points to the quarter-pixel grid of the first frame.
pathFrame framePath(flatPath& f, float width);
// The key of a framed path's mask: a shape moved by whole pixels keeps it.
// |buf| is scratch that only grows.
uint64_t pathKey(const flatPath& f, const pathFrame& fr, std::vector<uint8_t>& buf);
// The key of one tile of a mask.
uint64_t tileKey(uint64_t key, int32_t x, int32_t y, int32_t w, int32_t h);

// Dash pieces cut in one path before the rest is stroked whole.
inline constexpr int kDashCutsMax = 65536;
// The cubic control distance of a quarter circle, in radii.
inline constexpr float kDiscK = 0.5522848f;

class Path {
 public:
  void MoveTo(float x, float y);
  void LineTo(float x, float y);
  void QuadTo(float cx, float cy, float x, float y);
  void CubeTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
  void Close();
  // Empties the commands and returns every option to its default, keeping the
  // buffers.
  void Reset();

  void Cap(LineCap c) { cap_ = static_cast<uint8_t>(c); }
  void Join(LineJoin j) { join_ = static_cast<uint8_t>(j); }
  // 0, negative, NaN or infinite: the default 4.
  void MiterLimit(float m);
  // Lengths of the dash pattern in dips and the pattern's phase; an empty
  // pattern or one whose period is not positive draws solid.
  void Dash(std::span<const float> pattern, float offset);
  // Keeps the part from |start| to |end|, as fractions of the total length.
  void Trim(float start, float end);
  void FillRule(ui::FillRule r) { rule_ = static_cast<uint8_t>(r); }

  // A closed circle of four cubic curves.
  void Circle(float cx, float cy, float r);
  // The box of every point the commands name, control points included.
  scene::Rect Bounds() const;
  // Whether the path's fill covers (x, y), by its fill rule.
  bool Contains(float x, float y) const;

  // Fills |ps|'s flat path at |scale|.
  void flatten(pathState& ps, float scale) const;
  void flattenInto(flatPath& f, float scale) const;

  std::span<const pathCmd> cmds() const { return cmds_; }

 private:
  std::vector<pathCmd> cmds_;
  std::array<float, 2> trim_{};
  bool trimmed_ = false;
  uint8_t cap_ = 0;
  uint8_t join_ = 0;
  float miter_ = 0;
  std::vector<float> dash_;
  float dashOffset_ = 0;
  uint8_t rule_ = 0;
};

// The segment count of a curve from its control polygon, 2 to 64.
int curveSteps(pathPt p0, pathPt p1, pathPt p2, pathPt p3);
float dist(pathPt a, pathPt b);

void fillInto(vec::Rasterizer& r, const flatPath& f, float x0, float y0);
bool fillMask(vec::Rasterizer& r, const flatPath& f, std::span<uint8_t> mask, int64_t stride);
void strokeInto(vec::Rasterizer& r, strokeBufs& b, const flatPath& f, float hw, float x0,
                float y0);
// Strokes one polyline; |pts| is used as scratch and changed.
void strokeLine(vec::Rasterizer& r, std::vector<pathPt>& pts, bool closed, float hw,
                const flatPath& f);
// One contour at offset hw on the left of the cyclic polyline; capAt < 0: no
// caps, else caps at 0 and capAt.
void offsetLoop(vec::Rasterizer& r, std::span<const pathPt> pts, int capAt, float hw,
                const flatPath& f);
void arc(vec::Rasterizer& r, float radius, float ex, float ey, float sweep, pathPt c);
void disc(vec::Rasterizer& r, pathPt c, float radius);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_PATH_H_
