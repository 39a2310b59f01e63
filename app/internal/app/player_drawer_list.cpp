// The drawer's list tab: the queue's episodes, 30 a page, or the item's
// chapters, with a switch between them when the playback has both.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/detail_view.h"
#include "app/internal/app/player_drawer_tabs.h"
#include "app/internal/app/player_view_rules.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "app/internal/emby/types.h"
#include "framework/base/str_util.h"
#include "framework/style/options.h"
#include "framework/ui/button.h"
#include "framework/ui/control.h"
#include "framework/ui/image_element.h"
#include "framework/ui/input.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/regions.h"
#include "framework/ui/text_node.h"
#include "framework/ui/tooltip.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;

// Splits the queue into pages and returns the range [start, end) to show. With 65 episodes, the
// playing index 40 and page 9 requested, there are 3 pages, current is 1, shown is clamped to 2,
// and the range is 60 to 65.
drawerPage drawerPageOf(int64_t queue_len, int64_t queue_index, int64_t requested) {
  drawerPage p;
  // An empty queue returns the default page. This also keeps p.pages - 1 from being negative
  // below, since std::clamp needs its low bound not above its high one.
  if (queue_len <= 0) return p;
  // Rounds up by testing the remainder; adding to queue_len before dividing could overflow for a
  // huge length.
  p.pages = queue_len / kDrawerEpisodesPerPage + (queue_len % kDrawerEpisodesPerPage != 0 ? 1 : 0);
  // The clamp covers an index outside the queue: a negative one lands on the first page, one past
  // the end on the last.
  p.current = std::clamp<int64_t>(queue_index / kDrawerEpisodesPerPage, 0, p.pages - 1);
  p.shown = std::clamp<int64_t>(requested, 0, p.pages - 1);
  p.start = p.shown * kDrawerEpisodesPerPage;
  p.end = p.start + std::min(kDrawerEpisodesPerPage, queue_len - p.start);  // start + 30 may not fit
  return p;
}

// Turns ticks of 100 ns into nanoseconds by way of microseconds, dropping the last digit of the
// ticks: 12,345,678 ticks become 1,234,567 µs and then 1,234,567,000 ns. Zero and negative
// positions give 0.
std::chrono::nanoseconds drawerChapterStart(int64_t ticks) {
  if (ticks <= 0) return std::chrono::nanoseconds(0);
  constexpr int64_t kMaxMicros = std::numeric_limits<int64_t>::max() / 1000;
  const int64_t micros = ticks / 10;
  // The product is formed only when it fits; larger positions saturate at the maximum instead of
  // overflowing.
  return std::chrono::nanoseconds(micros > kMaxMicros ? std::numeric_limits<int64_t>::max() : micros * 1000);
}

// Returns the index of the last chapter that starts no later than one second after the position,
// or -1 when there is none. With chapters at 0 s and 600 s, a position of 599.5 s gives a probe of
// 600.5 s and so index 1 already. A seek that lands slightly short of a chapter's start therefore
// still marks that chapter.
int64_t drawerCurrentChapter(const std::vector<emby::Chapter>& chapters, double seek_seconds) {
  // seekDuration never converts a NaN or an infinity and saturates huge values.
  const int64_t ns = seekDuration(seek_seconds).count();
  // Nanoseconds to ticks with the same cut to whole microseconds as drawerChapterStart; negative
  // positions count as 0.
  const int64_t ticks = ns > 0 ? (ns / 1000) * 10 : 0;
  const int64_t probe = ticks + 10'000'000;  // one second ahead; ticks ≤ max/100, so no overflow
  int64_t found = -1;
  // The loop runs to the end rather than stopping at the first later start, so the list need not
  // be sorted: the last match in list order wins, also among chapters with equal starts.
  for (size_t i = 0; i < chapters.size(); ++i) {
    if (chapters[i].StartPositionTicks <= probe) found = static_cast<int64_t>(i);
  }
  return found;
}

