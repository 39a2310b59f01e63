// The update dialog: a view over the App's update signals in three modes
// (available, downloading, installed). It holds no state of its own; every
// button calls an App operation, and closing it never cancels a download.
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/server_manager.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "app/internal/emby/types.h"
#include "framework/plugins/loading/loading.h"
#include "framework/style/options.h"
#include "framework/ui/button.h"
#include "framework/ui/dialog.h"
#include "framework/ui/input.h"
#include "framework/ui/regions.h"
#include "framework/ui/text_node.h"
#include "framework/ui/theme.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace {

namespace s = vesk::style;
namespace ui = vesk::ui;
using s::Alignment;

// The role passed to ui::roleColor for the error line in availableMode.
constexpr uint8_t kRoleDanger = 12;

// The panel has a surface of its own, apart from the palettes. The pair is built once, and the
// returned reference stays valid for the rest of the program.
const s::Color& dialogSurface() {
  static const s::Color c = s::LightDark(s::Hex("#ffffff"), s::Hex("#1e1e22"));
  return c;
}

// A translucent edge, dark on the light panel and light on the dark one, so it tints whatever lies
// beneath.
const s::Color& hairline() {
  static const s::Color c = s::LightDark(rgba(20, 20, 26, 23), rgba(255, 255, 255, 20));
  return c;
}

// The shared pill button at the dialog's height and padding.
ui::Element pill(const std::string& label, const s::Color& fill, const s::Color& ink, float pad_x,
                 std::function<void()> on_click) {
  // The height is fixed here so that the buttons in a row line up, while callers choose the
  // horizontal room: 14 for the quiet button, 16 for the accent one.
  ui::Element b = pillButton(nullptr, label, fill, ink).Style({s::Height(32), s::Padding(0, pad_x)});
  b.OnClick(std::move(on_click));
  return b;
}

// Returns the row empty and aligned to the end; each mode adds its own buttons through Children.
ui::Element buttonRow() {
  return ui::Row().Style({s::Width(s::Percent(100)), s::Justify(Alignment::End), s::Align(Alignment::Center),
                          s::Gap(8)});
}

void installedMode(App* a) {
  const colorTokens& k = appColors();
  ui::Text(a->tr("The update has been verified and installed. Restart Orvan to start using the new version.",
                "新版本已完成签名校验与安装，重启应用即可生效。"))
      .Style({s::FontSize(13), s::TextColor(k.textSecondary), s::LineHeight(1.5f)});
  // k refers to the static tokens behind appColors, so capturing it by reference doesn't tie the
  // lambda to this call's stack.
  buttonRow().Children([a, &k] {
    pill(a->tr("Later", "稍后重启"), k.fillBg, k.text, 14, [a] { a->updateDialogOpen.Set(false); });
    pill(a->tr("Restart Now", "立即重启"), k.accent, k.onAccent, 16, [a] { a->RelaunchForUpdate(); });
  });
}

