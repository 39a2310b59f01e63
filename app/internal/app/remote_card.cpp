// The pairing card of the phone remote: switch, QR code of the pairing link,
// PIN, connected phones and the address chips; in the settings and the drawer.
#include <algorithm>

#include "app/internal/app/components.h"
#include "app/internal/app/remote_adapter.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "framework/modules.h"
#include "framework/style/options.h"
#include "framework/ui/button.h"
#include "framework/ui/control.h"
#include "framework/ui/painter.h"
#include "framework/ui/regions.h"
#include "framework/ui/text_node.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;

namespace {

// The role whose colour marks the error text and the Turn Off button.
constexpr uint8_t kRoleDanger = 12;

}  // namespace

// Encodes the text once and draws it as filled squares at paint time, so it stays sharp at
// whatever size the box gets. Text that cannot be encoded adds no element at all, not even the
// white square.
void qrCodeCanvas(const std::string& text, float side) {
  auto matrix = remote::QRMatrix(text);
  if (!matrix || matrix->empty()) return;
  // The draw callback runs long after this function has returned, and copies of it must share the
  // matrix. Hence a shared pointer to const, not a reference to the local.
  auto modules = std::make_shared<const std::vector<std::vector<bool>>>(std::move(*matrix));
  // The ground is white in every theme, because scanners look for dark modules on a light field.
  // NoShrink keeps the square from being squeezed when the text beside it is long.
  Element el = vesk::ui::Box().Style({s::Width(side), s::Height(side), s::Radius(14), s::NoShrink(true),
                                      s::Background(s::Hex("#ffffff")), s::BorderWidth(0.5f),
                                      s::BorderColor(s::Hex("#00000014")),
                                      s::Shadow(s::BoxShadow{0, 6, 18, -4, s::Hex("#0000003d"), false, {}})});
  if (!el.node()) return;
  el.eng()->x(el.id).draw = [modules](vesk::ui::Painter& p, const vesk::scene::Rect& box) {
    p.Fill(box.X, box.Y, box.W, box.H, 14, s::Hex("#ffffff"));
    // Leaves 12 on each side as the quiet margin a scanner needs around the code. A side of 168
    // leaves 144 for the modules.
    const float inner = std::min(box.W, box.H) - 24;
    // A side of 24 or less has no room for modules; just the white square is painted.
    if (inner <= 0) return;
    const auto n = static_cast<float>(modules->size());
    // The module size is a fraction and not rounded: 144 over a matrix of 33 rows is about 4.36.
    const float m = inner / n;
    // Centres the code. In a square box this gives the 12 of margin back; in a box that is not
    // square the longer side gets more.
    const float x0 = box.X + (box.W - n * m) / 2;
    const float y0 = box.Y + (box.H - n * m) / 2;
    const s::Color dark = s::Hex("#111113");
    for (size_t i = 0; i < modules->size(); ++i) {
      const auto& row = (*modules)[i];
      for (size_t j = 0; j < row.size(); ++j) {
        if (!row[j]) continue;
        // Each square is 0.35 larger than its cell, so that neighbours overlap. With fractional
        // edges, smoothing would otherwise leave light hairlines between dark modules.
        p.Fill(x0 + static_cast<float>(j) * m, y0 + static_cast<float>(i) * m, m + 0.35f, m + 0.35f, 0, dark);
      }
    }
  };
}

