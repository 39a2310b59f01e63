// The player's status cards: the loading page with its slow-buffer bar, the
// up-next card and the error card, and the texts they share with the status
// region.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/player_view_rules.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "app/internal/emby/types.h"
#include "framework/base/redact.h"
#include "framework/base/str_util.h"
#include "framework/plugins/loading/loading.h"
#include "framework/style/options.h"
#include "framework/ui/bindings.h"
#include "framework/ui/control.h"
#include "framework/ui/input.h"
#include "framework/ui/regions.h"
#include "framework/ui/text_node.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;
template <typename T>
using Signal = vesk::reactive::Signal<T>;

// Picks the unit by size, in steps of 1024. Zero and negative speeds give an empty string, which
// callers can use as "nothing to show". Only MB/s keeps a decimal: 1536 is 1.5 KB and prints as "2
// KB/s", and 1048575, one byte below the MB limit, still prints as "1024 KB/s".
std::string formatTransferSpeed(int64_t bytes_per_second) {
  if (bytes_per_second <= 0) return "";
  if (bytes_per_second >= 1048576) return fmt::sprintf("%.1f MB/s", static_cast<double>(bytes_per_second) / 1048576);
  if (bytes_per_second < 1024) return fmt::sprintf("%d B/s", bytes_per_second);
  return fmt::sprintf("%.0f KB/s", static_cast<double>(bytes_per_second) / 1024);
}

// Keeps the first word of a codec description, so "  hevc Main 10  " becomes "hevc". Trimming
// comes first, otherwise a leading blank would be found at index 0 and nothing would be cut. Only
// a space splits: a tab inside the text stays, as in "dts\tHD". Blank input gives an empty string.
std::string shortCodec(std::string_view codec) {
  std::string_view t = vesk::TrimSpace(codec);
  const size_t blank = t.find(' ');
  if (blank != std::string_view::npos && blank > 0) t = t.substr(0, blank);
  return std::string(t);
}

// Puts the episode code before the name, as in "S02E05 · Pilot". When EpisodeCode returns nothing,
// as for a movie, the name stands alone without the separator.
std::string itemTitleLine(const emby::BaseItem& item) {
  const std::string code = emby::EpisodeCode(item);
  if (code.empty()) return item.Name;
  return code + " · " + item.Name;
}

// Tries the item's own poster, then the series poster, then a backdrop, and returns the first that
// is usable. An empty result means there is no picture; upNextCard tells this by the empty ID.
imageChoice upNextImageFor(const emby::BaseItem& item) {
  auto own = item.ImageTags.find("Primary");
  // The entry may exist with an empty tag, which counts as having no poster, so both the lookup
  // and the tag are checked.
  if (own != item.ImageTags.end() && !own->second.empty()) return {item.ID, "Primary", own->second};
  // The series poster needs both the id and the tag. A series id alone falls through to the
  // backdrop.
  if (!item.SeriesID.empty() && !item.SeriesPrimaryImageTag.empty()) {
    return {item.SeriesID, "Primary", item.SeriesPrimaryImageTag};
  }
  const emby::ImageRef ref = emby::BackdropImageInfo(item);
  if (ref.ItemID.empty()) return {};
  // The id comes from the reference and not from the item, because the backdrop may belong to
  // another item than the one asked about.
  return {ref.ItemID, "Backdrop", ref.Tag};
}

// Both ends are left out: 0 and 100 show no percentage, 1 and 99 do.
bool showsCachePercent(int pct) { return pct >= 1 && pct <= 99; }

namespace {

const s::Color kAccent = s::Hex("#F4664F");
const s::Color kPrimary = rgba(255, 255, 255, 255);
const s::Color kSecondary = rgba(255, 255, 255, 194);
const s::Color kCardSurface = s::Hex("#17171a");
const s::Color kCardBorder = rgba(255, 255, 255, 26);
const s::Color kQuietFill = rgba(255, 255, 255, 31);
const s::Color kCancelFill = rgba(255, 255, 255, 20);

// Prefers the client the session was opened with over the app's current one, so a session's
// pictures come from its own server. The result can be null when neither is set, so callers check
// it before use.
std::shared_ptr<emby::Backend> backendOf(App& a, const std::shared_ptr<playerSession>& session) {
  if (session && session->Client) return session->Client;
  return a.client;
}

// A pill of the cards: the kit's pill with only its height and horizontal
// padding changed.
Element cardPill(const svgPtr& icon, const std::string& label, s::Color fill, s::Color text, float height,
                 float padding) {
  return pillButton(icon, label, fill, text).Style({s::Height(height), s::Padding(0, padding)});
}

// A manual switch of the playing stream to a server transcode.
void askTranscode(App& a) { a.fallbackToHLS(false); }

}  // namespace