void downloadingMode(App* a) {
  const colorTokens& k = appColors();
  ui::Column().Style({s::Width(s::Percent(100)), s::Gap(8)}).Children([a, &k] {
    // Keyed on whether the size is known, not on the byte counts, so progress moves the bar
    // without rebuilding this part.
    ui::DynamicOn([a] { return a->updateTotal.Get() > 0; }, [a](bool known) {
      const colorTokens& k = appColors();
      if (known) {
        ui::Box()
            .Style({s::Width(s::Percent(100)), s::Height(6), s::Radius(999), s::Background(k.fillBg),
                    s::Overflow(s::OverflowMode::Clip)})
            .Children([a, &k] {
              // The width is a function, so it follows the ratio while the box stays in place. A
              // ratio of 0.25 fills 25 percent of the track.
              ui::Box().Style({s::Height(s::Percent(100)), s::Radius(999), s::Background(k.accent),
                               s::Width([a] { return s::Percent(static_cast<float>(a->updateDownloadRatio() * 100)); })});
            });
        // Ends the known case here; the ring and its text below are for a download whose size
        // isn't known yet.
        return;
      }
      ui::Row().Style({s::Align(Alignment::Center), s::Gap(8)}).Children([a, &k] {
        vesk::loading::Ring(vesk::loading::Options{.Size = 14, .Color = k.accent, .FrameRate = 30})
            .Label(a->tr("Downloading", "下载中"));
        ui::Text(a->tr("Preparing signed package…", "正在准备签名更新包…"))
            .Style({s::FontSize(12.5f), s::TextColor(k.textSecondary)});
      });
    });
    ui::Row()
        .Style({s::Width(s::Percent(100)), s::Align(Alignment::Center), s::Justify(Alignment::SpaceBetween),
                s::Gap(8)})
        .Children([a, &k] {
          ui::Text([a] {
            // Both values are read before any branch, so the text depends on both whichever form
            // it takes. With no total it shows the connecting text at 0 bytes and the amount
            // received after that; with a total it shows both amounts.
            const int64_t done = a->updateDownloaded.Get(), total = a->updateTotal.Get();
            if (total < 1) return done <= 0 ? a->tr("Connecting…", "正在连接…") : emby::FormatBytes(done);
            return fmt::format("{} / {}", emby::FormatBytes(done), emby::FormatBytes(total));
          }).Style({s::FontSize(12), s::TextColor(k.textSecondary)});
          ui::Text([a] {
            // Without a total there is no percentage, so the text is empty but its element stays
            // in the row. A ratio of 0.426 shows as 43%.
            if (a->updateTotal.Get() <= 0) return std::string();
            return fmt::format("{:.0f}%", a->updateDownloadRatio() * 100);
          }).Style({s::FontSize(12), s::FontWeight(600), s::TextColor(k.text)});
        });
  });
  buttonRow().Children([a, &k] {
    pill(a->tr("Cancel", "取消下载"), k.fillBg, k.text, 14, [a] { a->CancelUpdateDownload(); });
  });
}

void availableMode(App* a) {
  const colorTokens& k = appColors();
  // Read while the enclosing Dynamic region builds, so new notes or a new error rebuild it. Both
  // are plain copies for the rest of the function.
  const std::string notes = a->updateAvailableNotes.Get();
  const std::string err = a->updateErr.Get();
  if (!notes.empty()) {
    // Box and scroll view share the limit of 164: short notes take only the height they need,
    // longer ones scroll, and the box clips them to its rounded corners.
    ui::Box()
        .Style({s::Width(s::Percent(100)), s::MaxHeight(164), s::Radius(11), s::Background(k.card),
                s::Overflow(s::OverflowMode::Clip)})
        .Children([&] {
          // These nested lambdas capture the local notes by reference, which relies on Children
          // running them before this function returns. The click handlers below run later, so they
          // capture only the App pointer.
          ui::ScrollView().Style({s::Width(s::Percent(100)), s::MaxHeight(164)}).Children([&] {
            ui::Box().Style({s::Width(s::Percent(100)), s::Padding(12, 14)}).Children([&] {
              // Server text: shown as it is, never read as markup.
              ui::Text(notes).Style({s::FontSize(12.5f), s::TextColor(k.text), s::LineHeight(1.55f)});
            });
          });
        });
  } else {
    ui::Text(a->tr("A signed update is ready to download and install.", "官方签名更新包已就绪，点击即可下载并安装。"))
        .Style({s::FontSize(13), s::TextColor(k.textSecondary), s::LineHeight(1.5f)});
  }
  // An error adds a line and leaves the buttons in place, so the download can be started again
  // from here.
  if (!err.empty()) {
    ui::Text(err).Style({s::FontSize(12), s::TextColor(ui::roleColor(kRoleDanger)), s::LineHeight(1.4f)});
  }
  buttonRow().Children([a, &k] {
    pill(a->tr("Later", "稍后"), k.fillBg, k.text, 14, [a] { a->updateDialogOpen.Set(false); });
    pill(a->tr("Download & Install", "下载更新"), k.accent, k.onAccent, 16, [a] { a->StartUpdateDownload(); });
  });
}

