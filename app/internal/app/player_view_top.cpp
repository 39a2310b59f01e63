// The top bar of the player's heads-up display: the way out, the title and
// the drawer buttons, in the full and the picture-in-picture layout.
#include <algorithm>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "app/internal/app/app.h"
#include "app/internal/app/player_view.h"
#include "app/internal/app/player_view_layers.h"
#include "app/internal/app/player_view_rules.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "app/internal/emby/types.h"
#include "framework/style/options.h"
#include "framework/ui/control.h"
#include "framework/ui/image_element.h"
#include "framework/ui/input.h"
#include "framework/ui/motion_live_attrs.h"
#include "framework/ui/painter.h"
#include "framework/ui/regions.h"
#include "framework/ui/text_node.h"
#include "framework/ui/titlebar.h"
#include "framework/ui/tooltip.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;
// Builds the bar over the playing video. topBar makes the row once, and a child keyed on the
// picture-in-picture signal refills it with either a window title and an exit button, or a back
// button, topBarTitle and topBarActions. Sizes are worked out apart from that refill, in a style
// that reruns topBarMetricsFor on the current title bar insets. The refill reads the session's
// item and the language once, so later changes to either show only after the next refill, while
// the logo, fade and drawer highlight follow their own signals.
template <typename T>
using Signal = vesk::reactive::Signal<T>;

// The height is the larger of the inset and the layout's own minimum, but the side paddings are
// sums. In the full layout an inset height of 28 still gives 56 and one of 72 gives 72, while a
// left inset of 70 gives a padding of 86.
topBarMetrics topBarMetricsFor(bool pip, float inset_height, float inset_left, float inset_right) {
  // The finite test has to come first: std::max(NaN, 0.0f) returns NaN, which would then spread
  // into the height and paddings. Infinite and negative insets count as 0 too.
  auto finite = [](float v) { return std::isfinite(v) ? std::max(v, 0.0f) : 0.0f; };
  topBarMetrics m;
  m.height = std::max(finite(inset_height), pip ? 40.0f : 56.0f);
  m.padLeft = (pip ? 12 : 16) + finite(inset_left);
  m.padRight = (pip ? 10 : 16) + finite(inset_right);
  m.gap = pip ? 8 : 10;
  return m;
}

// An episode without a series name fails this test and is shown in the name and year form, as a
// film would be.
bool episodeTitleForm(const emby::BaseItem& item) { return item.Type == "Episode" && !item.SeriesName.empty(); }

// With an empty code the name stands alone, so the title never starts with a stray space.
std::string episodeTitleText(const emby::BaseItem& item) {
  const std::string code = emby::EpisodeCode(item);
  return code.empty() ? item.Name : code + " " + item.Name;
}

