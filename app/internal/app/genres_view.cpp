// The genres page: the active server's genres as a wrapping grid of wide cards,
// each over a blurred backdrop from one of its titles, under a header with the
// media-type control and a sort toggle. The toggle re-sorts the cards in place;
// the media type reloads through the genre loader.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/genres_view.h"
#include "app/internal/app/shell_parts.h"
#include "app/internal/app/state.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "app/internal/imgcache/cache.h"
#include "framework/base/context.h"
#include "framework/style/options.h"
#include "framework/ui/button.h"
#include "framework/ui/control.h"
#include "framework/ui/image_element.h"
#include "framework/ui/input.h"
#include "framework/ui/motion_content.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/painter.h"
#include "framework/ui/regions.h"
#include "framework/ui/scrolling.h"
#include "framework/ui/text_node.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;
using imgcache::BitmapPtr;

namespace {

// Undoes mediaFilterIndex for the three segments. The round trip is not exact for the empty text:
// "" selects segment 0, and choosing segment 0 stores "all". An index outside 0 to 2 also gives
// "all".
const char* mediaFilterFor(int index) {
  if (index == 1) return "Movie";
  if (index == 2) return "Series";
  return "all";
}

// A pass-through layer filling its parent, painted with |g| at |radius|.
Element gradientLayer(const vesk::ui::LinearGradient& g, float radius) {
  Element layer = vesk::ui::Box().Style({tables().coverParent});
  vesk::ui::PassThrough(layer, true);
  if (layer.node()) {
    // The draw hook keeps a pointer to the gradient, not a copy, so |g| must outlive the layer.
    // The callers here pass entries of tables(); a temporary would leave the pointer dangling at
    // the next paint.
    const vesk::ui::LinearGradient* grad = &g;
    layer.eng()->x(layer.id).draw = [grad, radius](vesk::ui::Painter& p, const vesk::scene::Rect& box) {
      p.FillGradient(*grad, box.X, box.Y, box.W, box.H, radius);
    };
  }
  return layer;
}

}  // namespace

// The match is exact and case-sensitive, so "movie" gives 0 just like "all".
int mediaFilterIndex(const std::string& filter) {
  if (filter == "Movie") return 1;
  if (filter == "Series") return 2;
  return 0;
}

// With no genres the line carries no number at all. Chinese uses one form for every count, while
// English needs its own text for 1. The language is peeked, so a caller's region does not rebuild
// through this call when only the language changes.
std::string App::genresEyebrow(size_t n) {
  if (n == 0) return tr("EXPLORE", "探索分类");
  if (isZHPeek()) return fmt::sprintf("按类型探索 · 共 %d 个分类", n);
  return n == 1 ? std::string("EXPLORE · 1 GENRE") : fmt::sprintf("EXPLORE · %d GENRES", n);
}

// A count of zero or less gives the empty text, which genreCinemaCard takes as the sign to leave
// the count line out.
std::string App::genreCountText(int64_t count) {
  if (count <= 0) return "";
  if (isZHPeek()) return fmt::sprintf("%d 部", count);
  return count == 1 ? std::string("1 title") : fmt::sprintf("%d titles", count);
}

