/*
 * Draws loading placeholders whose bones share one moving highlight. Each bone or text line is an
 * empty box with a draw hook; at paint time the hook passes the box to paint, which asks
 * planShimmer what to show for the current clock and then fills, draws a gradient or schedules a
 * repaint. The App methods arrange these boxes into page layouts, and the two grids rebuild when
 * their column count changes. pageShimmer and gridColumnCount need a current UI context, so the
 * layouts have to be built inside one.
 */
#include "app/internal/app/skeleton.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/internal/app/app.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "framework/style/options.h"
#include "framework/ui/gradient.h"
#include "framework/ui/regions.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;

namespace {

constexpr float kSidebarWidth = 232;
// Both sides together: the poster grid pads 40 on the left and 40 on the right.
constexpr float kPagePadding = 80;

// The index wraps, so callers can add offsets freely: index 12 gives 64 again, like index 0.
float lineWidth(size_t i) { return kSkeletonLineWidths[i % kSkeletonLineWidths.size()]; }

s::TrackList equalColumns(int n) {
  // At least one track is made even for a count of 0 or less, and equal fractions share the width
  // evenly.
  std::vector<s::Track> tracks(static_cast<size_t>(std::max(n, 1)), s::Track{s::TrackKind::Fraction, false, 1, 0, 0});
  return s::makeTrackList(s::TrackRepeat::None, tracks);
}

Element fullColumn(float gap) {
  return vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(gap)});
}

// A text line at a percentage of its parent's width.
Element lineAt(const shimmer& sh, float size, float lh, float percent) {
  return sh.text(size, lh).Style({s::Width(s::Percent(percent))});
}
Element linePx(const shimmer& sh, float size, float lh, float px) {
  return sh.text(size, lh).Style({s::Width(px)});
}

// A row of cards that clips what does not fit.
Element clippedRow(float gap) {
  return vesk::ui::Row().Style({s::Gap(gap), s::Overflow(s::OverflowMode::Clip)});
}

}  // namespace

// Decides in order: nothing to animate, the pause between sweeps, a bone the band does not touch,
// and last the gradient. It depends only on its arguments, so bones given the same time and span
// agree on where the band is.
shimmerPlan planShimmer(bool reduced_motion, int64_t now_ns, float span, float x, float w) {
  shimmerPlan plan;
  // The negated test also catches a NaN width, and it keeps the divisions by w below from dividing
  // by zero.
  if (reduced_motion || !(w > 0)) return plan;
  int64_t phase = now_ns % kShimmerPeriodNs;
  // The remainder takes the sign of the dividend, so a time before the epoch gives a negative
  // phase. A phase of -1 becomes 1,599,999,999.
  if (phase < 0) phase += kShimmerPeriodNs;
  if (phase >= kShimmerSweepNs) {
    plan.kind = shimmerPlan::kPlainWait;
    // The time left until the next sweep starts: a phase of 1.2 s waits 0.4 s.
    plan.waitNs = kShimmerPeriodNs - phase;
    return plan;
  }
  const float p = static_cast<float>(static_cast<double>(phase) / static_cast<double>(kShimmerSweepNs));
  // The finite check also turns away an infinite span, which would make the centre useless.
  const float a = span > 0 && std::isfinite(span) ? span : kShimmerDefaultSpan;
  // The centre runs from -130 to span + 130, so the band starts and ends just outside the span.
  // Halfway through with a span of 1200 it is 1460 × 0.5 - 130 = 600.
  const float c = (2 * kShimmerBandHalf + a) * p - kShimmerBandHalf;
  plan.centre = c;
  // With the centre at 600 the band covers 470 to 730, so a bone from 0 to 339 stays plain. The
  // comparisons are strict: a bone that just touches an edge takes the gradient.
  if (x > c + kShimmerBandHalf || x + w < c - kShimmerBandHalf) {
    plan.kind = shimmerPlan::kPlainSweep;
    return plan;
  }
  plan.kind = shimmerPlan::kBand;
  // Stops are fractions of the bone's own width and may lie outside 0 to 1. For a bone from 500 to
  // 700 and a centre of 600 they are -0.15, 0.5 and 1.15, which is how neighbouring bones show
  // parts of one continuous band.
  plan.stops = {(c - kShimmerBandHalf - x) / w, (c - x) / w, (c + kShimmerBandHalf - x) / w};
  return plan;
}

