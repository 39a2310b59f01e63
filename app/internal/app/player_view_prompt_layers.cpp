// The overlay's small layers: the paused indicator, the on-screen message
// bubble and the skip-intro / next-episode pill.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/internal/app/app.h"
#include "app/internal/app/player_view.h"
#include "app/internal/app/player_view_layers.h"
#include "app/internal/app/player_view_rules.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "app/internal/emby/types.h"
#include "framework/plugins/glass/blur.h"
#include "framework/style/options.h"
#include "framework/ui/button.h"
#include "framework/ui/control.h"
#include "framework/ui/image_element.h"
#include "framework/ui/input.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/motion_live_attrs.h"
#include "framework/ui/regions.h"
#include "framework/ui/text_node.h"
#include "framework/ui/tooltip.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;
template <typename T>
using Signal = vesk::reactive::Signal<T>;

bool osdLevelPercent(double level, float* percent) {
  if (!(level >= 0)) return false;
  *percent = static_cast<float>(std::clamp(level * 100, 0.0, 100.0));
  return true;
}

std::string nextEpisodeLabel(const ItemList& queue, int64_t index, bool zh) {
  const std::string plain = zh ? "下一集" : "Next Episode";
  if (index < -1 || index + 1 >= static_cast<int64_t>(queue.size())) return plain;
  const ItemPtr& next = queue[static_cast<size_t>(index + 1)];
  const std::string code = next ? emby::EpisodeCode(*next) : "";
  if (code.empty()) return plain;
  return std::string(zh ? "下一集" : "Next") + " · " + code;
}

namespace {

const s::Color kGlassFill = rgba(14, 14, 17, 133);
const s::Color kPrimary = rgba(255, 255, 255, 255);
const s::Color kAccent = s::Hex("#F4664F");

s::Color accentHover() { return s::LightDark(rgba(228, 94, 83, 255), rgba(245, 120, 100, 255)); }

// Paints the element as usual and tells the video host where it is.
void syncOnPaint(Element el, const std::shared_ptr<overlayBuild>& b) {
  if (!el.node()) return;
  std::weak_ptr<overlayBuild> weak = b;
  el.eng()->x(el.id).draw = [weak](vesk::ui::Painter&, const vesk::scene::Rect&) {
    if (auto b = weak.lock(); b && b->syncVideoRegions) b->syncVideoRegions();
  };
}

s::Attr shadows(uint8_t inset_alpha, float y, float blur, uint8_t drop_alpha) {
  return s::Shadow(s::BoxShadow{.X = 0, .Y = 1, .Blur = 0, .Spread = 0, .Color = rgba(255, 255, 255, inset_alpha),
                                .Inset = true},
                   s::BoxShadow{.X = 0, .Y = y, .Blur = blur, .Spread = -4, .Color = rgba(0, 0, 0, drop_alpha)});
}

}  // namespace

Element pausedIndicator(App& app, const std::shared_ptr<overlayBuild>& b, vesk::ui::Animated fade) {
  Signal<bool> pip = app.isPiP;
  const bool zh = app.isZHPeek();
  Element layer = vesk::ui::Box().Style(
      {tables().coverParent, s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center)});
  vesk::ui::PassThrough(layer, true);
  layer.Children([&] {
    Element btn = vesk::ui::ButtonBase().Label(zh ? "已暂停 — 点击继续播放" : "Paused — Click to Resume");
    b->pausedIndicatorRef = btn;
    vesk::ui::FocusRing(btn, false);
    std::function<bool()> visible = b->pausedIndicatorVisible;
    btn.IgnoreInput([visible] { return !(visible && visible()); });
    syncOnPaint(btn, b);
    std::function<void()> toggle = b->togglePause;
    btn.OnClick([toggle] {
      if (toggle) toggle();
    });
    btn.Style({s::Dynamic([pip] {
                 const float d = pip.Get() ? 52 : 76;
                 return s::Of(s::Width(d), s::Height(d));
               }),
               s::Padding(0), s::Radius(999), s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center),
               s::Background(kGlassFill), s::BorderWidth(0.5), s::BorderColor(rgba(255, 255, 255, 33)),
               s::TextColor(kPrimary), shadows(28, 10, 28, 122), s::Hover(s::Background(rgba(24, 24, 28, 158))),
               s::Pressed(s::Scale(0.92f)), vesk::ui::LiveOpacity(fade), vesk::ui::LivePose([fade] {
                 s::Transform t;
                 t.Scale = 0.84f + 0.16f * fade.Get();
                 return t;
               }),
               vesk::ui::Animate(tables().buttonTransition)});
    btn.Children([&] {
      if (!b->isLibmpv) {
        Element blur = vesk::ui::Box().Style({tables().coverParent, s::Radius(999)});
        vesk::ui::PassThrough(blur, true);
        blur.Material(std::make_shared<vesk::glass::Blur>(20.0f));
        Element tint = vesk::ui::Box().Style({tables().coverParent, s::Radius(999), s::Background(kGlassFill)});
        vesk::ui::PassThrough(tint, true);
      }
      vesk::ui::Icon(tables().iconPause).Style({s::FontSize(28), s::Width(28), s::Height(28)});
    });
  });
  return layer;
}

