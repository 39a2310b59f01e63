// The server manager: the saved profiles with their badges and avatars, the
// active mark, switching, removal confirmed in its row, adding a server and
// opening a local file.
#include <string>

#include <fmt/format.h>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/server_manager.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "framework/base/str_util.h"
#include "framework/style/options.h"
#include "framework/ui/button.h"
#include "framework/ui/control.h"
#include "framework/ui/dialog.h"
#include "framework/ui/input.h"
#include "framework/ui/regions.h"
#include "framework/ui/text_node.h"
#include "framework/ui/theme.h"
#include "framework/ui/tooltip.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;

namespace {

// Case is folded as the store folds it when it matches a signed-in user to a
// saved profile: every letter, not only ASCII, and not by the C library's
// rules, which follow the locale GTK sets.
bool sameUser(std::string_view a, std::string_view b) { return vesk::ToLower(a) == vesk::ToLower(b); }

// Role number passed to vesk::ui::roleColor for the fill of the Delete button.
constexpr uint8_t kRoleDanger = 12;

}  // namespace

// Must run while the dialog's panel is being built, because the box it creates joins whichever
// parent is under construction.
void suppressDialogAutoFocus() {
  // Absolute position keeps the box out of the panel's column, where even a zero-size child in the
  // flow would take one more Gap(18) above the title.
  Element el = vesk::ui::Box().Style({s::Position(s::PositionMode::Absolute), s::Width(0), s::Height(0),
                                      s::Opacity(0), s::Top(0), s::Left(0)});
  // Once focus has moved on to a real control, Tab does not come back to this box.
  vesk::ui::TabStop(el, false);
  vesk::ui::FocusRing(el, false);
  el.Focus(vesk::ui::FocusOptions{true, false});
}

std::string serverProfileSubtitle(const config::ServerProfile& p) {
  if (p.EffectiveServerType() == config::kServerLocal) return p.URL;
  return p.Username + " · " + p.URL;
}

bool isActiveProfile(const emby::Backend* active, const config::ServerProfile& p) {
  if (!active) return false;
  return active->BaseURL() == p.URL && sameUser(active->Username(), p.Username);
}