namespace {

const s::Color kPrimary = rgba(255, 255, 255, 255);
const s::Color kSecondary = rgba(255, 255, 255, 194);
const s::Color kActiveFill = rgba(255, 255, 255, 56);

void icon16(const svgPtr& icon, float size) {
  vesk::ui::Icon(icon).Style({s::FontSize(size), s::Width(size), s::Height(size)});
}

// The strings are copied out of |item| because the Dynamic bodies run again on later logo changes,
// when the caller's local item is gone.
void topBarTitle(App& app, const emby::BaseItem& item) {
  Signal<std::string> logo = app.playerLogoURL;
  App* a = &app;
  if (episodeTitleForm(item)) {
    const std::string series = item.SeriesName;
    vesk::ui::Dynamic([a, logo, series] {
      // The URL is read outside untracked, so a new logo rebuilds the title; signals read while
      // drawing the logo do not become further triggers.
      const std::string url = logo.Get();
      vesk::ui::untracked([&] {
        a->renderClearLogo(
            url, true,
            [series] {
              vesk::ui::Text(series).Style({s::FontSize(13.5f), s::FontWeight(500), s::TextColor(kSecondary),
                                            s::SingleLine(true), s::NoShrink(true)});
            },
            24, 140);
      });
    });
    vesk::ui::Text("·").Style({s::FontSize(13.5f), s::TextColor(rgba(255, 255, 255, 89)), s::NoShrink(true)});
    // Only this text may shrink, down to a width of 0. In a narrow bar the episode title gives way
    // while the series name and the dot keep their size.
    vesk::ui::Text(episodeTitleText(item))
        .Style({s::FontSize(14), s::FontWeight(600), s::TextColor(kPrimary), s::SingleLine(true), s::Shrink(1),
                s::MinWidth(0)});
    return;
  }
  const std::string name = item.Name;
  const int64_t year = item.ProductionYear;
  vesk::ui::Dynamic([a, logo, name, year] {
    const std::string url = logo.Get();
    vesk::ui::untracked([&] {
      a->renderClearLogo(
          url, true,
          [name, year] {
            vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(8), s::MinWidth(0)}).Children([&] {
              vesk::ui::Text(name).Style({s::FontSize(15), s::FontWeight(600), s::TextColor(kPrimary),
                                          s::SingleLine(true), s::Shrink(1), s::MinWidth(0)});
              // A year of 0 or below means none is known, and the name then stands without a
              // number.
              if (year > 0) {
                vesk::ui::Text(fmt::format("{}", year))
                    .Style({s::FontSize(12.5f), s::TextColor(kSecondary), s::NoShrink(true)});
              }
            });
          },
          28, 180);
    });
  });
}

// A drawer button's active look while the drawer shows |tab|.
s::Attr activeOn(App& app, const char* tab) {
  Signal<bool> open = app.playerDrawer;
  Signal<std::string> current = app.playerDrawerTab;
  // |tab| is kept as a bare pointer for as long as the style lives, so callers must pass string
  // literals. The comparison is of text, not of addresses, because the left side is a std::string.
  return s::When([open, current, tab] { return open.Get() && current.Get() == tab; }, s::Background(kActiveFill));
}

void topBarActions(App& app, bool local) {
  App* a = &app;
  const bool zh = app.isZHPeek();
  Signal<bool> remote = app.remoteEnabled;
  // For a stream the test ends at !local and the button shows whatever remoteEnabled says. For
  // local playback it appears and disappears with that signal.
  vesk::ui::Show([local, remote] { return !local || remote.Get(); },
                 [a, zh] {
                   Element btn = playerIconBtn(zh ? "手机遥控" : "Phone Remote", kPrimary);
                   vesk::ui::Tooltip(btn, zh ? "手机扫码遥控" : "Phone Web Remote (QR Code)");
                   btn.Style({activeOn(*a, "remote")});
                   btn.OnClick([a] { a->togglePlayerDrawerTab("remote"); });
                   btn.Children([] { icon16(tables().iconPhone, 16); });
                 });
  // |local| is a plain bool, so this choice is fixed until the bar's content is rebuilt.
  if (!local) {
    Element btn = playerIconBtn(zh ? "剧情简介" : "Overview & Ratings", kPrimary);
    vesk::ui::Tooltip(btn, zh ? "剧情简介 (I)" : "Overview (I)");
    btn.Style({activeOn(app, "info")});
    btn.OnClick([a] { a->togglePlayerDrawerTab("info"); });
    btn.Children([] { icon16(tables().iconInfo, 16); });
  }
}

}  // namespace

