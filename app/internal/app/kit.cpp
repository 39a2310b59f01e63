/*
 * Builds the small shared pieces of the interface: buttons, the logo tile, server badges and
 * avatars. The button builders return an Element that the caller goes on to chain, as iconButton
 * does when it puts an icon inside a roundButton. Colours come from appColors() and the hover
 * looks, transitions and brand art from tables(). An avatar starts from a server profile:
 * serverProfileAvatar picks a folder tile or an image address, and staticAvatar shows the user's
 * initial until a picture arrives through a signal.
 */
#include "app/internal/app/kit.h"

#include <memory>

#include "app/internal/app/app.h"
#include "app/internal/app/themes.h"
#include "app/internal/emby/client.h"
#include "framework/style/options.h"
#include "framework/ui/control.h"
#include "framework/ui/image_element.h"
#include "framework/ui/input.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/text_node.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;

namespace {

// A kind's colour at 0.18 of full opacity: alpha 46.
s::Color tinted(std::string_view hex) { return s::Hex(hex).Alpha(0.18f); }

}  // namespace

Element roundButton(const std::string& label, float size, s::Color colour) {
  // The 16 leaves 8 on each side of the content: a size of 20 gives a button 36 across with a
  // radius of 18, which makes it a circle.
  const float d = 16 + size;
  return vesk::ui::ButtonBase()
      .Label(label)
      .Style({s::Width(d), s::Height(d), s::Radius(d / 2), s::NoShrink(true), s::Align(s::Alignment::Center),
              s::Justify(s::Alignment::Center), s::TextColor(colour), s::Hover(s::Background(appColors().hoverBg)),
              s::Pressed(s::Scale(0.88f)), vesk::ui::Animate(tables().buttonTransition)});
}

Element iconButton(const svgPtr& icon, const std::string& label, float size, s::Color colour) {
  // The icon sets no colour here, so the colour handed to roundButton is the one to change. Its
  // font size, width and height are kept equal so that the glyph fills its box.
  return roundButton(label, size, colour).Children([&] {
    vesk::ui::Icon(icon).Style({s::FontSize(size), s::Width(size), s::Height(size)});
  });
}

Element pillButton(const svgPtr& icon, const std::string& label, s::Color background, s::Color text) {
  const appTables& t = tables();
  // Only a background equal to the current accent gets the accent hover. Any other colour, even
  // one close to the accent, falls back to the neutral pillHover.
  const s::Color hover = background == appColors().accent ? t.accentPillHover : t.pillHover;
  return vesk::ui::ButtonBase()
      .Label(label)
      .Style({s::Height(36), s::Radius(999), s::Padding(0, 18), s::Gap(8), s::NoShrink(true),
              s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center), s::Background(background),
              s::TextColor(text), s::FontSize(13), s::FontWeight(600), s::Hover(s::Background(hover)),
              s::Pressed(s::Scale(0.96f)), vesk::ui::Animate(t.pillTransition)})
      .Children([&] {
        // With a null icon the text is the only child, so the gap of 8 has nothing to separate and
        // the label stays centred.
        if (icon) vesk::ui::Icon(icon).Style({s::FontSize(15), s::Width(15), s::Height(15)});
        vesk::ui::Text(label).Style({s::SingleLine(true)});
      });
}

Element brandLogo(bool shadow, float size) {
  // The corner radius grows with the tile, so its shape is the same at each size: a tile of 100
  // gets 27. The same value goes to the painter below, which keeps the gradient inside the rounded
  // outline.
  const float r = 0.27f * size;
  Element tile = vesk::ui::Box().Style(
      {s::Width(size), s::Height(size), s::Radius(r), s::NoShrink(true), s::Align(s::Alignment::Center),
       s::Justify(s::Alignment::Center),
       shadow ? s::Shadow(s::BoxShadow{0, 2, 8, 0, rgba(240, 48, 79, 64), false, {}}) : s::Attr{}});
  // The paint hook is attached only when the element has a node. It takes r by value because
  // painting happens after this function has returned, and it reads brandTile at each paint
  // instead of keeping a copy.
  if (tile.node()) {
    tile.eng()->x(tile.id).draw = [r](vesk::ui::Painter& p, const vesk::scene::Rect& box) {
      p.FillGradient(tables().brandTile, box.X, box.Y, box.W, box.H, r);
    };
  }
  tile.Children([&] {
    // A tile of 50 holds a mark of 31, which leaves 9.5 free on each side.
    const float mark = 0.62f * size;
    vesk::ui::Image(tables().brandMark).Style({s::Width(mark), s::Height(mark)});
  });
  return tile;
}