// The hint text is shown whatever the session is, even null. The transcode button joins it only
// for "DirectPlay", since the other methods have nothing to switch from here.
void App::slowBufferBar(std::shared_ptr<playerSession> session) {
  vesk::ui::Row()
      .Style({s::Padding(10, 14), s::Radius(12), s::Background(rgba(20, 20, 22, 235)), s::BorderWidth(0.5),
              s::BorderColor(kCardBorder), s::Gap(8), s::Align(s::Alignment::Center)})
      .Children([&] {
        vesk::ui::Text(tr("Taking longer than usual?", "加载时间较长？"))
            .Style({s::FontSize(12), s::TextColor(kSecondary)});
        if (session && session->PlayMethod == "DirectPlay") {
          // The click handler holds the app weakly: it neither keeps the app alive nor touches it
          // once it is gone.
          std::weak_ptr<App> weak = weak_from_this();
          cardPill(nullptr, tr("Try Transcode", "尝试转码播放"), kAccent, kPrimary, 30, 12).OnClick([weak] {
            if (auto a = weak.lock()) askTranscode(*a);
          });
        }
      });
}

// Item, play method and backdrop address are read once, while the page is built. The three
// functions are handed on to the UI and read again as their values change, so status, speed and
// the slow-buffer bar update in place while the title stays as built. A null session gives a page
// without backdrop, title text or method line.
void App::playerLoadingBackdrop(std::shared_ptr<playerSession> session, std::function<std::string()> statusText,
                                std::function<int64_t()> speed, std::function<bool()> waiting) {
  std::string backdrop;
  if (session) {
    const emby::ImageRef ref = emby::BackdropImageInfo(session->Item);
    const std::shared_ptr<emby::Backend> backend = backendOf(*this, session);
    // The address stays empty when the item has no backdrop or no backend is known, and the page
    // then shows its plain dark background.
    if (!ref.ItemID.empty() && backend) backdrop = backend->ImageURL(ref.ItemID, "Backdrop", ref.Tag, 1440, 810);
  }
  const emby::BaseItem item = session ? session->Item : emby::BaseItem{};
  const std::string method = session ? session->PlayMethod : "";
  vesk::ui::Box().Style({tables().coverParent, s::Background(s::Hex("#111113"))}).Children([&] {
    if (!backdrop.empty()) {
      asyncCover(backdrop, 1440, nullptr, 0);
      // A dark layer of about 62 % opacity (158 of 255) over the picture, drawn after it so that
      // it lies between the picture and the text.
      vesk::ui::Box().Style({tables().coverParent, s::Background(rgba(12, 12, 14, 158))});
    }
    vesk::ui::Column()
        .Style({tables().coverParent, s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center), s::Padding(32),
                s::Gap(16)})
        .Children([&] {
          Signal<std::string> logo = playerLogoURL;
          // Rebuilds only the logo area when the logo address changes. The item is captured by
          // value, because this builder runs again long after the function has returned.
          vesk::ui::Dynamic([this, logo, item] {
            const std::string url = logo.Get();
            // Only the logo address above may trigger a rebuild. Without this, any signal read
            // while the logo or title is drawn would become a trigger too.
            vesk::ui::untracked([&] {
              renderClearLogo(
                  url, true,
                  [this, item] {
                    vesk::ui::Column().Style({s::Align(s::Alignment::Center), s::Gap(4)}).Children([&] {
                      // A movie, or an episode without a series name, gets the title line alone.
                      if (item.Type == "Episode" && !item.SeriesName.empty()) {
                        vesk::ui::Text(item.SeriesName)
                            .Style({s::FontSize(13), s::FontWeight(600), s::TextColor(kSecondary)});
                      }
                      vesk::ui::Text(itemTitleLine(item))
                          .Style({s::FontSize(26), s::FontWeight(700), s::LetterSpacing(-0.5f),
                                  s::TextColor(kPrimary), s::TextAlign(s::Alignment::Center), s::MaxWidth(560),
                                  s::MaxLines(2)});
                    });
                  },
                  56, 320);
            });
          });
          vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(10)}).Children([&] {
            vesk::loading::Ring(vesk::loading::Options{.Size = 17, .Color = kAccent, .FrameRate = 30})
                .Label(tr("Loading", "正在加载"));
            // The function itself is passed, not its result, so the text follows the status
            // without the row being rebuilt.
            vesk::ui::Text(statusText).Style(
                {s::FontSize(13.5f), s::FontWeight(500), s::TextColor(kPrimary), s::NoWrap(true)});
            // The separator dot and the speed come and go together. At speed 0 neither is there,
            // so no dot is left behind the status; at 1536 the row ends in "· 2 KB/s".
            vesk::ui::Show([speed] { return speed() > 0; },
                           [speed] {
                             vesk::ui::Text("·").Style({s::FontSize(13), s::TextColor(rgba(255, 255, 255, 97))});
                             vesk::ui::Text([speed] { return formatTransferSpeed(speed()); })
                                 .Style({s::FontSize(13), s::FontWeight(600), s::TextColor(kAccent),
                                         s::NoWrap(true)});
                           });
          });
          if (!method.empty()) {
            vesk::ui::Text(fmtPlayMethod(method))
                .Style({s::FontSize(11.5f), s::TextColor(rgba(255, 255, 255, 133))});
          }
          // The session is captured by value since the bar is built later, when waiting turns
          // true.
          vesk::ui::Show(waiting, [this, session] { slowBufferBar(session); });
        });
  });
}