// Compares the marker trimmed and without regard to case. An unknown marker gives an empty label,
// which drawerChapterRow takes as a sign to draw no badge.
std::string drawerMarkerLabel(std::string_view marker, bool zh) {
  const std::string m = vesk::AsciiLower(vesk::TrimSpace(marker));
  if (m == "introstart") return zh ? "片头" : "Intro";
  if (m == "creditsstart") return zh ? "片尾" : "Credits";
  return "";
}

// The item's own number wins when it is at least 1; otherwise the zero-based place in the queue
// stands in, so an unnumbered item at index 0 becomes E01.
std::string drawerEpisodeCode(const emby::BaseItem& item, int64_t index) {
  int64_t n = item.IndexNumber;
  if (n < 1) n = index < std::numeric_limits<int64_t>::max() ? index + 1 : index;
  // The width is a minimum: 5 prints as E05 and 120 as E120.
  return fmt::sprintf("E%02d", n);
}

// Returns a fraction from 0 to 1. The stored percentage comes first; the position divided by the
// runtime is used only when that percentage gives nothing.
double drawerEpisodeProgress(const emby::BaseItem& item) {
  const double pct = item.UserData.PlayedPercentage;
  // Zero, negative, NaN and infinite percentages fall through to the ticks; a value such as 150 is
  // held at 1.
  if (std::isfinite(pct) && pct > 0) return std::min(pct / 100.0, 1.0);
  const int64_t run = item.RunTimeTicks, pos = item.UserData.PlaybackPositionTicks;
  // Both must be positive, which also rules out a division by zero. A position of 3,000,000,000
  // ticks in a runtime of 12,000,000,000 gives 0.25.
  if (run > 0 && pos > 0) return std::min(static_cast<double>(pos) / static_cast<double>(run), 1.0);
  return 0;
}

namespace {

const s::Color kPrimary = rgba(255, 255, 255, 255);
const s::Color kSecondary = rgba(255, 255, 255, 194);
const s::Color kAccent = rgba(244, 102, 79, 255);
const s::Color kWell = rgba(28, 28, 32, 255);
const s::Color kScrim = rgba(17, 17, 19, 184);
const s::Color kTransparent = rgba(0, 0, 0, 0);

// The accent with its alpha multiplied by |percent| / 100, rounded.
s::Color accentAt(int percent) {
  // The 50 rounds the integer division: 42 percent gives 10,760 / 100, an alpha of 107. The result
  // fits a byte for percentages from 0 to 100. The three colour numbers repeat those of kAccent,
  // so the two must change together.
  return rgba(244, 102, 79, static_cast<uint8_t>((255 * percent + 50) / 100));
}

// The client of the session goes before the app's own one. The result can be null, so both callers
// test it before they ask for an address.
std::shared_ptr<emby::Backend> imageBackend(App& a, const std::shared_ptr<playerSession>& session) {
  if (session && session->Client) return session->Client;
  return a.client;
}

// A round 22-px pager button holding |icon|.
Element pagerButton(const std::string& label, const svgPtr& icon, std::function<void()> on_click) {
  Element b = vesk::ui::ButtonBase()
                  .Label(label)
                  .Style({s::Width(22), s::Height(22), s::Radius(999), s::Align(s::Alignment::Center),
                          s::Justify(s::Alignment::Center), s::Background(rgba(255, 255, 255, 20)),
                          s::TextColor(kPrimary), s::Hover(s::Background(rgba(255, 255, 255, 41)))})
                  .OnClick(std::move(on_click));
  vesk::ui::FocusRing(b, false);
  b.Children([&] { vesk::ui::Icon(icon).Style({s::Width(12), s::Height(12), s::FontSize(12)}); });
  return b;
}

}  // namespace