// Skips leading spaces and tabs, then takes one whole UTF-8 character, so a Chinese name gives its
// first character and not a broken byte. Only ASCII a to z are upper-cased: " bob" gives "B",
// while "é" stays as it is.
std::string avatarInitial(std::string_view name) {
  size_t b = 0;
  while (b < name.size() && (name[b] == ' ' || name[b] == '\t')) ++b;
  // A name of nothing but blanks gives an empty initial. Returning here also keeps name[b] below
  // within range.
  if (b == name.size()) return {};
  const auto lead = static_cast<unsigned char>(name[b]);
  // The lead byte tells the length of the sequence: 0xE5 gives 3, 0xC3 gives 2. A continuation
  // byte such as 0x85 falls through to 1 and is rejected further down.
  size_t n = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
  // A sequence cut off by the end of the name drops to one byte. With 0xE5 0xBC alone, n goes from
  // 3 to 1, and the check for a lead of 0x80 or more then returns empty.
  if (b + n > name.size()) n = 1;
  std::string out(name.substr(b, n));
  if (n == 1 && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  // A stray continuation byte or a cut sequence is no letter.
  if (n == 1 && lead >= 0x80) return {};
  return out;
}

// The comparison is exact and in lower case. Plex and Jellyfin pair the tint of one colour with a
// lighter text colour, so the two values of a row can't be derived from each other.
serverBadgeLook serverBadgeLookOf(std::string_view kind) {
  if (kind == "smb") return {"SMB", tinted("#2DD4BF"), s::Hex("#2DD4BF")};
  if (kind == "plex") return {"Plex", tinted("#E5A00D"), s::Hex("#FBBF24")};
  if (kind == "local") return {"Local", tinted("#34D399"), s::Hex("#34D399")};
  if (kind == "webdav") return {"WebDAV", tinted("#38BDF8"), s::Hex("#38BDF8")};
  if (kind == "jellyfin") return {"Jellyfin", tinted("#AA5CC3"), s::Hex("#C084FC")};
  // The fallback for "emby" and for any kind not listed above. Its colours come from the theme,
  // unlike the fixed ones of the other rows.
  return {"Emby", appColors().card, appColors().textSecondary};
}

Element serverTypeBadge(std::string_view kind) {
  const serverBadgeLook look = serverBadgeLookOf(kind);
  return vesk::ui::Box()
      .Style({s::Padding(1, 6), s::Radius(4), s::NoShrink(true), s::Background(look.background)})
      .Children([&] {
        vesk::ui::Text(look.label).Style(
            {s::FontSize(10), s::FontWeight(600), s::NoWrap(true), s::TextColor(look.text)});
      });
}

// Returns at once with the initial showing. If a load succeeds later, its callback posts a write
// to the picture signal, and the Show below swaps the initial for the image.
Element App::staticAvatar(const std::string& url, const std::string& user, float size) {
  auto picture = vesk::ui::NewSignal<std::shared_ptr<vesk::ui::Bitmap>>(nullptr);
  if (!url.empty() && images) {
    auto made = vesk::WithCancel(vesk::Context::Background());
    vesk::Context ctx = made.first;
    // The load ends with the avatar; a late answer writes a signal no one reads.
    vesk::reactive::OnCleanup([cancel = made.second] { cancel(); });
    // The pending load holds the App weakly, so it doesn't prolong the App's life. An answer that
    // comes after the App has gone is dropped.
    std::weak_ptr<App> weak = weak_from_this();
    // Asks for twice the laid-out size: an avatar of 40 requests 80.
    images->LoadAsync(ctx, url, static_cast<int64_t>(size * 2),
                      [weak, picture](vesk::Result<imgcache::BitmapPtr> got) {
                        // A failed load keeps the initial.
                        if (!got || !*got) return;
                        auto self = weak.lock();
                        if (!self) return;
                        // The signal is set in a posted task and not in the load callback itself,
                        // because the elements that read it belong to the UI thread. The task
                        // carries its own copy of the bitmap pointer.
                        self->post([picture, bmp = *got] { picture.Set(bmp); });
                      });
  }
  const std::string initial = avatarInitial(user);
  return vesk::ui::Box()
      .Style({s::Width(size), s::Height(size), s::Radius(size / 2), s::NoShrink(true),
              s::Overflow(s::OverflowMode::Clip), s::Background(appColors().fillBg), s::Align(s::Alignment::Center),
              s::Justify(s::Alignment::Center)})
      .Children([&] {
        vesk::ui::Show(
            [picture] { return picture.Get() != nullptr; },
            [picture, size] {
              vesk::ui::Image([picture] { return vesk::ui::ImageSource(picture.Get()); })
                  .Fit(vesk::ui::FitCover)
                  .Style({s::Width(size), s::Height(size)});
            },
            [initial, size] {
              vesk::ui::Text(initial).Style({s::FontSize(0.42f * size), s::FontWeight(600),
                                             s::TextColor(appColors().textSecondary), s::SingleLine(true)});
            });
      });
}

// Decides by the effective kind, not by a raw profile field. A local server has no user picture
// and gets a square tile with a folder icon instead of a round avatar.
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
  // Stays empty for kinds other than Emby and Jellyfin. staticAvatar then starts no load and keeps
  // the initial of the user name.
  std::string url;
  if (kind == config::kServerEmby || kind == config::kServerJellyfin) {
    url = emby::BuildUserImageURL(profile.URL, profile.UserID, profile.UserImageTag, profile.AccessToken, 96);
  }
  return staticAvatar(url, profile.Username, size);
}

}  // namespace orvan::app