// Builds the card for the next item. The three buttons run the caller's callbacks directly, so the
// card itself neither starts, repeats nor cancels anything. The session serves only to choose the
// backend for the picture and may be null.
void App::upNextCard(std::shared_ptr<playerSession> session, std::function<int64_t()> countdown,
                     std::function<void()> onPlayNow, std::function<void()> onReplay, std::function<void()> onCancel,
                     emby::BaseItem next) {
  const imageChoice pick = upNextImageFor(next);
  std::string image;
  // Without a picture or a backend the address stays empty. asyncCover is called all the same,
  // with the TV icon passed along, so the picture box keeps its place.
  if (!pick.ID.empty()) {
    if (const std::shared_ptr<emby::Backend> backend = backendOf(*this, session)) {
      image = backend->ImageURL(pick.ID, pick.Type, pick.Tag, 480, 270);
    }
  }
  std::weak_ptr<App> weak = weak_from_this();
  vesk::ui::Box()
      .Style({tables().coverParent, s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center), s::Padding(32)})
      .Children([&] {
        vesk::ui::Row()
            .Style({s::Width(620), s::Padding(22), s::Radius(16), s::Gap(20), s::Align(s::Alignment::Center),
                    s::Background(kCardSurface), s::BorderWidth(0.5), s::BorderColor(kCardBorder),
                    s::Shadow(s::BoxShadow{.X = 0, .Y = 18, .Blur = 48, .Spread = 0, .Color = rgba(0, 0, 0, 166)})})
            .Children([&] {
              vesk::ui::Box()
                  .Style({s::Width(220), s::Height(124), s::Radius(10), s::NoShrink(true)})
                  .Children([&] { asyncCover(image, 440, tables().iconTV, 10); });
              vesk::ui::Column().Style({s::Grow(1), s::MinWidth(0), s::Gap(6)}).Children([&] {
                // Only this text reads the countdown, so a tick changes this line and leaves the
                // rest of the card alone.
                vesk::ui::Text([weak, countdown] {
                  auto a = weak.lock();
                  // A missing countdown function counts as 0 seconds.
                  const int64_t n = countdown ? countdown() : 0;
                  return a ? a->trf("UP NEXT IN %ds", "即将播放（%d 秒后）", n) : std::string();
                }).Style({s::FontSize(11), s::FontWeight(700), s::TextColor(kAccent), s::LetterSpacing(0.8f)});
                vesk::ui::Text(itemTitleLine(next))
                    .Style({s::FontSize(18), s::FontWeight(700), s::TextColor(kPrimary), s::MaxLines(2)});
                // Skipped altogether when empty, so that no blank text takes up a place in the
                // column.
                if (!next.Overview.empty()) {
                  vesk::ui::Text(next.Overview)
                      .Style({s::FontSize(12.5f), s::TextColor(kSecondary), s::MaxLines(2), s::LineHeight(1.45f)});
                }
                vesk::ui::Row()
                    .Style({s::Gap(8), s::Margin(8, 0, 0, 0), s::Wrap(true)})
                    .Children([&] {
                      cardPill(tables().iconPlay, tr("Play Now", "立即播放"), kAccent, kPrimary, 34, 16)
                          .OnClick(onPlayNow);
                      cardPill(tables().iconRestart, tr("Replay", "重播"), kQuietFill, kPrimary, 34, 14)
                          .OnClick(onReplay);
                      cardPill(nullptr, tr("Cancel", "取消"), kCancelFill, kSecondary, 34, 12).OnClick(onCancel);
                    });
              });
            });
      });
}

