// The grid engine of the UI: given one grid container's track lists, gaps,
// alignment and items (already in order), it places the items, sizes the column
// and row tracks, positions them and computes every item's box. It knows nothing
// of nodes or styles: what it needs about an item it asks of a Host, and it hands
// the final boxes back to the Host.
//
// Sizes are float32 device-independent pixels; an available size of 1e30 or more
// is indefinite.
//
// THREAD-SAFETY: layout runs on the thread of its Host (the UI thread). The
// layout hook may be read and set from any thread.
//
// MEMORY: every array comes from the Host's Scratch, whose pools are stacks shared
// with grids nested inside an item. A layout holds index ranges into them, never
// pointers, across a Host call, because a nested layout may grow (and so move) a
// pool; it gives back what it took before it returns, on every way out.
#ifndef FRAMEWORK_INTERNAL_GRIDLAYOUT_GRIDLAYOUT_H_
#define FRAMEWORK_INTERNAL_GRIDLAYOUT_GRIDLAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vesk::gridlayout {

inline constexpr float kIndefinite = 1e30f;
// The most tracks one axis may have: repeat counts and item lines beyond it are
// cut, so a tiny repeated track or a far line cannot make sizing and the
// occupancy grid take gigabytes.
inline constexpr int64_t kMaxTracks = 10000;

inline bool definite(float v) { return v < kIndefinite; }

// Track kinds.
inline constexpr uint8_t kAuto = 0, kFixed = 1, kFlex = 2, kPercent = 3;

struct Track {
  uint8_t Kind = kAuto;
  float V = 0;
  float Min = 0;
  float Max = 0;  // 0 or less: none
  bool MinContent = false;
};

// Item flags.
inline constexpr uint8_t kFixedW = 1, kFillW = 2, kFixedH = 4, kFillH = 8;

struct Item {
  int64_t Col = 0, Row = 0;  // 1-based lines, 0 auto; 0-based cells after placement
  int64_t ColSpan = 0, RowSpan = 0;
  float FixedW = 0, FixedH = 0;
  uint8_t Justify = 0, Align = 0;
  uint8_t Flags = 0;
};

// A run of tracks inside a vector the Host or the Scratch owns; it names the
// vector, not its storage, so it stays valid while that vector grows.
struct Tracks {
  const std::vector<Track>* v = nullptr;
  size_t off = 0, len = 0;
  size_t size() const { return len; }
  bool empty() const { return len == 0; }
  const Track& operator[](size_t i) const { return (*v)[off + i]; }
};

struct Grid {
  Tracks Cols, Rows;
  Tracks AutoCols, AutoRows;
  uint8_t ColsRepeat = 0, RowsRepeat = 0;  // 0 none, 1 auto-fill, 2 auto-fit
  uint8_t Flow = 0;                        // 0, 1 row; 2 column; 3 row dense; 4 column dense
  float GapX = 0, GapY = 0;
  uint8_t Justify = 0, AlignContent = 0;
};

// A run of floats in the Scratch's float pool.
struct Floats {
  const std::vector<float>* v = nullptr;
  size_t off = 0, len = 0;
  size_t size() const { return len; }
  float operator[](size_t i) const { return (*v)[off + i]; }
};

struct Result {
  Floats ColAt, Cols, RowAt, Rows;
  float UsedW = 0, UsedH = 0;
};

// An item's margin box relative to the grid's content origin, left to right.
struct Box {
  float X = 0, Y = 0, W = 0, H = 0;
};

struct contrib {
  int64_t start = 0, span = 1;
  float min = 0, max = 0;
};

// Owned by the Host and reused by every grid of a window.
struct Scratch {
  std::vector<float> f;
  std::vector<bool> occ;  // one bit per cell: a far line costs bits, not bytes
  std::vector<contrib> cs;
  std::vector<Track> tracks;
  std::vector<uint8_t> used;  // auto-fit masks
  std::vector<Box> boxes;
};

