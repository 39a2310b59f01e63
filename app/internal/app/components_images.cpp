// Pictures from the media server in views: covers, clear logos and avatars.
// Each asks the image cache's memory first, so a picture already decoded shows
// in the first frame; a miss starts one load whose cancel joins the clean-ups
// of the region that built the element, and whose answer is posted to the
// window that built it.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/skeleton.h"
#include "app/internal/app/themes.h"
#include "app/internal/emby/client.h"
#include "framework/style/options.h"
#include "framework/ui/control.h"
#include "framework/ui/image_element.h"
#include "framework/ui/motion_content.h"
#include "framework/ui/regions.h"
#include "framework/ui/text_node.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;
using imgcache::BitmapPtr;

namespace {

// The UI-thread end of a load. The load's own closures hold it weakly, so the
// step (and the signals it writes) lives and dies with the region's clean-up,
// on the UI thread.
template <typename T>
std::pair<vesk::Context, std::weak_ptr<std::function<void(T)>>> bindToRegion(std::function<void(T)> step) {
  // A context for this one load, with no parent that could end it; the region's clean-up holds the
  // cancel.
  auto made = vesk::WithCancel(vesk::Context::Background());
  // After this function returns, the clean-up closure is the one lasting owner of the step. The
  // caller gets a weak pointer, so a load that is still running cannot keep the step alive.
  std::shared_ptr<std::function<void(T)>> held = std::make_shared<std::function<void(T)>>(std::move(step));
  std::weak_ptr<std::function<void(T)>> weak = held;
  // The clean-up owns the step, so it is destroyed with the region.
  vesk::reactive::OnCleanup([cancel = made.second, held] {
    (void)held;
    cancel();
  });
  return {made.first, weak};
}

// Posts |value| to the step when the region still lives.
template <typename T>
void land(const vesk::ui::Context& ui, const vesk::Context& ctx, std::weak_ptr<std::function<void(T)>> weak, T value) {
  // Spares the post when the region is already gone. This check alone is not enough, as the region
  // can still go while the post waits in the queue.
  if (ctx.Done()) return;
  vesk::ui::Post(ui, [ctx, weak = std::move(weak), value = std::move(value)] {
    // Asked again on the UI thread, where the clean-up runs too, so the answer cannot change
    // between this line and the call below.
    if (ctx.Done()) return;
    // The locked pointer keeps the step alive until the call ends, even if the step itself makes
    // its region go away.
    if (auto step = weak.lock()) (*step)(value);
  });
}

}  // namespace

// Call it while a region is being built, since the clean-up is tied to that region. The step gets
// a null picture when the load fails, and is not called at all once the region has gone.
void App::loadPicture(const std::string& url, int64_t size, std::function<void(BitmapPtr)> step) {
  // Copied now, while the building window is current, because the answer arrives later and needs
  // to know where to go. There must be a current context, as the pointer is followed unchecked.
  const vesk::ui::Context ui = *vesk::ui::currentContext();
  // Named, not a structured binding: clang 14 cannot capture those.
  auto bound = bindToRegion<BitmapPtr>(std::move(step));
  const vesk::Context ctx = bound.first;
  const std::weak_ptr<std::function<void(BitmapPtr)>> weak = bound.second;
  // Without an image cache the step still gets its null answer, by the same posted route as a real
  // one, so a caller waiting for the load to end is not left waiting.
  if (!images) {
    land<BitmapPtr>(ui, ctx, weak, nullptr);
    return;
  }
  images->LoadAsync(ctx, url, size, [ui, ctx, weak](vesk::Result<BitmapPtr> got) {
    // A failed load and a missing picture look the same to the step: both arrive as null.
    land<BitmapPtr>(ui, ctx, weak, got ? *got : nullptr);
  });
}