// Works in two nested steps: the outer builder depends on the sizes and the playing index and
// draws the switch, the inner one depends on the chosen section. Choosing another section thus
// replaces the list below and leaves the switch in place.
void App::drawerListTab(std::shared_ptr<playerSession> session, Signal<std::string> listMode,
                        std::function<void(std::chrono::nanoseconds)> seek, drawerOSD osd) {
  Signal<ItemList> queue = playerQueue;
  Signal<int64_t> index = playerQueueIdx;
  Signal<std::vector<emby::Chapter>> chapters = playerChapters;
  // The key holds only the three numbers that decide the layout. The builder then takes the
  // contents with Peek, so its dependencies are stated here and nowhere else.
  vesk::ui::DynamicOn(
      [queue, index, chapters] {
        return listShape{static_cast<int64_t>(queue.Get().size()), index.Get(),
                         static_cast<int64_t>(chapters.Get().size())};
      },
      [this, session, listMode, seek, osd, queue, index, chapters](const listShape& k) {
        // A queue of one is not offered as a list, so a single item without chapters gets the
        // message.
        if (k.qLen < 2 && k.chLen == 0) {
          vesk::ui::Text(tr("No chapters or episode queue available for this title.", "此影片暂无章节或剧集列表。"))
              .Style({s::FontSize(12.5f), s::TextColor(kSecondary), s::LineHeight(1.45f)});
          return;
        }
        // Snapshots held by shared pointers: the inner builder runs again whenever the section
        // changes, long after this call has returned, and must still find the data that belongs to
        // k.
        auto q = std::make_shared<const ItemList>(queue.Peek());
        auto ch = std::make_shared<const std::vector<emby::Chapter>>(chapters.Peek());
        const int64_t q_idx = index.Peek();
        if (k.qLen >= 2 && k.chLen > 0) {
          vesk::ui::Row()
              .Style({s::Width(s::Percent(100)), s::Padding(3), s::Radius(10), s::Background(rgba(255, 255, 255, 13)),
                      s::BorderWidth(0.5), s::BorderColor(rgba(255, 255, 255, 20)), s::Gap(4)})
              .Children([&] {
                struct segment {
                  const char* id;
                  std::string label;
                  int64_t count;
                };
                // The ids are the values stored in listMode, and the section function below
                // compares against "chapters", so the spellings must agree.
                const segment segs[] = {{"episodes", tr("This Season", "本季剧集"), k.qLen},
                                        {"chapters", tr("Chapters", "当前章节"), k.chLen}};
                for (const segment& seg : segs) {
                  const std::string id = seg.id;
                  // Evaluated by the styles rather than once here, so the highlight of the button
                  // and of its count follows listMode without a rebuild of the switch.
                  auto on = [listMode, id] { return listMode.Get() == id; };
                  Element b = vesk::ui::ButtonBase()
                                  .Label(seg.label)
                                  .Style({s::Grow(1), s::Height(30), s::Radius(7), s::Gap(6),
                                          s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center),
                                          s::Background(kTransparent), s::TextColor(kSecondary),
                                          s::Hover(s::TextColor(kPrimary)),
                                          s::When(on, s::Background(kAccent), s::TextColor(kPrimary)),
                                          vesk::ui::Animate(drawerTransition())})
                                  .OnClick([listMode, id] { listMode.Set(id); });
                  vesk::ui::FocusRing(b, false);
                  b.Children([&] {
                    vesk::ui::Text(seg.label).Style({s::FontSize(12.5f), s::FontWeight(600), s::NoWrap(true)});
                    vesk::ui::Box()
                        .Style({s::Padding(1, 6), s::Radius(999), s::Background(rgba(255, 255, 255, 36)),
                                s::When(on, s::Background(rgba(0, 0, 0, 56)))})
                        .Children([&] {
                          vesk::ui::Text(fmt::format("{}", seg.count))
                              .Style({s::FontSize(10.5f), s::FontWeight(600), s::NoWrap(true)});
                        });
                  });
                }
              });
        }
        // The inner key is the section that can really be shown, not the raw mode. With 1 queue
        // item and 12 chapters it is "chapters" whatever listMode holds; with 24 items and no
        // chapters it is "episodes" even if listMode still says "chapters".
        vesk::ui::DynamicOn(
            [k, listMode] {
              if (k.qLen < 2) return std::string("chapters");
              if (k.chLen > 0 && listMode.Get() == "chapters") return std::string("chapters");
              return std::string("episodes");
            },
            [this, session, seek, osd, q, ch, q_idx](const std::string& section) {
              if (section == "chapters") {
                drawerChaptersSection(session, *ch, seek, osd);
              } else {
                drawerEpisodesSection(session, *q, q_idx);
              }
            });
      });
}