// Colours, clock and span are read at each paint instead of being fixed when the bone is built, so
// a change in any of them shows at the next paint.
void shimmer::paint(vesk::ui::Painter& p, float x, float y, float w, float h, float radius) const {
  const s::Color b = p.resolve(base);
  const s::Color sh = p.resolve(sheen);
  const bool reduced = p.e && p.e->reduceMotion;
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(p.Now().time_since_epoch()).count();
  // An empty span function counts as 0, which planShimmer replaces with its default.
  const shimmerPlan plan = planShimmer(reduced, now, span ? span() : 0.0f, x, w);
  switch (plan.kind) {
    case shimmerPlan::kPlain:
      p.Fill(x, y, w, h, radius, b);
      return;
    case shimmerPlan::kPlainWait:
      p.Fill(x, y, w, h, radius, b);
      // One timed repaint covers the whole pause, so no frames are spent on a picture that does
      // not change.
      p.RepaintAfter(std::chrono::nanoseconds(plan.waitNs));
      return;
    case shimmerPlan::kPlainSweep:
      // The bone looks still, but the band may reach it later in this sweep, so frames have to
      // keep coming.
      p.AnimationFrameRate(60);
      p.Fill(x, y, w, h, radius, b);
      return;
    case shimmerPlan::kBand: {
      p.AnimationFrameRate(60);
      vesk::ui::LinearGradient g;
      g.Angle = 90;
      // Base colour at both outer stops makes the band fade into the plain fill with no visible
      // edge.
      g.Stops = {{b, plan.stops[0]}, {sh, plan.stops[1]}, {b, plan.stops[2]}};
      const float r = radius * p.scale;
      p.fillGradient(g, x, y, w, h, {r, r, r, r});
      return;
    }
  }
}

Element shimmer::bone(float radius) const {
  Element el = vesk::ui::Box().Style({s::NoShrink(true)});
  if (!el.node()) return el;
  // The hook runs at paint time, when the shimmer this was called on, often a local of a layout
  // method, may be gone. It therefore owns a copy instead of capturing this.
  shimmer copy = *this;
  el.eng()->x(el.id).draw = [copy, radius](vesk::ui::Painter& p, const vesk::scene::Rect& box) {
    copy.paint(p, box.X, box.Y, box.W, box.H, radius);
  };
  return el;
}

Element shimmer::text(float font_size, float line_height) const {
  Element el = vesk::ui::Box().Style({s::NoShrink(true), s::Height(font_size * line_height)});
  if (!el.node()) return el;
  shimmer copy = *this;
  el.eng()->x(el.id).draw = [copy, font_size](vesk::ui::Painter& p, const vesk::scene::Rect& box) {
    // For size 12 and line height 1.3 the box is 15.6 high and the bar 9.36, so the bar starts
    // 3.12 below the top. The box keeps the full line height, so the spacing matches real text.
    const float bar = 0.78f * font_size;
    copy.paint(p, box.X, box.Y + (box.H - bar) / 2, box.W, bar, 0.32f * bar);
  };
  return el;
}

shimmer pageShimmer() {
  vesk::ui::Context ctx = vesk::ui::Current();
  auto size = vesk::ui::WindowSizeSignal(ctx);
  const appTables& t = tables();
  // Peek reads the width without subscribing, and because it runs at paint time the sweep still
  // follows a resized window.
  return shimmer{t.shimmerBase, t.shimmerHighlight, [size] { return size.Peek().first; }};
}

int gridColumnCountFor(float window_width, float card_width, float gap) {
  // For a window of 1000 this leaves 688.
  const float avail = window_width - kSidebarWidth - kPagePadding;
  // Also covers a window narrower than the sidebar and padding, where the available width is
  // negative.
  if (card_width > avail) return 2;
  // n cards have only n - 1 gaps, so one gap is added before dividing: (688 + 20) / (164 + 20) is
  // about 3.8, giving 3 columns.
  const float n = std::trunc((avail + gap) / (gap + card_width));
  // A NaN quotient fails this test too, and the upper limit is applied before the cast, so only
  // values from 2 to 8 are converted to int.
  if (!(n >= 2)) return 2;
  return n > 8 ? 8 : static_cast<int>(n);
}

int gridColumnCount(float card_width, float gap) {
  vesk::ui::Context ctx = vesk::ui::Current();
  // Get subscribes the caller to the window size, which is what makes the grid memos run again on
  // a resize.
  return gridColumnCountFor(vesk::ui::WindowSizeSignal(ctx).Get().first, card_width, gap);
}

