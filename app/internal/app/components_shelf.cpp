// The horizontal shelf: a titled row of cards that scrolls sideways, with arrows
// that appear once the row overflows and page-coloured fades over the edges
// that hide more cards. Everything derived reads the scroller's published
// position, so wheel and drag scrolling move the arrows and fades too.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "framework/style/options.h"
#include "framework/ui/control.h"
#include "framework/ui/image_element.h"
#include "framework/ui/input.h"
#include "framework/ui/motion_animated.h"
#include "framework/ui/motion_live_attrs.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/painter.h"
#include "framework/ui/scrolling.h"
#include "framework/ui/text_node.h"
#include "framework/ui/theme.h"
#include "framework/ui/tooltip.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;

namespace {

vesk::ui::Animation fadeTween() {
  vesk::ui::Animation a;
  a.Duration = std::chrono::milliseconds(150);
  return a;
}

// Pins a 36-wide strip to one edge of the parent box, over its full height. The gradient itself is
// constant; showing and hiding is left to the opacity, which follows the animated value.
void edgeFade(bool left, vesk::ui::Animated value) {
  Element fade = vesk::ui::Box().Style({s::Position(s::PositionMode::Absolute), s::Top(0), s::Bottom(0),
                                        left ? s::Left(0) : s::Right(0), s::Width(36),
                                        vesk::ui::LiveOpacity([value] { return value.Get(); })});
  // The strip lies over the outermost 36 units of the cards, so pointer input has to go through it
  // to reach them.
  vesk::ui::PassThrough(fade, true);
  if (!fade.node()) return;
  // The theme is looked up at each draw instead of being captured, so the strip paints with the
  // gradient of the theme in use at that moment. With no engine or theme at hand it takes the
  // light one.
  fade.eng()->x(fade.id).draw = [left](vesk::ui::Painter& p, const vesk::scene::Rect& box) {
    const bool dark = p.e && p.e->theme && p.e->theme->Dark;
    const appTables& t = tables();
    const vesk::ui::LinearGradient& g =
        dark ? (left ? t.shelfFadeDarkStart : t.shelfFadeDarkEnd) : (left ? t.shelfFadeLightStart : t.shelfFadeLightEnd);
    p.FillGradient(g, box.X, box.Y, box.W, box.H, 0);
  };
}

}  // namespace