// Puts the header and the body into one scroll view, so unlike on the detail page the header
// scrolls away with the cards. Building the page starts no load; it shows whatever the genre
// signals hold.
void App::genresView() {
  const colorTokens& c = appColors();
  const appTables& t = tables();
  auto media_index = vesk::ui::NewSignal(mediaFilterIndex(genresMediaFilter.Peek()));
  Element scroll = vesk::ui::ScrollView().Style({t.fillParent});
  // Tracking is optional: without a pageScroll the page still scrolls, only nothing outside
  // follows it.
  if (pageScroll) vesk::ui::TrackScroll(scroll, pageScroll);
  s::Edges inset;
  // Only the top edge is inset, so the scrollbar begins below the height of the top bar while the
  // content may still run beneath it.
  inset.Top = kTopBarHeight;
  inset.set = true;
  vesk::ui::ScrollbarInsets(scroll, inset);
  scroll.Children([&] {
    vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Padding(58, 40, 52, 40), s::Gap(22)}).Children([&] {
      vesk::ui::Row()
          .Style({s::Width(s::Percent(100)), s::Align(s::Alignment::End), s::Justify(s::Alignment::SpaceBetween),
                  s::Gap(16), s::Wrap(true)})
          .Children([&] {
            vesk::ui::Column().Style({s::Gap(4)}).Children([&] {
              // The count is read inside the text function, so this line alone follows the list.
              // It stays visible during loading and shows the size of the list held so far.
              vesk::ui::Text([this] { return genresEyebrow(genresList.Get().size()); })
                  .Style({s::FontSize(11.5f), s::FontWeight(600), s::TextColor(c.textSecondary),
                          s::LetterSpacing(0.4f)});
              vesk::ui::Text(tr("Genres", "类型"))
                  .Style({s::FontSize(30), s::FontWeight(700), s::LetterSpacing(-0.6f), s::TextColor(c.text)});
            });
            vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(10), s::Wrap(true)}).Children([&] {
              segmentedControl(
                  media_index, tr("Media Type", "媒体类型"),
                  [this](int index) {
                    // The filter is stored first, as loadGenres receives only the force flag.
                    genresMediaFilter.Set(mediaFilterFor(index));
                    loadGenres(false);
                  },
                  {tr("All", "全部"), tr("Movies", "电影"), tr("TV Shows", "剧集")});
              Element sort = vesk::ui::ButtonBase()
                                 .Label(tr("Sort Genres", "类型排序"))
                                 .Style({s::Height(28), s::Padding(0, 12), s::Gap(5), s::Radius(8), s::NoShrink(true),
                                         s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center),
                                         s::Background(c.card), s::TextColor(c.text),
                                         s::Hover(s::Background(c.fillBg)), s::Pressed(s::Scale(0.96f)),
                                         vesk::ui::Animate(t.pillTransition)})
                                 .OnClick([this] {
                                   // Anything other than "alpha" counts as popular, so an empty
                                   // mode turns into "alpha" on the first click and into "popular"
                                   // on the second. The list itself is sorted and set again, which
                                   // rebuilds the cards without asking the server.
                                   const std::string next = genresSortMode.Peek() == "alpha" ? "popular" : "alpha";
                                   genresSortMode.Set(next);
                                   genresList.Set(sortGenreCards(genresList.Peek(), next, isZHPeek()));
                                 });
              vesk::ui::FocusRing(sort, false);
              sort.Children([&] {
                vesk::ui::Text([this] {
                  return genresSortMode.Get() == "alpha" ? tr("A–Z", "按名称") : tr("Popular", "按热门");
                }).Style({s::FontSize(12), s::FontWeight(500), s::NoWrap(true)});
              });
            });
          });
      // Loading hides an error, and an error hides the cards, even when both signals beneath still
      // hold something.
      vesk::ui::Show(
          [this] { return genresLoading.Get(); }, [this] { genresGridSkeleton(); },
          [this] {
            vesk::ui::Show(
                [this] { return !genresErr.Get().empty(); },
                [this] {
                  // The column around this has no height of its own inside the scroll view, so a
                  // fixed 320 gives the message room to be centred in.
                  vesk::ui::Column()
                      .Style({s::Width(s::Percent(100)), s::Height(320), s::Align(s::Alignment::Center),
                              s::Justify(s::Alignment::Center), s::Gap(12)})
                      .Children([&] {
                        vesk::ui::Text(genresErr).Style({s::TextColor(appColors().textSecondary)});
                        pillButton(tables().iconRefresh, tr("Retry", "重试"), appColors().accent,
                                   appColors().onAccent)
                            .OnClick([this] { loadGenres(true); });
                      });
                },
                [this] { genresGrid(); });
          });
    });
  });
}