// What GridBegin hands to the engine: the container's description (a copy the
// engine may rewrite), where its items are in the Host's item vector, and the
// scratch to use. Item k of the container is Host item base + k.
struct Begun {
  Grid g;
  std::vector<Item>* items = nullptr;
  int base = 0;
  size_t count = 0;
  Scratch* scratch = nullptr;
};

// What the engine asks of its caller, in slot order. Any of these may lay out an
// item's subtree and with it a nested grid.
class Host {
 public:
  virtual ~Host() = default;
  // Places and arranges every item; box k (boxes[from + k]) belongs to item base + k.
  virtual void GridArrangeAll(int base, const std::vector<Box>& boxes, size_t from, size_t count) = 0;
  // The item's baseline from the top of its margin box when laid out at w by h.
  virtual float GridBaseline(int item, float w, float h) = 0;
  virtual Begun GridBegin(uint32_t id) = 0;
  // Called exactly once after GridBegin, also when the layout is left by an
  // exception (then with arrange false and an empty result).
  virtual void GridEnd(uint32_t id, int base, bool arrange, const Result& r) = 0;
  // The item's outer height at width w; avail_h is the cell height or 1e30.
  virtual float GridHeight(int item, bool stretch, float w, float avail_h) = 0;
  // The item's min-content and max-content outer widths.
  virtual std::pair<float, float> GridIntrinsic(int item) = 0;
  // The item's outer width in a cell of width cell_w.
  virtual float GridWidth(int item, bool stretch, float cell_w) = 0;
};

// Lays out (arrange true) or measures the container |id| in the given content
// box; answers UsedW and UsedH.
std::pair<float, float> layout(Host& h, uint32_t id, bool arrange, float avail_w, float avail_h);

using LayoutFn = std::pair<float, float> (*)(Host&, uint32_t, bool, float, float);

// Stores layout in the process-wide hook when it is still empty. The style
// package calls it whenever it makes a track list, so grid layout exists exactly
// when some style uses one. Any thread.
void Link();
// The installed grid layout, or null; the UI treats a style as a grid only while
// it is set.
LayoutFn LayoutHook();
// Replaces the hook (tests).
void SetLayoutHook(LayoutFn fn);

namespace internal {

// The track of an axis at index i: explicit, else from the implicit pattern,
// else an auto track.
Track trackAt(const Tracks& t, const Tracks& pattern, size_t i);
// The clamped size of a fixed track (or a definite percentage track's length).
float clampTrack(const Track& t, float v);
// Expands the first track of |list| against |avail| and |gap| into sc.tracks.
Tracks expandRepeat(Scratch& sc, const Tracks& list, float avail, float gap);
// Places every item in items[base, base + n); answers the column and row counts.
std::pair<int64_t, int64_t> place(Scratch& sc, const Grid& g, std::vector<Item>& items, size_t base,
                                  size_t n);
// The column-flow variant of place, given the counts place found.
std::pair<int64_t, int64_t> placeColumn(Scratch& sc, const Grid& g, std::vector<Item>& items, size_t base,
                                        size_t n, int64_t c0, int64_t r0, bool dense);
bool contributes(const Tracks& t, const Tracks& pattern, int64_t first, int64_t span, float avail);
// Sizes one axis. mask may be null (every track used).
void sizeTracks(const Tracks& t, const Tracks& pattern, size_t n, bool stretch, float avail, float gap,
                const contrib* cs, size_t ncs, const uint8_t* mask, float* sizes, float* limits);
void sizeFr(const Tracks& t, const Tracks& pattern, size_t n, float leftover, float* sizes, float* frozen,
            const uint8_t* mask);
// Positions one axis; answers (used size, used track count).
std::pair<float, size_t> placeTracks(const float* sizes, const uint8_t* mask, size_t n, uint8_t dist,
                                     float gap, float avail, float* offsets);
float trackSpanSize(const float* sizes, const uint8_t* mask, size_t n, int64_t start, int64_t span,
                    float gap);

}  // namespace internal

}  // namespace vesk::gridlayout

#endif  // FRAMEWORK_INTERNAL_GRIDLAYOUT_GRIDLAYOUT_H_
