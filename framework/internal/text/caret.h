// The caret data of a line and the lookups that carets, hit tests and
// selections share. The Layout methods (CaretAt, PositionAt, MoveCaret,
// AppendSelection, ...) are declared with Layout and built on these.
//
// THREAD-SAFETY: a layout is meant for one thread, the UI thread; debug builds
// check that once setUIThread has named it. A cached layout is shared by every
// window, so each line's caret record and the layout's grapheme list are still
// made once, under a process-wide mutex, however many threads ask at once;
// once made they never change and are read without it.
#ifndef FRAMEWORK_INTERNAL_TEXT_CARET_H_
#define FRAMEWORK_INTERNAL_TEXT_CARET_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/internal/text/layout.h"

namespace vesk::text {

struct caretStop {
  CaretPosition position;
  float x = 0;
  // The direction of a one-step move that should land here when several
  // stops share an x: -1, +1, or 0 for stops inside a cluster.
  int arrival = 0;
};

struct lineCaret {
  std::vector<float> carets;    // Downstream x of Start..End.
  std::vector<float> upstream;  // Upstream x of Start..End.
  std::vector<caretStop> stops;  // Sorted by x, stably.
  bool up = true;    // Clusters read left to right as a whole.
  bool down = true;  // Clusters read right to left as a whole.
  std::atomic<bool> tablesMade{false};  // carets, up, down.
  std::atomic<bool> stopsMade{false};   // upstream, stops.
};

// A run of glyphs sharing Cluster and Runes.
struct caretCluster {
  int64_t first = 0;
  int64_t runes = 0;
  bool rtl = false;
  size_t next = 0;  // The glyph after it.
  float left = 0;
  float right = 0;
  float padLeft = 0;
  float padRight = 0;
};

// The cluster that starts at glyph |g| of |line|.
caretCluster clusterAt(const Layout& l, const Line& line, size_t g);
// The caret x at rune offset |k| of a cluster (0 to its rune count).
float caretX(const caretCluster& c, int64_t k);
// The line's caret record with its downstream table, up and down made.
const lineCaret& lineCarets(const Layout& l, const Line& line);
// The caret record of line |i| with its stops and upstream table made too.
const lineCaret& visualStops(const Layout& l, size_t i);
// The line that shows a caret at |index| with |affinity|.
size_t caretLine(const Layout& l, int64_t index, Affinity affinity);
// The layout's grapheme starts, then its rune count.
const std::vector<int64_t>& graphemeStarts(const Layout& l);

// Names the calling thread as the one caret queries run on; debug builds then
// assert it.
void setUIThread();

}  // namespace vesk::text

#endif  // FRAMEWORK_INTERNAL_TEXT_CARET_H_