// Any change of genresList rebuilds every card. That is cheap for the pictures, since
// asyncBlurredCover finds those already made in memory, but per-card state such as hover starts
// over.
void App::genresGrid() {
  vesk::ui::Dynamic([this] {
    const std::vector<genreCardData> cards = genresList.Get();
    if (cards.empty()) {
      vesk::ui::Box().Style({s::Width(s::Percent(100)), s::Height(320)}).Children([&] {
        emptyState(tables().iconTag, tr("No genres found", "暂无类型"),
                   tr("Genres will appear here once your media server indexes metadata.",
                      "媒体服务器刮削影片元数据后，类型将自动显示在这里。"));
      });
      return;
    }
    // One fraction track of at least 224, repeated to fill the width; unused
    // columns keep their width, so a short list does not stretch its cards.
    static const s::TrackList kColumns =
        s::makeTrackList(s::TrackRepeat::AutoFill, {s::Track{s::TrackKind::Fraction, false, 1, 224, 0}});
    vesk::ui::Box()
        .Label(tr("Genres grid", "类型网格"))
        .Style({s::Width(s::Percent(100)), s::Gap(16), s::Columns(kColumns)})
        .Children([&] {
          for (const genreCardData& card : cards) genreCinemaCard(card);
        });
  });
}

// Layers the card from back to front: fallback gradient, blurred picture, scrim, caption, outline.
// The layers let pointer input through, so hover and click reach the button. The card is taken by
// value because the click handler keeps its own copy beyond a later change of the list.
void App::genreCinemaCard(genreCardData card) {
  const appTables& t = tables();
  const std::string name = genreDisplayName(card);
  const std::string count = genreCountText(card.Count);
  // One signal drives three effects at once: the lift with its deeper shadow, the zoom of the
  // picture and the brighter outline.
  auto hovered = vesk::ui::NewSignal(false);
  const s::Color white = rgba(255, 255, 255, 255);
  Element button = vesk::ui::ButtonBase()
                       .Label(name)
                       .Style({s::Width(s::Percent(100)), s::Height(140), s::Radius(12),
                               s::Background(rgba(0, 0, 0, 0)), s::Dynamic([hovered] {
                                 const s::Color shadow = appColors().shadow;
                                 if (hovered.Get()) {
                                   return s::Of(s::Y(-3), s::Shadow(s::BoxShadow{0, 14, 28, -6, shadow, false, {}}));
                                 }
                                 return s::Of(s::Y(0), s::Shadow(s::BoxShadow{0, 3, 10, -3, shadow, false, {}}));
                               }),
                               s::Pressed(s::Scale(0.98f)), vesk::ui::Animate(t.cardTransition)})
                       .OnHover([hovered](bool on) { hovered.Set(on); })
                       .OnClick([this, card] { openGenre(card); });
  vesk::ui::FocusRing(button, false);
  button.Children([&] {
    // The gradient lies under the picture in every case, so it is what shows while a load runs,
    // after one fails or when there is no URL. The clip at radius 12 also rounds the picture and
    // the scrim, which have no rounding of their own.
    Element clip = gradientLayer(t.genreCardFallback, 12);
    clip.Style({s::Radius(12), s::Overflow(s::OverflowMode::Clip)});
    clip.Children([&] {
      if (!card.BackdropURL.empty()) {
        // Insets of -1 let the picture reach one unit past each edge, where the clip cuts it off.
        // The zoom to 1.04 is cut the same way, so only the picture grows and not the card.
        Element holder = vesk::ui::Box().Style(
            {s::Position(s::PositionMode::Absolute), s::Top(-1), s::Left(-1), s::Right(-1), s::Bottom(-1),
             s::Dynamic([hovered] { return s::Scale(hovered.Get() ? 1.04f : 1.0f); }),
             vesk::ui::Animate(tables().cardTransition)});
        vesk::ui::PassThrough(holder, true);
        holder.Children([&] { asyncBlurredCover(card.BackdropURL, 560, 4); });
      }
      // Must stay between the picture and the caption: it darkens the first to keep the white text
      // legible.
      gradientLayer(tables().genreCardScrim, 0);
      Element caption = vesk::ui::Column().Style({tables().coverParent, s::Padding(14, 16, 13, 16),
                                                  s::Justify(s::Alignment::End), s::Gap(2)});
      vesk::ui::PassThrough(caption, true);
      caption.Children([&] {
        vesk::ui::Text(name).Style({s::FontSize(18), s::FontWeight(600), s::LetterSpacing(-0.2f),
                                    s::TextColor(white), s::SingleLine(true)});
        if (!count.empty()) {
          vesk::ui::Text(count).Style(
              {s::FontSize(12), s::FontWeight(500), s::TextColor(rgba(255, 255, 255, 199)), s::SingleLine(true)});
        }
      });
      // Built last so that the scrim and the picture cannot cover the thin border.
      Element outline = vesk::ui::Box().Style(
          {tables().coverParent, s::Radius(12), s::BorderWidth(0.5f),
           s::Dynamic([hovered] { return s::BorderColor(rgba(255, 255, 255, hovered.Get() ? 71 : 31)); }),
           vesk::ui::Animate(tables().colorTransition)});
      vesk::ui::PassThrough(outline, true);
    });
  });
}