// Sets up one shared scroll state first, derives the fades and the arrow steps from it, then
// builds the header and the row, and only at TrackScroll joins the row to that state. An empty
// on_see_all gives a plain heading and no See All button; an empty content leaves the row without
// cards. step is the distance of one arrow click.
void App::horizontalShelf(const std::string& title, std::function<void()> on_see_all, std::function<void()> content,
                          float step) {
  const colorTokens& c = appColors();
  std::shared_ptr<vesk::ui::ScrollState> scroll = vesk::ui::NewScrollState();
  // Copied out so that the closures below can hold it by value; they run long after this function
  // has returned.
  auto place = scroll->place;
  // The fades wait for more than 4 hidden units on their side. With maxX at 882 the left one shows
  // from just past x = 4 and the right one goes at x = 878.
  auto left_fade = vesk::ui::AnimateTo([place] { return place.Get().x > 4 ? 1.0f : 0.0f; }, fadeTween());
  auto right_fade = vesk::ui::AnimateTo(
      [place] {
        const auto at = place.Get();
        return at.maxX - at.x > 4 ? 1.0f : 0.0f;
      },
      fadeTween());
  // Steps from the position the row has now, not from the last target, so a wheel scroll in
  // between counts. With maxX 882 and a step of 500, going right from 500 aims at 1000 and stops
  // at 882; going left from 382 aims at -118 and stops at 0.
  auto arrow_step = [scroll, step](float dir) {
    const auto at = scroll->place.Peek();
    // The inner max keeps the upper bound from dropping below the lower one, for which std::clamp
    // is undefined.
    const float target = std::clamp(at.x + dir * step, 0.0f, std::max(at.maxX, 0.0f));
    vesk::ui::Animation spring;
    spring.Spring.Duration = std::chrono::milliseconds(500);
    scroll->ScrollTo(target, 0, {spring});
  };

  vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(10)}).Children([&] {
    vesk::ui::Row()
        .Style({s::Width(s::Percent(100)), s::Align(s::Alignment::Center), s::Justify(s::Alignment::SpaceBetween),
                s::Gap(12)})
        .Children([&] {
          if (!on_see_all) {
            sectionHeading(title);
          } else {
            // Shrink with a minimum width of 0 lets a long title become narrower than its text, so
            // the arrows and See All keep their place in the header.
            Element b = vesk::ui::ButtonBase()
                            .Label(title)
                            .Style({s::Align(s::Alignment::Center), s::Gap(4), s::Padding(2, 6, 2, 0), s::Radius(6),
                                    s::Shrink(1), s::MinWidth(0),
                                    s::Background(transparentColor()), s::TextColor(c.text),
                                    s::Hover(s::TextColor(c.accent)), vesk::ui::Animate(tables().colorTransition)})
                            .OnClick(on_see_all);
            vesk::ui::FocusRing(b, false);
            b.Children([&] {
              // The text needs the same shrink settings as its button; otherwise its full width
              // would still push the controls outwards.
              vesk::ui::Text(title).Style(
                  {s::FontSize(19), s::FontWeight(700), s::LetterSpacing(-0.3f), s::SingleLine(true), s::Shrink(1),
                   s::MinWidth(0)});
              vesk::ui::Icon(tables().iconChevronRight)
                  .Style({s::FontSize(16), s::Width(16), s::Height(16), s::TextColor(c.textSecondary),
                          s::NoShrink(true)});
            });
          }
          // This group never shrinks; the title gives way instead. The arrows are built once the
          // row can scroll by more than 2 units, so a rounding-sized overflow brings up none.
          vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(6), s::NoShrink(true)}).Children([&] {
            // Built later, when the row first overflows: nothing by reference.
            vesk::ui::Show([place] { return place.Get().maxX > 2; },
                           [this, place, arrow_step] {
                             // Looked up again, since the outer c is not in this builder's capture
                             // list.
                             const colorTokens& c = appColors();
                             vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(4)}).Children([&] {
                               for (const bool left : {true, false}) {
                                 const std::string label =
                                     left ? tr("Scroll Left", "向左滚动") : tr("Scroll Right", "向右滚动");
                                 Element a =
                                     vesk::ui::ButtonBase()
                                         .Label(label)
                                         .Style({s::Width(28), s::Height(28), s::Radius(999), s::NoShrink(true),
                                                 s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center),
                                                 s::Background(c.card), s::TextColor(c.text),
                                                 s::Hover(s::Background(c.fillBg)), s::Pressed(s::Scale(0.9f)),
                                                 vesk::ui::LiveOpacity([place, left] {
                                                   const auto at = place.Get();
                                                   // An arrow at its end is dimmed, not disabled: a
                                                   // click there still runs arrow_step, which clamps to
                                                   // the place the row already has. With maxX 882 the
                                                   // right arrow dims from x = 880.
                                                   const bool can = left ? at.x > 2 : at.maxX - at.x > 2;
                                                   return can ? 1.0f : 0.32f;
                                                 }),
                                                 vesk::ui::Animate(tables().buttonTransition)})
                                         .OnClick([arrow_step, left] { arrow_step(left ? -1.0f : 1.0f); });
                                 vesk::ui::FocusRing(a, false);
                                 vesk::ui::Tooltip(a, label);
                                 a.Children([&] {
                                   vesk::ui::Icon(left ? tables().iconChevronLeft : tables().iconChevronRight)
                                       .Style({s::FontSize(14), s::Width(14), s::Height(14)});
                                 });
                               }
                             });
                           });
            if (on_see_all) {
              Element b = vesk::ui::ButtonBase()
                              .Label(tr("See All", "查看全部"))
                              .Style({s::Height(28), s::Padding(0, 10, 0, 12), s::Gap(2), s::Radius(999),
                                      s::NoShrink(true), s::Align(s::Alignment::Center),
                                      s::Justify(s::Alignment::Center), s::Background(transparentColor()),
                                      s::TextColor(c.textSecondary),
                                      s::Hover(s::Background(c.hoverBg), s::TextColor(c.text)),
                                      vesk::ui::Animate(tables().colorTransition)})
                              .OnClick(on_see_all);
              vesk::ui::FocusRing(b, false);
              b.Children([&] {
                vesk::ui::Text(tr("See All", "查看全部"))
                    .Style({s::FontSize(12.5f), s::FontWeight(500), s::SingleLine(true)});
                vesk::ui::Icon(tables().iconChevronRight).Style({s::FontSize(13), s::Width(13), s::Height(13)});
              });
            }
          });
        });
    // The negative margins widen the scroller by 40 on both sides, and the row's padding of 40
    // puts the first card back under the title. Cards can so slide on past the shelf's own edges
    // while scrolling. Vertically 10 - 6 and 18 - 14 leave a net 4 above and below. Change margins
    // and padding together, or the alignment is lost.
    vesk::ui::Box().Style({s::Margin(-6, -40, -14, -40)}).Children([&] {
      Element row = vesk::ui::Row().Style({s::Width(s::Percent(100)), s::Overflow(s::OverflowMode::ScrollX),
                                           s::Gap(18), s::Align(s::Alignment::Start), s::Padding(10, 40, 18, 40)});
      // From here the row feeds place, which the fades and arrows read, and answers the arrows'
      // ScrollTo.
      vesk::ui::TrackScroll(row, scroll);
      vesk::ui::Scrollbars(row, false);
      if (content) row.Children(content);
      // The fades are siblings of the row, not its children, so they stay at the edges while the
      // cards move beneath them; they are added after it to lie on top.
      edgeFade(true, left_fade);
      edgeFade(false, right_fade);
    });
  });
}

}  // namespace orvan::app