void App::homeSkeleton() {
  const shimmer sh = pageShimmer();
  vesk::ui::Column()
      .Key(std::string("home-skeleton"))
      .Label(tr("Loading your library…", "正在加载媒体库…"))
      .Style({tables().fillParent, s::Overflow(s::OverflowMode::Clip)})
      .Children([&] {
        fullColumn(28).Style({s::Padding(58, 40, 56, 40)}).Children([&] {
          vesk::ui::Column().Style({s::Gap(6)}).Children([&] {
            linePx(sh, 12, 1.3f, 136);
            linePx(sh, 30, 1.2f, 240);
          });
          fullColumn(14).Children([&] {
            linePx(sh, 19, 1.3f, 168);
            clippedRow(18).Children([&] {
              // Five cards and their gaps come to 1372, and the row cuts off whatever the window
              // cannot show.
              for (int card = 0; card < 5; ++card) {
                vesk::ui::Column().Key(card).Style({s::Width(260), s::NoShrink(true), s::Gap(8)}).Children([&] {
                  sh.bone(10).Style({s::Width(260), s::Height(146)});
                  vesk::ui::Column().Style({s::Gap(3)}).Children([&] {
                    lineAt(sh, 13, 1.3f, lineWidth(card));
                    // The second line looks four entries ahead, so the two lines do not vary
                    // together: card 0 gets 64% and 0.65 × 70 = 45.5%.
                    lineAt(sh, 11.5f, 1.3f, 0.65f * lineWidth(card + 4));
                  });
                });
              }
            });
          });
          for (int shelf = 0; shelf < 2; ++shelf) {
            fullColumn(14).Key(shelf).Children([&] {
              // 148 for the first shelf and 176 for the second.
              linePx(sh, 19, 1.3f, 148 + 28 * shelf);
              clippedRow(18).Children([&] {
                for (int card = 0; card < 8; ++card) {
                  vesk::ui::Column().Key(card).Style({s::Width(152), s::NoShrink(true), s::Gap(8)}).Children([&] {
                    sh.bone(10).Style({s::Width(152), s::Height(228)});
                    vesk::ui::Column().Style({s::Gap(3)}).Children([&] {
                      // The shift by three per shelf keeps the shelves from showing the same
                      // pattern; the second one starts at 54%.
                      lineAt(sh, 13, 1.3f, lineWidth(3 * shelf + card));
                      lineAt(sh, 11.5f, 1.3f, 42);
                    });
                  });
                }
              });
            });
          }
        });
      });
}

void App::posterGridSkeleton(const std::string& label) {
  const shimmer sh = pageShimmer();
  // The card width and gap decide the count, and the gap has to agree with GapX below. Going
  // through a memo means a resize that keeps the count does not rebuild the grid.
  auto columns = vesk::reactive::NewMemo([] { return gridColumnCount(164, 20); });
  vesk::ui::Column()
      .Key(std::string("poster-grid-skeleton"))
      .Label(label)
      .Style({tables().fillParent, s::Overflow(s::OverflowMode::Clip), s::Padding(8, 40, 40, 40)})
      .Children([&] {
        // The builder runs again whenever the count changes, after this method has returned, so it
        // holds the shimmer by value.
        vesk::ui::DynamicOn([columns] { return columns.Get(); }, [sh](int n) {
          vesk::ui::Box()
              .Style({s::Width(s::Percent(100)), s::Columns(equalColumns(n)), s::GapX(20), s::GapY(26)})
              .Children([&] {
                // Three full rows at any column count: 9 cells for 3 columns, 24 for 8.
                for (int i = 0; i < 3 * n; ++i) {
                  vesk::ui::Column().Key(i).Style({s::Gap(8), s::Align(s::Alignment::Stretch)}).Children([&] {
                    // Only the ratio is set: the stretched column gives the width, and the height
                    // follows as 1.5 times that.
                    sh.bone(10).Style({s::AspectRatio(2.0f / 3.0f)});
                    vesk::ui::Column().Style({s::Gap(3)}).Children([&] {
                      lineAt(sh, 13, 1.3f, lineWidth(i));
                      lineAt(sh, 11.5f, 1.3f, 0.6f * lineWidth(i + 5));
                    });
                  });
                }
              });
        });
      });
}

void App::genresGridSkeleton() {
  const shimmer sh = pageShimmer();
  // With these sizes a window of 1512 gives 1218 / 242, so 5 columns and 15 bones.
  auto columns = vesk::reactive::NewMemo([] { return gridColumnCount(224, 18); });
  vesk::ui::Column()
      .Key(std::string("genres-grid-skeleton"))
      .Label(tr("Loading genres…", "正在加载类型…"))
      .Style({s::Width(s::Percent(100))})
      .Children([&] {
        vesk::ui::DynamicOn([columns] { return columns.Get(); }, [sh](int n) {
          vesk::ui::Box()
              .Style({s::Width(s::Percent(100)), s::Columns(equalColumns(n)), s::GapX(18), s::GapY(18)})
              .Children([&] {
                for (int i = 0; i < 3 * n; ++i) sh.bone(12).Key(i).Style({s::AspectRatio(16.0f / 9.0f)});
              });
        });
      });
}