// Shows one page of the queue under a header with the pager. The page number lives in a signal
// created here, the pager's buttons write it, and each change rebuilds header and rows through
// drawerPageOf.
void App::drawerEpisodesSection(std::shared_ptr<playerSession> session, const ItemList& queue_in, int64_t queue_index) {
  // The builder and the click handlers run after this call has returned, so they share a copy
  // instead of holding the caller's reference.
  auto queue = std::make_shared<const ItemList>(queue_in);
  const int64_t len = static_cast<int64_t>(queue->size());
  std::string title;
  if (session) {
    // The title is the trimmed season name, then the season number when it is above 0, then a
    // general text; a null session goes straight to the last.
    title = std::string(vesk::TrimSpace(session->Item.SeasonName));
    if (title.empty() && session->Item.ParentIndexNumber > 0) {
      title = trf("Season %d", "第 %d 季", session->Item.ParentIndexNumber);
    }
  }
  if (title.empty()) title = tr("This Season", "本季");
  // The count is that of the whole queue, not of the page shown.
  const std::string header = trf("%s · %d EPISODES", "%s · 共 %d 集", title, len);
  // Opens on the page of the playing episode: index 40 at 30 a page gives page 1, the second one.
  // As the signal belongs to this build of the section, a new build starts there again.
  auto page = vesk::ui::NewSignal<int64_t>(queue_index / kDrawerEpisodesPerPage);
  vesk::ui::DynamicOn([page] { return page.Get(); }, [this, session, queue, queue_index, len, header,
                                                      page](int64_t requested) {
    // The requested number is clamped here, so the rows and buttons below use pg and not the raw
    // value.
    const drawerPage pg = drawerPageOf(len, queue_index, requested);
    vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(8)}).Children([&] {
      vesk::ui::Row()
          .Style({s::Width(s::Percent(100)), s::Align(s::Alignment::Center), s::Justify(s::Alignment::SpaceBetween),
                  s::Gap(8)})
          .Children([&] {
            vesk::ui::Text(header).Style({s::FontSize(11), s::FontWeight(700), s::TextColor(kSecondary),
                                          s::LetterSpacing(0.4f), s::SingleLine(true), s::Shrink(1),
                                          s::MinWidth(0)});
            // A single page needs no pager, only the header.
            if (pg.pages <= 1) return;
            vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(4), s::NoShrink(true)}).Children([&] {
              // The button back to the playing episode appears only while another page is shown.
              if (pg.shown != pg.current) {
                const int64_t current = pg.current;
                Element cur = vesk::ui::ButtonBase()
                                  .Label(tr("Current", "定位当前"))
                                  .Style({s::Height(22), s::Padding(0, 8), s::Radius(999),
                                          s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center),
                                          s::Background(accentAt(18)), s::TextColor(kAccent),
                                          s::Hover(s::Background(accentAt(28)))})
                                  .OnClick([page, current] { page.Set(current); });
                vesk::ui::FocusRing(cur, false);
                cur.Children([&] {
                  vesk::ui::Text(tr("Current", "当前"))
                      .Style({s::FontSize(10.5f), s::FontWeight(600), s::NoWrap(true)});
                });
              }
              // Copied out of pg because the click handlers outlive it. They check the range
              // themselves, so a click on the first or the last page changes nothing at that end.
              const int64_t p = pg.shown, pages = pg.pages;
              pagerButton("Prev Drawer Episodes", tables().iconChevronLeft, [page, p] {
                if (p > 0) page.Set(p - 1);
              });
              // Copies the entries from start up to but not including end, the same range that the
              // loop below turns into rows.
              const ItemList slice(queue->begin() + pg.start, queue->begin() + pg.end);
              vesk::ui::Text(episodeRangeLabel(slice, pg.start, pg.end))
                  .Style({s::FontSize(11), s::FontWeight(600), s::TextColor(kSecondary), s::NoWrap(true)});
              pagerButton("Next Drawer Episodes", tables().iconChevronRight, [page, p, pages] {
                if (p + 1 < pages) page.Set(p + 1);
              });
            });
          });
      for (int64_t i = pg.start; i < pg.end; ++i) {
        const ItemPtr& entry = (*queue)[static_cast<size_t>(i)];
        // An empty entry gets no row, but i still advances, so the other rows keep their true
        // places in the queue.
        if (!entry) continue;
        const bool current = i == queue_index;
        // The handler passes the whole queue and the absolute index, not the place on the page. A
        // click on the playing episode does nothing, so it cannot start that episode over.
        drawerEpisodeRow(session, i, current,
                         [this, queue, i, current] {
                           if (!current) playQueueItem(*queue, i);
                         },
                         *entry);
      }
    });
  });
}