// Builds the title, the message and a row of one to three buttons. Close is there even for a null
// session, so the user can always leave the card; the transcode and copy buttons depend on the
// session's play method and stream address.
void App::playerErrorCard(const std::string& message, std::shared_ptr<playerSession> session) {
  std::weak_ptr<App> weak = weak_from_this();
  // Taken while the card is built, because the copy handler runs later, from a click, and needs a
  // context for the clipboard.
  const vesk::ui::Context ui = vesk::ui::Current();
  vesk::ui::Column()
      .Style({s::Width(460), s::Padding(24), s::Radius(16), s::Background(kCardSurface), s::BorderWidth(0.5),
              s::BorderColor(kCardBorder), s::Gap(12), s::Align(s::Alignment::Center)})
      .Children([&] {
        vesk::ui::Text(tr("Playback Error", "播放失败"))
            .Style({s::FontSize(17), s::FontWeight(700), s::TextColor(kPrimary)});
        // Engine and server messages can carry a stream address with its key.
        vesk::ui::Text(vesk::RedactSecrets(message)).Style(
            {s::FontSize(12.5f), s::TextColor(s::Hex("#FCA5A5")), s::TextAlign(s::Alignment::Center)});
        vesk::ui::Row()
            .Style({s::Gap(8), s::Padding(6, 0, 0, 0), s::Wrap(true), s::Justify(s::Alignment::Center)})
            .Children([&] {
              if (session && session->PlayMethod == "DirectPlay") {
                cardPill(nullptr, tr("Try Transcode", "尝试转码播放"), kAccent, kPrimary, 32, 14).OnClick([weak] {
                  if (auto a = weak.lock()) askTranscode(*a);
                });
              }
              if (session && !session->StreamURL.empty()) {
                // Copied at build time, so the button yields the address the card was shown for
                // even if the session changes afterwards.
                const std::string url = session->StreamURL;
                cardPill(nullptr, tr("Copy Stream URL", "复制串流地址"), kQuietFill, kPrimary, 32, 14)
                    .OnClick([weak, ui, url] {
                      // The clipboard needs only the captured context and text, so it is written
                      // before the app is looked up; the toast is the part that depends on the app
                      // still being there.
                      vesk::ui::WriteClipboard(ui, url);
                      if (auto a = weak.lock()) {
                        a->toast(a->tr("Stream URL Copied", "已复制串流地址"),
                                 a->tr("Stream URL copied to clipboard", "串流地址已复制到剪贴板"), "");
                      }
                    });
              }
              cardPill(nullptr, tr("Close", "关闭"), kQuietFill, kPrimary, 32, 14).OnClick([weak] {
                if (auto a = weak.lock()) a->stopPlayerSession(true, false);
              });
            });
      });
}

}  // namespace orvan::app