// A count of 0 or less builds no rows and leaves only the list's vertical padding.
void App::episodesListSkeleton(int rows) {
  const shimmer sh = pageShimmer();
  fullColumn(12)
      .Key(std::string("episodes-skeleton"))
      .Label(tr("Loading episodes…", "正在加载剧集…"))
      .Style({s::Padding(4, 0, 4, 0)})
      .Children([&] {
        for (int i = 0; i < rows; ++i) {
          vesk::ui::Row()
              .Key(i)
              .Style({s::Width(s::Percent(100)), s::Padding(10, 12, 10, 12), s::Radius(12),
                      s::Background(appColors().hoverBg), s::Align(s::Alignment::Center), s::Gap(16)})
              .Children([&] {
                sh.bone(8).Style({s::Width(204), s::Height(115)});
                vesk::ui::Column()
                    .Style({s::Grow(1), s::Shrink(1), s::MinWidth(0), s::Gap(6)})
                    .Children([&] {
                      lineAt(sh, 15, 1.3f, lineWidth(i));
                      linePx(sh, 12, 1.3f, 110);
                      vesk::ui::Column().Style({s::Gap(3), s::Margin(2, 0, 0, 0)}).Children([&] {
                        lineAt(sh, 12.5f, 1.45f, 92);
                        lineAt(sh, 12.5f, 1.45f, lineWidth(i + 4));
                      });
                    });
              });
        }
      });
}

void App::detailSkeleton() {
  const shimmer sh = pageShimmer();
  // Adds one bone per listed width to whichever element is being built, all with the same radius
  // and height.
  auto bones = [&](float radius, float h, std::initializer_list<float> widths) {
    for (float w : widths) sh.bone(radius).Style({s::Width(w), s::Height(h)});
  };
  vesk::ui::Column()
      .Key(std::string("detail-skeleton"))
      .Label(tr("Loading details…", "正在加载详情…"))
      .Style({tables().fillParent, s::Overflow(s::OverflowMode::Clip)})
      .Children([&] {
        fullColumn(36).Style({s::Padding(72, 40, 64, 40)}).Children([&] {
          vesk::ui::Row()
              .Style({s::Width(s::Percent(100)), s::Gap(34), s::Align(s::Alignment::Start)})
              .Children([&] {
                sh.bone(12).Style({s::Width(224), s::Height(336)});
                vesk::ui::Column()
                    .Style({s::Grow(1), s::Shrink(1), s::MinWidth(0), s::MaxWidth(760), s::Gap(14),
                            s::Padding(8, 0, 0, 0)})
                    .Children([&] {
                      lineAt(sh, 34, 1.18f, 58);
                      vesk::ui::Row().Style({s::Gap(10), s::Align(s::Alignment::Center)}).Children([&] {
                        bones(6, 22, {52, 68, 56, 72});
                      });
                      vesk::ui::Row()
                          .Style({s::Gap(10), s::Align(s::Alignment::Center), s::Margin(6, 0, 4, 0)})
                          .Children([&] {
                            bones(20, 40, {136});
                            // A radius of half the 40 side makes these circles, while the 136 wide
                            // bone before them becomes a pill.
                            bones(20, 40, {40, 40, 40});
                          });
                      vesk::ui::Column().Style({s::Gap(4), s::Margin(4, 0, 0, 0)}).Children([&] {
                        lineAt(sh, 14, 1.5f, 96);
                        lineAt(sh, 14, 1.5f, 88);
                        lineAt(sh, 14, 1.5f, 64);
                      });
                      vesk::ui::Row().Style({s::Gap(12), s::Margin(6, 0, 0, 0)}).Children([&] {
                        bones(9, 32, {156, 156, 156});
                      });
                    });
              });
          fullColumn(14).Children([&] {
            linePx(sh, 19, 1.3f, 132);
            clippedRow(18).Children([&] {
              for (int i = 0; i < 7; ++i) {
                vesk::ui::Column()
                    .Key(i)
                    .Style({s::Width(116), s::NoShrink(true), s::Align(s::Alignment::Center), s::Gap(8)})
                    .Children([&] {
                      // Radius 48 on a 96 square gives a circle, centred in the 116 wide card with
                      // 10 to spare on each side.
                      sh.bone(48).Style({s::Width(96), s::Height(96)});
                      lineAt(sh, 12.5f, 1.3f, lineWidth(i));
                      lineAt(sh, 11, 1.3f, 54);
                    });
              }
            });
          });
        });
      });
}

}  // namespace orvan::app