// Builds one row: cover with code, watched mark and progress on the left, name and runtime beside
// it. The state isCurrent is a plain value here, which suffices because the playing index is part
// of the tab's key and a change of it rebuilds the rows.
void App::drawerEpisodeRow(std::shared_ptr<playerSession> session, int64_t index, bool isCurrent,
                           std::function<void()> onClick, const emby::BaseItem& item) {
  std::string url;
  const imageChoice pick = upNextImageFor(item);
  // Without a chosen image the address stays empty; the cover box is still drawn, so every row
  // keeps the same height and text position.
  if (!pick.ID.empty()) {
    // A standalone playback before any sign-in, or after the server closed,
    // has no backend at all: no address, and the placeholder shows.
    if (const std::shared_ptr<emby::Backend> backend = imageBackend(*this, session)) {
      url = backend->ImageURL(pick.ID, pick.Type, pick.Tag, 220, 124);
    }
  }
  const std::string code = drawerEpisodeCode(item, index);
  const std::string runtime = fmtRuntime(item.RunTimeTicks);
  const double progress = drawerEpisodeProgress(item);
  const bool played = item.UserData.Played;
  // For the playing row both colours are the same, so hovering does not alter its highlight.
  const s::Color rest = isCurrent ? rgba(255, 255, 255, 26) : kTransparent;
  const s::Color hover = isCurrent ? rgba(255, 255, 255, 26) : rgba(255, 255, 255, 20);
  Element row = vesk::ui::ButtonBase()
                    .Label(item.Name)
                    .Style({s::Width(s::Percent(100)), s::Padding(7, 8), s::Radius(10), s::Gap(10),
                            s::Align(s::Alignment::Center), s::Background(rest), s::BorderWidth(0.5),
                            s::BorderColor(isCurrent ? accentAt(42) : kTransparent), s::Hover(s::Background(hover)),
                            vesk::ui::Animate(drawerTransition())})
                    .OnClick(std::move(onClick));
  vesk::ui::FocusRing(row, false);
  row.Children([&] {
    vesk::ui::Box()
        .Style({s::Width(96), s::Height(54), s::Radius(7), s::NoShrink(true), s::Overflow(s::OverflowMode::Clip),
                s::Background(kWell)})
        .Children([&] {
          asyncCover(url, 220, tables().iconTV, 7);
          // Positioned absolutely, so the code lies over the cover instead of taking room beside
          // it; the watched mark does the same at the right.
          vesk::ui::Box()
              .Style({s::Position(s::PositionMode::Absolute), s::Top(4), s::Left(4), s::Padding(1, 5), s::Radius(4),
                      s::Background(kScrim)})
              .Children([&] {
                vesk::ui::Text(code).Style({s::FontSize(9.5f), s::FontWeight(700), s::NoWrap(true),
                                            s::TextColor(isCurrent ? kAccent : kPrimary)});
              });
          // The mark is left off the playing row, which already carries its own signs of state.
          if (played && !isCurrent) {
            vesk::ui::Box()
                .Label(tr("Watched", "已看"))
                .Style({s::Position(s::PositionMode::Absolute), s::Top(4), s::Right(4), s::Width(16), s::Height(16),
                        s::Radius(8), s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center),
                        s::Background(kScrim), s::TextColor(rgba(255, 122, 92, 255))})
                .Children([&] {
                  vesk::ui::Icon(tables().iconCheck).Style({s::Width(10), s::Height(10), s::FontSize(10)});
                });
          }
          // The bar needs more than 1 percent, so an episode barely begun, at 0.4 percent say,
          // shows none. A watched item shows none either, whatever position is stored with it.
          if (progress > 0.01 && !played) cardBottomProgress(progress, 7);
        });
    vesk::ui::Column().Style({s::Grow(1), s::Shrink(1), s::MinWidth(0), s::Gap(3)}).Children([&] {
      vesk::ui::TooltipTruncated(vesk::ui::Text(item.Name).Style(
          {s::FontSize(12.5f), s::FontWeight(600), s::TextColor(isCurrent ? kAccent : kPrimary), s::MaxLines(2),
           s::LineHeight(1.3f)}));
      vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(6)}).Children([&] {
        if (isCurrent) {
          vesk::ui::Text(tr("Playing", "正在播放"))
              .Style({s::FontSize(10.5f), s::FontWeight(600), s::TextColor(kAccent), s::NoWrap(true)});
        }
        // The dot is drawn only between "Playing" and a runtime, so neither a missing runtime nor
        // another episode's row leaves a loose separator.
        if (!runtime.empty()) {
          if (isCurrent) vesk::ui::Text("·").Style({s::FontSize(10.5f), s::TextColor(rgba(255, 255, 255, 82))});
          vesk::ui::Text(runtime).Style({s::FontSize(11), s::TextColor(kSecondary), s::NoWrap(true)});
        }
      });
    });
    // The play icon stands outside the text column and does not shrink, so a long name wraps
    // before it reaches the icon.
    if (isCurrent) {
      vesk::ui::Icon(tables().iconPlay)
          .Style({s::Width(12), s::Height(12), s::FontSize(12), s::TextColor(kAccent), s::NoShrink(true)});
    }
  });
}