// The region under the header, rebuilt whenever the mode or what it shows changes.
void updateDialogMode(App* a) {
  // Installed takes precedence, so a downloading flag that is still set can't hide the restart
  // button. The byte counts are not read here, which keeps progress from rebuilding the region and
  // its buttons.
  const bool installed = a->updateInstalled.Get();
  const bool downloading = !installed && a->updateDownloading.Get();
  ui::Column().Style({s::Width(s::Percent(100)), s::Gap(installed ? 16 : 14)}).Children([&] {
    if (installed) {
      installedMode(a);
    } else if (downloading) {
      downloadingMode(a);
    } else {
      availableMode(a);
    }
  });
}

}  // namespace

// Visibility hangs on updateDialogOpen alone: the buttons that close the dialog set it to false,
// and the mode shown depends on other signals.
void App::updateDialog() {
  ui::Dialog(updateDialogOpen, [this](ui::Element panel) {
    panel.Label(trLive("Software Update", "软件更新"));
    panel.Style({s::Width(404), s::Padding(24), s::Gap(16), s::Radius(16), s::Background(dialogSurface()),
                 s::BorderWidth(0.5f), s::BorderColor(hairline()),
                 s::Shadow(s::BoxShadow{.X = 0, .Y = 20, .Blur = 48, .Spread = -8, .Color = s::RGBA(0, 0, 0, 0.38f)})});
    panel.Children([this] {
      suppressDialogAutoFocus();
      // tr yields plain text when a piece is built, so the content is keyed on the language and
      // built anew when it changes. The panel's label lies outside this region and uses trLive
      // instead.
      ui::DynamicOn([this] { return isZH(); }, [this](bool) {
        ui::Column().Style({s::Width(s::Percent(100)), s::Gap(16)}).Children([this] {
          // Header: the logo, the title and the versions, and the close button.
          ui::Row()
              .Style({s::Width(s::Percent(100)), s::Align(Alignment::Center), s::Justify(Alignment::SpaceBetween),
                      s::Gap(12)})
              .Children([this] {
                const colorTokens& k = appColors();
                // Grow gives this side the spare width, and a minimum of 0 lets it shrink below
                // its text, so a long title or version doesn't push out the close button.
                ui::Row()
                    .Style({s::Align(Alignment::Center), s::Gap(12), s::Grow(1), s::MinWidth(0)})
                    .Children([this] {
                      brandLogo(false, 34);
                      ui::Column().Style({s::Grow(1), s::MinWidth(0), s::Gap(1)}).Children([this] {
                        const colorTokens& k = appColors();
                        // Tests the signals in the same order as updateDialogMode; the two have to
                        // agree, or the title would name a mode other than the one shown below it.
                        ui::Text([this] {
                          if (updateInstalled.Get()) return tr("Update Ready", "更新已就绪");
                          if (updateDownloading.Get()) return tr("Downloading Update", "正在下载更新");
                          return tr("Update Available", "发现新版本");
                        }).Style({s::FontSize(15.5f), s::FontWeight(700), s::LetterSpacing(-0.2f),
                                  s::TextColor(k.text), s::SingleLine(true)});
                        ui::Text([this] {
                          // With 1.2.0 running and 1.3.0 offered this reads "v1.2.0 → v1.3.0".
                          // With nothing offered only the running version is shown, without a
                          // dangling arrow.
                          const std::string offered = updateAvailableVersion.Get();
                          if (!offered.empty()) return fmt::format("v{} → v{}", appVersion(), offered);
                          return fmt::format("v{}", appVersion());
                        }).Style({s::FontSize(12), s::TextColor(k.textSecondary), s::SingleLine(true)});
                      });
                    });
                iconButton(tables().iconClose, tr("Close", "关闭"), 15, k.textSecondary).OnClick([this] {
                  updateDialogOpen.Set(false);
                });
              });
          // A region of its own, so a change of mode replaces the body and buttons while the
          // header above stays and updates only its texts.
          ui::Dynamic([this] { updateDialogMode(this); });
        });
      });
    });
  });
}

}  // namespace orvan::app