// The box shows one of three things: the picture, a shimmer while loading, or the placeholder once
// it is clear that no picture will come. The two signals decide which, and their conditions
// exclude each other.
void App::asyncCover(const std::string& url, int64_t size, const svgPtr& placeholder, float radius) {
  BitmapPtr peeked = !url.empty() && images ? images->Peek(url, size) : nullptr;
  auto picture = vesk::ui::NewSignal<BitmapPtr>(peeked);
  // An empty address starts with loading false, so the placeholder shows at once. An address with
  // no image cache starts true and is settled by the null answer from loadPicture.
  auto loading = vesk::ui::NewSignal<bool>(!url.empty() && !peeked);
  if (loading.Peek()) {
    loadPicture(url, size, [picture, loading](BitmapPtr got) {
      // The picture is set before loading ends. The other way round there would be a moment with
      // neither, and the placeholder's condition would hold for it.
      if (got) picture.Set(got);
      loading.Set(false);
    });
  }
  const appTables& t = tables();
  vesk::ui::Box()
      .Style({t.coverParent, s::Radius(radius), s::Background(appColors().hoverBg), s::Align(s::Alignment::Center),
              s::Justify(s::Alignment::Center)})
      .Children([&] {
        vesk::ui::Show([picture, loading] { return !picture.Get() && loading.Get(); },
                       [radius] { pageShimmer().bone(radius).Style({tables().coverParent}); });
        // With no placeholder given, a failed load leaves just the box and its background.
        if (placeholder) {
          vesk::ui::Show([picture, loading] { return !picture.Get() && !loading.Get(); },
                         [placeholder] {
                           vesk::ui::Icon(placeholder).Style({s::FontSize(30), s::Width(30), s::Height(30),
                                                              s::TextColor(appColors().textTertiary)});
                         });
        }
        vesk::ui::Show([picture] { return picture.Get() != nullptr; },
                       [picture, radius] {
                         vesk::ui::Image([picture] { return vesk::ui::ImageSource(picture.Get()); })
                             .Fit(vesk::ui::FitCover)
                             .ContentTransition(vesk::ui::ContentTransition{})
                             .Style({tables().coverParent, s::Radius(radius)});
                       });
      });
}

// Scales the width to the given height and caps it. At height 60 and a cap of 300, a logo of 800
// by 200 gets 240, and one of 1600 by 200 would need 480 and gets 300. Without a usable pixel size
// the cap itself is returned.
float clearLogoWidth(float max_width, float height, int64_t pixel_w, int64_t pixel_h) {
  float w = max_width;
  if (pixel_w > 0 && pixel_h > 0) {
    w = std::min(max_width, static_cast<float>(pixel_w) * height / static_cast<float>(pixel_h));
    // Keeps a very narrow logo visible. The floor comes after the cap, so it wins if the cap is
    // below 16.
    w = std::max(w, 16.0f);
  }
  return std::isfinite(w) ? w : max_width;
}

// The fallback stands in for the logo with an empty address, during the load, after a failed one
// and when the set has no bitmap. It can run more than once, because the region below is rebuilt.
void App::renderClearLogo(const std::string& url, bool force_dark, std::function<void()> fallback, float height,
                          float max_width) {
  if (url.empty()) {
    if (fallback) fallback();
    return;
  }
  // Asks for twice the layout width and at least 320 pixels: a width of 300 asks for 600, one of
  // 120 for 320. The peek and the load must use the same number to mean the same cached entry.
  const int64_t px = std::max<int64_t>(static_cast<int64_t>(2 * max_width), 320);
  using logoPtr = std::shared_ptr<const imgcache::LogoSet>;
  logoPtr peeked = images ? images->PeekLogo(url, px) : nullptr;
  auto logo = vesk::ui::NewSignal<logoPtr>(peeked);
  const vesk::ui::Context ui = *vesk::ui::currentContext();
  if (!peeked) {
    auto bound = bindToRegion<logoPtr>([logo](logoPtr got) { logo.Set(got); });
    const vesk::Context ctx = bound.first;
    const std::weak_ptr<std::function<void(logoPtr)>> weak = bound.second;
    if (images) {
      // LoadLogo returns its result directly instead of calling back, so it runs in a task and the
      // answer is landed from there.
      runTask([this, ui, ctx, weak, url, px] {
        auto got = images->LoadLogo(ctx, url, px);
        // A failure is not posted: the signal stays null and the fallback that is already showing
        // remains.
        if (got && *got) land<logoPtr>(ui, ctx, weak, *got);
      });
    }
  }
  vesk::ui::Dynamic([this, ui, logo, force_dark, fallback, height, max_width] {
    const logoPtr set = logo.Get();
    // Read only so that this region runs again when the mode changes. It stands before the early
    // returns so that the dependency exists while the fallback shows, and is skipped when dark is
    // forced because the theme then has no say.
    if (!force_dark) (void)themeMode.Get();
    if (!set) {
      if (fallback) fallback();
      return;
    }
    bool dark = force_dark;
    if (!dark) {
      auto th = vesk::ui::ThemeOf(ui);
      dark = th && th->Dark;
    }
    // The dark variant is the default. In a light theme the light one replaces it if there is one,
    // and only that one can ask for a plate.
    BitmapPtr bmp = set->Dark;
    bool plate = false;
    if (!dark && set->Light) {
      bmp = set->Light;
      plate = set->LightNeedsBacking;
    }
    if (!bmp) {
      if (fallback) fallback();
      return;
    }
    const float w = clearLogoWidth(max_width, height, bmp->w, bmp->h);
    // Captures by reference, which holds because it is used within this same run, either directly
    // or as the content of the plate.
    auto picture = [&] {
      vesk::ui::Image(bmp)
          .Fit(vesk::ui::FitContain)
          .ContentTransition(vesk::ui::ContentTransition{})
          .Style({s::Width(w), s::Height(height), s::NoShrink(true)});
    };
    if (!plate) {
      picture();
      return;
    }
    // The plate adds its padding around the logo: 240 by 60 becomes 272 by 76, so it takes more
    // room than the height passed in.
    vesk::ui::Box()
        .Style({s::Padding(8, 16), s::Radius(12), s::Background(rgba(18, 18, 21, 204)), s::BorderWidth(0.5f),
                s::BorderColor(rgba(20, 20, 26, 36)),
                s::Shadow(s::BoxShadow{0, 6, 18, -4, rgba(12, 12, 16, 61), false, {}}), s::Align(s::Alignment::Center),
                s::Justify(s::Alignment::Center), s::NoShrink(true)})
        .Children(picture);
  });
}