// Lists the chapters once and lets the playback position move only the highlight. Position changes
// go into the memo, and the header and the rows read the chapter index from it, so no row is
// rebuilt while the video plays.
void App::drawerChaptersSection(std::shared_ptr<playerSession> session, const std::vector<emby::Chapter>& chapters_in,
                                std::function<void(std::chrono::nanoseconds)> seek, drawerOSD osd) {
  // The memo's function keeps reading the chapters after this call, so it holds a shared copy.
  auto chapters = std::make_shared<const std::vector<emby::Chapter>>(chapters_in);
  const int64_t count = static_cast<int64_t>(chapters->size());
  Signal<double> position = playerSeek;
  // One linear scan per seek change; the rows and the header only read it.
  vesk::reactive::Memo<int64_t> current =
      vesk::reactive::NewMemo([position, chapters] { return drawerCurrentChapter(*chapters, position.Get()); });
  const bool zh = isZHPeek();
  const std::shared_ptr<emby::Backend> backend = imageBackend(*this, session);
  // An empty id, as with a null session, turns the chapter images off below.
  const std::string item_id = session ? session->Item.ID : std::string();
  vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(6)}).Children([&] {
    vesk::ui::Row()
        .Style({s::Width(s::Percent(100)), s::Align(s::Alignment::Center), s::Justify(s::Alignment::SpaceBetween)})
        .Children([&] {
          vesk::ui::Text(trf("CHAPTERS (%d)", "章节（%d）", count))
              .Style({s::FontSize(11), s::FontWeight(700), s::TextColor(kSecondary), s::LetterSpacing(0.6f)});
          // A function instead of a fixed string, so the counter follows the memo. The index
          // starts at 0 and the text at 1: index 2 of 12 reads "3 / 12". Before the first chapter
          // it is -1 and the text is empty.
          vesk::ui::Text([current, count, zh]() -> std::string {
            const int64_t c = current.Get();
            if (c < 0) return "";
            // Both formats take the same two numbers in the same order, current chapter first.
            return fmt::sprintf(zh ? "第 %d / %d 章" : "%d / %d", c + 1, count);
          }).Style({s::FontSize(11), s::FontWeight(600), s::TextColor(kAccent), s::NoWrap(true)});
        });
    for (int64_t i = 0; i < count; ++i) {
      const emby::Chapter& c = (*chapters)[static_cast<size_t>(i)];
      // One value serves both the time shown in the row and the seek, so a click goes to the time
      // the row names.
      const std::chrono::nanoseconds start = drawerChapterStart(c.StartPositionTicks);
      std::string name(vesk::TrimSpace(c.Name));
      if (name.empty()) name = trf("Chapter %d", "第 %d 章", i + 1);
      std::string image;
      // An image needs all three: a tag, a backend and an item id. If one is missing the address
      // stays empty and the row is drawn without a thumbnail.
      if (!c.ImageTag.empty() && backend && !item_id.empty()) {
        // The chapter is addressed by its place in the list, so filtering or sorting the chapters
        // before this point would pair them with the wrong images.
        image = backend->ChapterImageURL(item_id, i, c.ImageTag, 180, 102);
      }
      const std::string osd_text = trf("Chapter: %s", "章节：%s", name);
      drawerChapterRow(
          image, name, emby::FormatClock(start), drawerMarkerLabel(c.MarkerType, zh),
          [current, i] { return current.Get() == i; },
          [seek, osd, start, osd_text] {
            // Either callback may be empty, and each is tested on its own, so a click without a
            // seek function still shows its message.
            if (seek) seek(start);
            if (osd) osd(osd_text);
          });
    }
  });
}