Element osdBubble(App&, const std::shared_ptr<overlayBuild>& b, vesk::ui::Animated fade) {
  Signal<svgPtr> icon = b->osdIcon;
  Signal<std::string> text = b->osdText;
  Signal<double> level = b->osdProgress;
  Element row = vesk::ui::Row().Style(
      {s::Position(s::PositionMode::Absolute), s::Top(62), s::Left(20), s::Padding(7, 13), s::Radius(999),
       s::Align(s::Alignment::Center), s::Gap(8), s::Background(kGlassFill), s::BorderWidth(0.5),
       s::BorderColor(rgba(255, 255, 255, 31)), shadows(26, 8, 22, 117), vesk::ui::LiveOpacity(fade),
       vesk::ui::LivePose([fade] {
         const float f = fade.Get();
         s::Transform t;
         t.Y = -4 * (1 - f);
         t.Scale = 0.94f + 0.06f * f;
         return t;
       })});
  vesk::ui::PassThrough(row, true);
  row.Children([&] {
    vesk::ui::Show([icon] { return icon.Get() != nullptr; },
                   [icon] {
                     vesk::ui::Icon(icon).Style(
                         {s::FontSize(14), s::Width(14), s::Height(14), s::TextColor(kAccent), s::NoShrink(true)});
                   });
    vesk::ui::Text(text).Style({s::FontSize(12.5f), s::FontWeight(600), s::TextColor(kPrimary), s::NoWrap(true)});
    vesk::ui::Show(
        [level] {
          float pct = 0;
          return osdLevelPercent(level.Get(), &pct);
        },
        [level] {
          vesk::ui::Box()
              .Style({s::Width(54), s::Height(4), s::Radius(999), s::Overflow(s::OverflowMode::Clip),
                      s::Background(rgba(255, 255, 255, 51)), s::NoShrink(true)})
              .Children([&] {
                vesk::ui::Box().Style({s::Height(s::Percent(100)), s::Radius(999), s::Background(kAccent),
                                       s::Dynamic([level] {
                                         float pct = 0;
                                         osdLevelPercent(level.Get(), &pct);
                                         return s::Width(s::Percent(pct));
                                       })});
              });
        });
  });
  return row;
}

Element skipNextPrompt(App& app, const std::shared_ptr<overlayBuild>& b, vesk::ui::Animated fade,
                       vesk::ui::Animated hud_fade, Signal<std::string> shown) {
  Element anchor = vesk::ui::Box().Style(
      {s::Position(s::PositionMode::Absolute), s::Right(28), s::Bottom(32), vesk::ui::LiveOpacity(fade),
       vesk::ui::LivePose([fade, hud_fade] {
         const float f = fade.Get();
         s::Transform t;
         t.Y = -96 * hud_fade.Get() + 10 * (1 - f);
         t.Scale = 0.94f + 0.06f * f;
         return t;
       })});
  App* a = &app;
  std::weak_ptr<overlayBuild> weak = b;
  anchor.Children([&] {
    vesk::ui::DynamicOn([shown] { return shown.Get(); }, [a, weak](const std::string& kind) {
      auto b = weak.lock();
      if (!b) return;
      if (kind != "skip_intro" && kind != "next_episode") return;
      const bool zh = a->isZHPeek();
      const bool skip = kind == "skip_intro";
      std::string label;
      if (!skip) label = nextEpisodeLabel(a->playerQueue.Peek(), a->playerQueueIdx.Peek(), zh);
      const std::string name = skip ? (zh ? "跳过片头" : "Skip Intro") : (zh ? "下一集" : "Next Episode");
      Element btn = vesk::ui::ButtonBase().Label(name);
      b->promptRef = btn;
      vesk::ui::Tooltip(btn, skip ? (zh ? "跳过片头 (Enter)" : "Skip Intro (Enter)")
                                  : (zh ? "下一集 (Enter)" : "Next Episode (Enter)"));
      auto kind_now = b->promptKind;
      btn.IgnoreInput([kind_now] { return kind_now.Get().empty(); });
      syncOnPaint(btn, b);
      vesk::ui::FocusRing(btn, false);
      if (skip) {
        btn.OnClick([weak] {
          if (auto b = weak.lock(); b && b->skipIntro) b->skipIntro();
        });
      } else {
        btn.OnClick([a] { a->playNextInQueue(); });
      }
      const s::Attr common = s::Of(s::Height(38), s::Padding(0, 16), s::Radius(999), s::Gap(7),
                                   s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center),
                                   s::BorderWidth(0.5), s::TextColor(kPrimary), s::Pressed(s::Scale(0.95f)));
      if (skip) {
        btn.Style({common, s::Background(kGlassFill), s::BorderColor(rgba(255, 255, 255, 41)),
                   shadows(31, 8, 24, 122), s::Hover(s::Background(kAccent), s::BorderColor(kAccent)),
                   vesk::ui::Animate(tables().pillTransition)});
      } else {
        btn.Style({common, s::Background(kAccent), s::BorderColor(rgba(255, 255, 255, 36)), shadows(46, 8, 24, 122),
                   s::Hover(s::Background(accentHover())), vesk::ui::Animate(tables().pillTransition)});
      }
      btn.Children([&] {
        vesk::ui::Icon(skip ? tables().iconSkipForward : tables().iconNext)
            .Style({s::FontSize(15), s::Width(15), s::Height(15), s::NoShrink(true)});
        vesk::ui::Text(skip ? name : label).Style({s::FontSize(13), s::FontWeight(600), s::NoWrap(true)});
      });
    });
  });
  return anchor;
}

}  // namespace orvan::app