// Mounted once; afterwards the dialog shows and hides with serverMgrOpen, which other methods such
// as SwitchServer and SignOut also set to false. The rows share one signal, confirming, that holds
// the key of the row asking about removal, or an empty string when no row asks.
void App::serverManagerDialog() {
  auto confirming = vesk::ui::NewSignal(std::string());
  // Closing by whatever route drops a pending removal, so the dialog does not reopen with a Delete
  // button still waiting.
  vesk::ui::Watch([this] { return serverMgrOpen.Get(); },
                                            [confirming](bool open, bool) {
                                              if (!open) confirming.Set("");
                                            });
  const s::Color line = LightDark(rgba(20, 20, 26, 13), rgba(255, 255, 255, 14));
  vesk::ui::Dialog(serverMgrOpen, [this, confirming, line](Element panel) {
    // This builder stands outside the language block below, hence trLive for the panel's label,
    // while the texts inside that block use tr.
    const appTables& t = tables();
    panel
        .Label(trLive("Servers", "服务器"))
        .Style({s::Width(468), s::Padding(26), s::Gap(18), s::Radius(16), s::Background(t.popupBg), s::BorderWidth(0.5),
                s::BorderColor(t.popupBorder)});
    panel.Children([&] {
      // Placed before and outside the language block, so a change of language does not create the
      // placeholder again and pull focus back to it.
      suppressDialogAutoFocus();
      // tr() picks its string when it is called, so the whole content is built anew when isZH()
      // changes.
      vesk::ui::DynamicOn([this] { return isZH(); }, [this, confirming, line](bool) {
        // Fetched again because this builder can run long after the outer one has returned; only
        // this, confirming and line are captured.
        const appTables& t = tables();
        const colorTokens& c = appColors();
        vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(18)}).Children([&] {
          vesk::ui::Row()
              .Style({s::Align(s::Alignment::Center), s::Justify(s::Alignment::SpaceBetween)})
              .Children([&] {
                vesk::ui::Text(tr("Servers", "服务器"))
                    .Style({s::FontSize(20), s::FontWeight(700), s::LetterSpacing(-0.4f), s::TextColor(c.text)});
                iconButton(t.iconClose, tr("Close", "关闭"), 16, c.textSecondary).OnClick([this] {
                  serverMgrOpen.Set(false);
                });
              });
          vesk::ui::ScrollView()
              .Style({s::Width(s::Percent(100)), s::MaxHeight(420)})
              .Children([&] {
                // The list has its own Dynamic inside the scroll view, so a change of the saved
                // servers rebuilds the rows and leaves the title and the footer buttons alone.
                vesk::ui::Column()
                    .Style({s::Width(s::Percent(100)), s::Gap(14), s::Padding(0, 2, 2, 0)})
                    .Children([&] { vesk::ui::Dynamic([this, confirming] { serverList(confirming); }); });
              });
          vesk::ui::Row()
              .Style({s::Align(s::Alignment::Center), s::Justify(s::Alignment::SpaceBetween),
                      s::Padding(12, 0, 0, 0), s::BorderWidth(0.5, 0, 0, 0), s::BorderColor(line)})
              .Children([&] {
                vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(8)}).Children([&] {
                  pillButton(t.iconPlus, tr("Add Server", "添加服务器"), c.accent, c.onAccent).OnClick([this] {
                    OpenAddServer();
                  });
                  Element open =
                      pillButton(t.iconFolder, tr("Open File…", "打开本地视频…"), c.card, c.text).OnClick([this] {
                        // The manager closes before the file dialog opens, so the two are not up
                        // together.
                        serverMgrOpen.Set(false);
                        OpenLocalVideoDialog();
                      });
                  vesk::ui::Tooltip(open, tr("Open Local Video (⌘O)", "打开本地视频 (Ctrl/⌘+O)"));
                });
                pillButton(nullptr, tr("Done", "完成"), c.card, c.text).OnClick([this] { serverMgrOpen.Set(false); });
              });
        });
      });
    });
  });
}