// Takes isCurrent as a function, unlike the episode row, because the current chapter changes with
// the playback position while the rows stay. Each style that depends on it asks again through
// When.
void App::drawerChapterRow(const std::string& image, const std::string& name, const std::string& start,
                           const std::string& marker, std::function<bool()> isCurrent, std::function<void()> onClick) {
  Element row = vesk::ui::ButtonBase()
                    .Label(name)
                    .Style({s::Width(s::Percent(100)), s::Padding(6, 8), s::Radius(9), s::Gap(9),
                            s::Align(s::Alignment::Center), s::Background(kTransparent), s::BorderWidth(0.5),
                            s::BorderColor(kTransparent), s::Hover(s::Background(rgba(255, 255, 255, 20))),
                            s::When(isCurrent, s::Background(rgba(255, 255, 255, 26)), s::BorderColor(accentAt(35))),
                            vesk::ui::Animate(drawerTransition())})
                    .OnClick(std::move(onClick));
  vesk::ui::FocusRing(row, false);
  row.Children([&] {
    // Without an image the whole box is left out and the text starts at the edge, while the
    // episode row keeps its placeholder.
    if (!image.empty()) {
      vesk::ui::Box()
          .Style({s::Width(68), s::Height(38), s::Radius(5), s::NoShrink(true), s::Overflow(s::OverflowMode::Clip),
                  s::Background(kWell)})
          .Children([&] { asyncCover(image, 180, tables().iconMovies, 5); });
    }
    vesk::ui::Column().Style({s::Grow(1), s::Shrink(1), s::MinWidth(0), s::Gap(2)}).Children([&] {
      vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(6), s::MinWidth(0)}).Children([&] {
        // The name may shrink to nothing and is cut to one line, while the marker badge may not
        // shrink; a long name therefore gives way to the badge, and the tooltip serves the text
        // that was cut.
        vesk::ui::TooltipTruncated(vesk::ui::Text(name).Style(
            {s::FontSize(12.5f), s::FontWeight(500), s::TextColor(kPrimary), s::When(isCurrent, s::TextColor(kAccent)),
             s::SingleLine(true), s::Shrink(1), s::MinWidth(0)}));
        if (!marker.empty()) {
          vesk::ui::Box()
              .Style({s::Padding(1, 5), s::Radius(4), s::NoShrink(true), s::Background(rgba(255, 255, 255, 26))})
              .Children([&] {
                vesk::ui::Text(marker).Style(
                    {s::FontSize(9.5f), s::FontWeight(600), s::TextColor(kSecondary), s::NoWrap(true)});
              });
        }
      });
    });
    // The time keeps its full width for the same reason: only the middle column gives way in a
    // narrow drawer.
    vesk::ui::Text(start).Style({s::FontSize(11), s::FontWeight(600), s::TextColor(kSecondary),
                                 s::When(isCurrent, s::TextColor(kAccent)), s::NoWrap(true), s::NoShrink(true)});
  });
}

}  // namespace orvan::app