// The body is one Dynamic block: it reads its state with Get and is built again when that state
// changes, so switching the remote on or off needs no further call. The compact form uses fixed
// whites instead of the palette's text and card colours, and stacks the code above the text.
void App::remotePairingCard(bool compact) {
  vesk::ui::Dynamic([this, compact] {
    const colorTokens& pal = appColors();
    const s::Color primary = compact ? s::Hex("#ffffff") : pal.text;
    const s::Color secondary = compact ? s::Hex("#ffffffc2") : pal.textSecondary;
    const s::Color chip = compact ? s::Hex("#ffffff1a") : pal.card;
    const s::Color accent = pal.accent;
    const s::Color on_accent = s::Hex("#ffffff");
    const s::Color danger = vesk::ui::roleColor(kRoleDanger);

    // These are read before the form is chosen, so both forms follow all five. The error is shown
    // only in the off form.
    const bool on = remoteEnabled.Get();
    std::vector<remote::Address> addrs = remoteAddrs.Get();
    const std::string pin = remotePIN.Get();
    const int64_t clients = remoteClients.Get();
    const std::string err = remoteErr.Get();

    if (!on) {
      vesk::ui::Column()
          .Style({s::Width(s::Percent(100)), s::Padding(16), s::Align(s::Alignment::Center), s::Gap(8)})
          .Children([&] {
            vesk::ui::Icon(tables().iconPhone)
                .Style({s::FontSize(24), s::Width(24), s::Height(24), s::TextColor(secondary)});
            vesk::ui::Text(tr("Phone Remote is off", "手机网页遥控器未开启"))
                .Style({s::FontSize(13.5f), s::FontWeight(600), s::TextColor(primary)});
            vesk::ui::Text(tr("Turn it on to scan a QR code from your phone and control playback over Wi-Fi or "
                              "Tailscale.",
                              "开启后用手机扫码即可通过局域网或 Tailscale 实时控制播放、进度、音量、音轨与字幕。"))
                .Style({s::FontSize(12), s::TextColor(secondary), s::TextAlign(s::Alignment::Center),
                        s::LineHeight(1.4f)});
            // The reason the remote is not running stands between the explanation and the button.
            // An empty one adds no line.
            if (!err.empty()) vesk::ui::Text(err).Style({s::FontSize(12), s::TextColor(danger)});
            pillButton(tables().iconPhone, tr("Enable Phone Remote", "开启手机遥控"), accent, on_accent)
                .Style({s::Height(32), s::Padding(0, 16), s::Margin(4, 0, 0, 0)})
                .OnClick([this] { SetRemoteEnabled(true); });
          });
      return;
    }
    // The remote is on but has no address yet, so the metadata is brought up to date during this
    // build. It is done untracked, so that what the sync reads does not become a reason to build
    // the card again.
    if (addrs.empty()) {
      vesk::ui::untracked([&] {
        syncRemoteMetadata();
        // The copy taken above is older than the sync and has to be read again.
        addrs = remoteAddrs.Peek();
      });
      // Still none: the card stays empty. It was subscribed to the addresses by the Get above, so
      // it fills in when one arrives.
      if (addrs.empty()) return;
    }
    int64_t idx = remoteAddrIdx.Get();
    // The stored index can outlive a longer list. With index 1 and one address left, the first is
    // shown; the stored value itself is not changed.
    if (idx < 0 || idx >= static_cast<int64_t>(addrs.size())) idx = 0;
    const remote::Address shown = addrs[static_cast<size_t>(idx)];
    const float qr = compact ? 156 : 168;

    // The text half of the card, shared by both layouts below: under the code when compact, beside
    // it otherwise.
    const auto info = [&] {
      vesk::ui::Column()
          .Style({s::Grow(1), s::Shrink(1), s::MinWidth(0), s::Gap(10)})
          .Children([&] {
            vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(7)}).Children([&] {
              vesk::ui::Box().Style(
                  {s::Width(8), s::Height(8), s::Radius(999), s::Background(accent), s::NoShrink(true)});
              const std::string status = clients <= 0 ? tr("Ready to scan", "等待手机扫码连接")
                                                      : trf("%d device connected", "已连接 %d 台手机", clients);
              vesk::ui::Text(status).Style({s::FontSize(12.5f), s::FontWeight(600), s::TextColor(primary)});
            });
            // With a single address there is nothing to choose, and the chips are left out.
            if (addrs.size() >= 2) {
              vesk::ui::Row().Style({s::Wrap(true), s::Gap(6)}).Children([&] {
                for (size_t i = 0; i < addrs.size(); ++i) {
                  const auto pos = static_cast<int64_t>(i);
                  // A copy of the signal refers to the same value, so a click through it changes
                  // the index that the card reads.
                  auto sel = remoteAddrIdx;
                  // Repeats the range rule used for the shown address, so the lit chip and the QR
                  // code agree. With index 5 and two addresses, v becomes 0 and the first chip is
                  // lit.
                  const auto chosen = [sel, pos, n = addrs.size()] {
                    int64_t v = sel.Get();
                    if (v < 0 || v >= static_cast<int64_t>(n)) v = 0;
                    return v == pos;
                  };
                  Element b = vesk::ui::ButtonBase()
                                  .Label(addrs[i].Label + " " + addrs[i].Host)
                                  .Style({s::Height(24), s::Padding(0, 9), s::Radius(999),
                                          s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center),
                                          s::Dynamic([chosen, accent, chip] {
                                            return s::Of(s::Background(chosen() ? accent : chip));
                                          })})
                                  .OnClick([sel, pos] { sel.Set(pos); });
                  vesk::ui::FocusRing(b, false);
                  b.Children([&] {
                    vesk::ui::Text(addrs[i].Label)
                        .Style({s::FontSize(11), s::FontWeight(600), s::NoWrap(true),
                                s::Dynamic([chosen, on_accent, secondary] {
                                  return s::Of(s::TextColor(chosen() ? on_accent : secondary));
                                })});
                  });
                }
              });
            }
            vesk::ui::Column().Style({s::Gap(3)}).Children([&] {
              vesk::ui::Text(shown.BaseURL)
                  .Style({s::FontSize(12.5f), s::FontWeight(500), s::TextColor(primary), s::SingleLine(true)});
              vesk::ui::Text(trf("Manual PIN: %s", "手动配对码：%s", pin))
                  .Style({s::FontSize(12), s::TextColor(secondary), s::SingleLine(true)});
            });
            vesk::ui::Row().Style({s::Wrap(true), s::Gap(8)}).Children([&] {
              const s::Attr small = s::Of(s::Height(28), s::Padding(0, 12));
              // Copied by value into the click handler, which runs after this build and its locals
              // are gone.
              const std::string link = shown.PairURL, base = shown.BaseURL;
              pillButton(nullptr, tr("Copy Link", "复制链接"), chip, primary)
                  .Style({small})
                  .OnClick([this, link, base] {
                    // The clipboard gets the pairing link, code included; the toast shows the
                    // plain base address.
                    vesk::Clipboard.WriteText(link);
                    toast(tr("Link Copied", "已复制遥控链接"), base, "");
                  });
              pillButton(tables().iconRefresh, tr("New Code", "换配对码"), chip, primary)
                  .Style({small})
                  .OnClick([this] { RegenerateRemoteCode(); });
              // Only the compact form carries its own off button.
              if (compact) {
                pillButton(nullptr, tr("Turn Off", "关闭遥控"), danger.Alpha(0.18f), danger)
                    .Style({small})
                    .OnClick([this] { SetRemoteEnabled(false); });
              }
            });
          });
    };

    if (compact) {
      vesk::ui::Column()
          .Style({s::Width(s::Percent(100)), s::Align(s::Alignment::Center), s::Gap(14), s::Padding(6, 4)})
          .Children([&] {
            qrCodeCanvas(shown.PairURL, qr);
            // The full width gives the text column something to fill, since the outer column
            // centres its children and would not stretch them.
            vesk::ui::Box().Style({s::Width(s::Percent(100))}).Children(info);
          });
    } else {
      // Here the text column is a direct child of the row, so its Grow takes the width left over
      // by the code.
      vesk::ui::Row()
          .Style({s::Width(s::Percent(100)), s::Padding(16), s::Align(s::Alignment::Center), s::Gap(20)})
          .Children([&] {
            qrCodeCanvas(shown.PairURL, qr);
            info();
          });
    }
  });
}

}  // namespace orvan::app