// Runs inside the Dynamic of serverManagerDialog. Reading servers with Get() ties the rows to that
// signal, so RemoveServer only has to set the new list for them to follow.
void App::serverList(const vesk::reactive::Signal<std::string>& confirming) {
  // The rows below refer into this copy, which lives until the build ends; whatever runs later
  // must capture its own values.
  const std::vector<config::ServerProfile> list = servers.Get();
  const colorTokens& c = appColors();
  if (list.empty()) {
    vesk::ui::Text(tr("No saved servers yet.", "暂无已保存的服务器。"))
        .Style({s::FontSize(13), s::TextColor(c.textSecondary)});
    return;
  }
  // Holds the backend for the whole build, since isActiveProfile takes a bare pointer. client is
  // no signal; applyConnectedProfile swaps it before setting servers, so a rebuild caused by the
  // new list already sees the new backend.
  const std::shared_ptr<emby::Backend> active = client;
  const s::Color edge = LightDark(rgba(20, 20, 26, 18), rgba(255, 255, 255, 15));
  vesk::ui::Column().Style({s::Gap(8)}).Children([&] {
    // The index is part of the confirmation key: two profiles with the ID "dup" in rows 1 and 2
    // get "1|dup" and "2|dup", and an empty ID in row 0 gets "0|".
    for (size_t row = 0; row < list.size(); ++row) {
      const config::ServerProfile& p = list[row];
      const bool is_active = isActiveProfile(active.get(), p);
      // The file's ids are taken as written, so one may be empty or repeated:
      // the pending confirmation names its row, never empty and never shared.
      const std::string pending = fmt::format("{}|{}", row, p.ID);
      vesk::ui::Row()
          .Key(p.ID)
          .Style({s::Padding(10, 12), s::Radius(11), s::BorderWidth(0.5), s::BorderColor(edge),
                  s::Align(s::Alignment::Center), s::Gap(10)})
          .Children([&] {
            serverProfileAvatar(32, p);
            vesk::ui::Column().Style({s::Grow(1), s::MinWidth(0), s::Gap(1)}).Children([&] {
              vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(6)}).Children([&] {
                vesk::ui::Text(p.Name).Style(
                    {s::FontSize(13.5f), s::FontWeight(600), s::TextColor(c.text), s::SingleLine(true)});
                serverTypeBadge(p.EffectiveServerType());
              });
              vesk::ui::Text(serverProfileSubtitle(p))
                  .Style({s::FontSize(11.5f), s::TextColor(c.textSecondary), s::SingleLine(true)});
            });
            // The branches of Show and their click handlers run after this loop has ended, so they
            // hold copies and not references to p.
            const std::string id = p.ID;
            // Exactly one of the two branches is shown: Delete and Cancel while confirming equals
            // this row's key, otherwise the badge or Connect with the bin. As there is one signal
            // for the list, asking in a second row takes the question away from the first.
            vesk::ui::Show(
                [confirming, pending] { return confirming.Get() == pending; },
                [this, confirming, id] {
                  vesk::ui::Row()
                      .Style({s::Align(s::Alignment::Center), s::Gap(6), s::NoShrink(true)})
                      .Children([&] {
                        pillButton(nullptr, tr("Delete", "删除"), vesk::ui::roleColor(kRoleDanger), s::Hex("#ffffff"))
                            .Style({s::Height(28), s::Padding(0, 12)})
                            .OnClick([this, confirming, id] {
                              // Cleared before the list changes, because row numbers shift with a
                              // removal: once row 0 is gone, "1|p2" becomes "0|p2". RemoveServer
                              // gets only the ID, so profiles that share it go together.
                              confirming.Set("");
                              RemoveServer(id);
                            });
                        pillButton(nullptr, tr("Cancel", "取消"), appColors().card, appColors().text)
                            .Style({s::Height(28), s::Padding(0, 10)})
                            .OnClick([confirming] { confirming.Set(""); });
                      });
                },
                [this, confirming, p, is_active, pending] {
                  const colorTokens& c = appColors();
                  vesk::ui::Row()
                      .Style({s::Align(s::Alignment::Center), s::Gap(6), s::NoShrink(true)})
                      .Children([&] {
                        // The active row has a badge in place of Connect but keeps its bin;
                        // removing that profile makes RemoveServer move to the store's next active
                        // server or sign out.
                        if (is_active) {
                          vesk::ui::Box()
                              .Style({s::Padding(3, 9), s::Radius(999), s::Background(c.accent)})
                              .Children([&] {
                                vesk::ui::Text(tr("Active", "当前使用"))
                                    .Style({s::FontSize(11), s::FontWeight(600), s::TextColor(c.onAccent)});
                              });
                        } else {
                          // SwitchServer closes the dialog itself on success. When the switch
                          // fails it shows a toast and leaves the dialog open for another choice.
                          pillButton(nullptr, tr("Connect", "连接"), c.card, c.text)
                              .Style({s::Height(28), s::Padding(0, 12)})
                              .OnClick([this, p] { SwitchServer(p); });
                        }
                        const std::string remove = tr("Remove Server", "删除服务器");
                        // The bin only records the question; nothing is removed until Delete is
                        // clicked in the same row.
                        Element bin = iconButton(tables().iconTrash, remove, 14, c.textSecondary)
                                          .OnClick([confirming, pending] { confirming.Set(pending); });
                        vesk::ui::Tooltip(bin, remove);
                      });
                });
          });
    }
  });
}

}  // namespace orvan::app