namespace {

// Shows the picture if there is one and the initial otherwise. The app is used only during the
// call; the closures that stay behind hold the signal, the name and the size.
void avatarContent(App& app, const std::string& url, std::function<std::string()> name, float size) {
  const int64_t px = std::max<int64_t>(static_cast<int64_t>(2 * size), 96);
  BitmapPtr peeked = !url.empty() && app.images ? app.images->Peek(url, px) : nullptr;
  auto picture = vesk::ui::NewSignal<BitmapPtr>(peeked);
  if (!url.empty() && !peeked) {
    app.loadPicture(url, px, [picture](BitmapPtr got) {
      // A failed load keeps the initial.
      if (got) picture.Set(got);
    });
  }
  vesk::ui::Show(
      [picture] { return picture.Get() != nullptr; },
      [picture] {
        vesk::ui::Image([picture] { return vesk::ui::ImageSource(picture.Get()); })
            .Fit(vesk::ui::FitCover)
            .ContentTransition(vesk::ui::ContentTransition{})
            .Style({tables().coverParent, s::Radius(999)});
      },
      [name, size] {
        // The name is asked for inside the text's own function, so the letter can follow signals
        // that it reads. The font is 0.42 of the circle but at least 11: a size of 40 gives 16.8,
        // and 24 gives 11 instead of 10.08.
        vesk::ui::Text([name] { return userInitial(name()); })
            .Style({s::FontSize(std::max(0.42f * size, 11.0f)), s::FontWeight(600), s::TextColor(appColors().text),
                    s::SingleLine(true)});
      });
}

Element avatarCircle(float size) {
  const colorTokens& c = appColors();
  return vesk::ui::Box().Style({s::Width(size), s::Height(size), s::Radius(999), s::NoShrink(true),
                                s::Background(c.fillBg), s::BorderWidth(0.5f), s::BorderColor(c.border),
                                s::Overflow(s::OverflowMode::Clip), s::Align(s::Alignment::Center),
                                s::Justify(s::Alignment::Center)});
}

}  // namespace

void App::userAvatar(vesk::reactive::Signal<std::string> url, std::function<std::string()> name, float size) {
  avatarCircle(size).Children([&] {
    // A new address rebuilds the content. The old region's clean-up cancels its load, so a late
    // picture for the former address cannot appear.
    vesk::ui::DynamicOn([url] { return url.Get(); },
                        [this, name, size](const std::string& u) { avatarContent(*this, u, name, size); });
  });
}

Element App::staticAvatar(const std::string& url, const std::string& user, float size) {
  // The closure below outlives this call, so it needs a string of its own and not the caller's
  // reference.
  const std::string initial_of = user;
  return avatarCircle(size).Children([&] { avatarContent(*this, url, [initial_of] { return initial_of; }, size); });
}

Element App::serverProfileAvatar(float size, const config::ServerProfile& profile) {
  const std::string kind = profile.EffectiveServerType();
  if (kind == config::kServerLocal) {
    return vesk::ui::Box()
        .Style({s::Width(size), s::Height(size), s::Radius(8), s::NoShrink(true), s::Background(appColors().card),
                s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center)})
        .Children([&] {
          vesk::ui::Icon(tables().iconFolder)
              .Style({s::FontSize(0.5f * size), s::Width(0.5f * size), s::Height(0.5f * size),
                      s::TextColor(appColors().accent)});
        });
  }
  // Stays empty for other kinds of server; avatarContent then starts no load and shows the initial
  // of the user name.
  std::string url;
  if (kind == config::kServerEmby || kind == config::kServerJellyfin) {
    url = emby::BuildUserImageURL(profile.URL, profile.UserID, profile.UserImageTag, profile.AccessToken, 96);
  }
  return staticAvatar(url, profile.Username, size);
}

}  // namespace orvan::app