// Asks the memory cache first, and on a hit the picture is there in the first build with no task
// started. On a miss a background task loads it and the signal fills in later. With an empty URL,
// no image cache or a failed load nothing is drawn, so whatever lies beneath stays visible.
void App::asyncBlurredCover(const std::string& url, int64_t size, int radius) {
  BitmapPtr peeked = !url.empty() && images ? images->PeekBlurred(url, size, radius) : nullptr;
  auto picture = vesk::ui::NewSignal<BitmapPtr>(peeked);
  if (!url.empty() && !peeked && images) {
    // The context is copied here, during the build on the UI thread, because the task needs it to
    // post its result back from another thread.
    const vesk::ui::Context ui = *vesk::ui::currentContext();
    auto made = vesk::WithCancel(vesk::Context::Background());
    const vesk::Context ctx = made.first;
    // The signal lives and dies on the UI thread: the region's clean-up owns the
    // step that writes it, and the load holds that step only weakly.
    auto held = std::make_shared<std::function<void(BitmapPtr)>>([picture](BitmapPtr got) { picture.Set(got); });
    const std::weak_ptr<std::function<void(BitmapPtr)>> weak = held;
    // Capturing |held| makes this clean-up the step's only lasting owner once the function
    // returns. Without the capture the step would be gone at once and no load could ever deliver
    // its picture.
    vesk::reactive::OnCleanup([cancel = made.second, held] {
      (void)held;
      cancel();
    });
    runTask([this, ui, ctx, weak, url, size, radius] {
      auto got = images->LoadBlurred(ctx, url, size, radius);
      // An error, an empty bitmap and a cancelled load all end here without a message or a second
      // try.
      if (!got || !*got || ctx.Done()) return;
      BitmapPtr bmp = *got;
      vesk::ui::Post(ui, [ctx, weak, bmp] {
        // Checked again because the region can be torn down between the post and its turn on the
        // UI thread. The clean-up runs on that same thread, so nothing can cancel between this
        // check and the write.
        if (ctx.Done()) return;
        if (auto step = weak.lock()) (*step)(bmp);
      });
    });
  }
  // The image is built only once there is a bitmap, so ImageSource is not handed a null one.
  vesk::ui::Show([picture] { return picture.Get() != nullptr; },
                 [picture] {
                   vesk::ui::Image([picture] { return vesk::ui::ImageSource(picture.Get()); })
                       .Fit(vesk::ui::FitCover)
                       .ContentTransition(vesk::ui::ContentTransition{})
                       .Style({tables().coverParent});
                 });
}

}  // namespace orvan::app