// |b| must not be null. titleBar and hudVisible are copied here, so they have to be set before
// this call; syncVideoRegions is looked up at each draw and may be set later.
Element topBar(App& app, const std::shared_ptr<overlayBuild>& b, vesk::ui::Animated hud_fade) {
  Signal<bool> pip = app.isPiP;
  std::function<vesk::ui::TitleBar()> insets = b->titleBar;
  std::weak_ptr<overlayBuild> weak = b;
  Element bar = vesk::ui::Row();
  b->topBarRef = bar;
  bar.DragWindow();
  std::function<bool()> visible = b->hudVisible;
  // An empty hudVisible counts as hidden, so the bar then ignores input.
  bar.IgnoreInput([visible] { return !(visible && visible()); });
  Signal<bool> hovered = b->hudHovered;
  bar.OnHover([hovered](bool in) { hovered.Set(in); });
  if (bar.node()) {
    // The hook holds the overlay build weakly: once that is gone the gradient is still painted and
    // only the region sync is skipped.
    bar.eng()->x(bar.id).draw = [weak](vesk::ui::Painter& p, const vesk::scene::Rect& box) {
      p.FillGradient(tables().playerScrim, box.X, box.Y, box.W, box.H, 0);
      if (auto b = weak.lock(); b && b->syncVideoRegions) b->syncVideoRegions();
    };
  }
  bar.Style({s::Position(s::PositionMode::Absolute), s::Top(0), s::Left(0), s::Right(0),
             s::Align(s::Alignment::Center), vesk::ui::LiveOpacity(hud_fade), vesk::ui::LivePose([hud_fade] {
               s::Transform t;
               // The bar slides as it fades: a fade of 0 puts it 8 above its place, 0.25 puts it 6
               // above, and 1 leaves it at rest.
               t.Y = -8 * (1 - hud_fade.Get());
               return t;
             }),
             s::Dynamic([pip, insets] {
               // Without an insets callback a default TitleBar stands in. Reading pip here lets
               // the size follow a layout change without rebuilding the row itself.
               const vesk::ui::TitleBar tb = insets ? insets() : vesk::ui::TitleBar{};
               const topBarMetrics m = topBarMetricsFor(pip.Get(), tb.Height, tb.Left, tb.Right);
               return s::Of(s::Height(m.height), s::Padding(0, m.padRight, 0, m.padLeft), s::Gap(m.gap));
             })});
  App* a = &app;
  bar.Children([&] {
    vesk::ui::DynamicOn([pip] { return pip.Get(); }, [a, weak](bool pip_now) {
      // If the build is gone by the time the signal changes, the bar is left without children.
      auto b = weak.lock();
      if (!b) return;
      const bool zh = a->isZHPeek();
      // Without a session an empty item is used, so the buttons still work while the title has
      // nothing to show.
      const emby::BaseItem item = b->session ? b->session->Item : emby::BaseItem{};
      if (pip_now) {
        vesk::ui::Text(playerWindowTitle(item))
            .Style({s::FontSize(12), s::FontWeight(500), s::TextColor(kPrimary), s::SingleLine(true), s::Grow(1),
                    s::Shrink(1), s::MinWidth(0)});
        Element exit = playerIconBtn(zh ? "退出画中画" : "Exit Picture in Picture", kPrimary);
        vesk::ui::Tooltip(exit, zh ? "退出画中画 (P)" : "Exit Picture in Picture (P)");
        exit.OnClick([a] { a->exitPiP(); });
        exit.Children([] { icon16(tables().iconPiPExit, 15); });
        return;
      }
      Element back = playerIconBtn(zh ? "返回" : "Back", kPrimary);
      vesk::ui::Tooltip(back, zh ? "返回 (Esc)" : "Back (Esc)");
      back.OnClick([a] { a->stopPlayerSession(true, false); });
      back.Children([] { icon16(tables().iconChevronLeft, 16); });
      // This row takes all the spare width, which pushes the action buttons to the right edge.
      vesk::ui::Row()
          .Style({s::Grow(1), s::Shrink(1), s::MinWidth(0), s::Align(s::Alignment::Center), s::Gap(8)})
          .Children([&] { topBarTitle(*a, item); });
      const bool local = b->localPlayback;
      vesk::ui::Row()
          .Style({s::Align(s::Alignment::Center), s::Gap(8), s::NoShrink(true)})
          .Children([&] { topBarActions(*a, local); });
    });
  });
  return bar;
}

}  // namespace orvan::app
