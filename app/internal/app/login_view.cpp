// The sign-in and add-server page: the kind tabs and their fields, saved
// sources, the Plex browser sign-in, and the servers found on the local
// network.
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "framework/plugins/loading/loading.h"
#include "framework/style/options.h"
#include "framework/ui/bindings.h"
#include "framework/ui/button.h"
#include "framework/ui/control.h"
#include "framework/ui/input.h"
#include "framework/ui/regions.h"
#include "framework/ui/image_element.h"
#include "framework/ui/text_node.h"
#include "framework/ui/theme.h"
#include "framework/ui/tooltip.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;

namespace {

// Builds the sign-in page from signals held by the App. The signal loginMode ties it together: a
// tab click goes through switchLoginTab, which sets the mode and adapts the shared address, user
// and password signals, and the field area is rebuilt for the new kind. The submit callback reads
// those signals when it runs and hands them to Connect unless a sign-in is already under way.
// Showing the page can also start a network scan, whose results appear as rows that pass the
// chosen service to SelectDiscoveredService. Builders nested in a running build capture locals by
// reference; callbacks that run later capture |this| and values.
constexpr uint8_t kRoleDanger = 12;
// The position in this array is the tab index, so the order must match the labels given to
// segmentedControlFill in loginView. Entry 0 is also the fallback for unknown kinds and indexes.
constexpr std::array<std::string_view, 5> kTabKinds = {"emby", "plex", "webdav", "smb", "local"};

// The search starts at 1 because 0 is the answer both for "emby" and for a kind that is not
// listed: "smb" gives 3, an unknown word gives 0.
int tabIndexOfKind(std::string_view kind) {
  for (size_t i = 1; i < kTabKinds.size(); ++i) {
    if (kTabKinds[i] == kind) return static_cast<int>(i);
  }
  return 0;
}

// The inverse of tabIndexOfKind for indexes 0 to 4. Anything outside, such as -1 or 5, gives
// "emby" instead of reading past the array.
std::string_view kindOfTabIndex(int index) {
  if (index < 1 || index >= static_cast<int>(kTabKinds.size())) return kTabKinds[0];
  return kTabKinds[static_cast<size_t>(index)];
}

// English and Chinese of one text; "same" texts repeat the English.
struct bilingual {
  // These are views, not copies, so they must point at text that lives as long as the program, as
  // the literals in fieldsOf do.
  std::string_view en, zh;
};

// The tables in fieldsOf fill this by position, so a reordered member would silently put its text
// on another field.
struct kindFields {
  bilingual addressLabel, addressPlaceholder, userLabel, userPlaceholder, passLabel, passPlaceholder;
};

// Returns a reference to a function-local static, which is built on first use and stays valid
// afterwards, so callers may keep it. Kinds without a table of their own, "emby" among them, get
// |media|.
const kindFields& fieldsOf(std::string_view kind) {
  static const kindFields media{{"Server URL", "服务器地址"},
                                {"https://media.example.com:8096", "https://media.example.com:8096"},
                                {"Username", "用户名"},
                                {"Username", "用户名"},
                                {"Password", "密码"},
                                {"Password (optional)", "密码（可选）"}};
  // Plex reuses the shared fields for other things: the user field holds a display name and the
  // password field holds the token.
  static const kindFields plex{{"Server URL", "服务器地址"},
                               {"http://192.168.1.20:32400", "http://192.168.1.20:32400"},
                               {"Display Name (optional)", "显示名称（可选）"},
                               {"Plex", "Plex"},
                               {"X-Plex-Token (optional on LAN)", "X-Plex-Token（局域网白名单可留空）"},
                               {"X-Plex-Token", "X-Plex-Token"}};
  static const kindFields webdav{{"WebDAV URL", "WebDAV 地址"},
                                 {"https://nas.example.com:5006/dav", "https://nas.example.com:5006/dav"},
                                 {"Username (optional)", "用户名（可选）"},
                                 {"Username", "用户名"},
                                 {"Password (optional)", "密码（可选）"},
                                 {"Password (optional)", "密码（可选）"}};
  static const kindFields smb{{"SMB Server / Share URL", "SMB 地址（可只填主机自动列出共享）"},
                              {"smb://192.168.1.20", "smb://192.168.1.20"},
                              {"Username (default: guest)", "用户名（留空按 guest 登录）"},
                              {"Username", "用户名"},
                              {"Password (optional)", "密码（可选）"},
                              {"Password (optional)", "密码（可选）"}};
  // Here the user field holds the library's name. The password texts stay empty because
  // loginFields draws no password field for this kind.
  static const kindFields local{{"Local Folder Path", "本地文件夹路径"},
                                {"Choose or paste a folder path…", "选择或粘贴本地文件夹路径…"},
                                {"Library Name (optional)", "媒体库名称（可选）"},
                                {"Defaults to folder name", "默认使用文件夹名称"},
                                {"", ""},
                                {"", ""}};
  if (kind == "plex") return plex;
  if (kind == "webdav") return webdav;
  if (kind == "smb") return smb;
  if (kind == "local") return local;
  return media;
}

constexpr std::string_view kPlexAccountDomain = "plex.tv";

}  // namespace

// Moves the form to another kind of source. Work under way and results of the old kind are
// dropped, the password and the error are cleared, and the address is replaced where it does not
// suit the new kind. The user text stays, with one exception in the local branch.
void App::switchLoginTab(int index) {
  const std::string kind(kindOfTabIndex(index));
  // A browser sign-in that is still waiting belongs to the tab being left, so it is ended before
  // the mode changes.
  cancelPlexOAuth();
  // The flag must be reset along with the cancel: the submit callback ignores clicks and the
  // button stays disabled as long as it is set, so the new tab could not connect.
  if (loginBusy.Peek()) {
    cancelCtx({"login"});
    loginBusy.Set(false);
  }
  // Servers found for a Plex account and the highlighted network row belong to the old choice. An
  // empty URL takes the highlight off the rows.
  plexDiscovered.Set({});
  lanSelectedURL.Set("");
  // This change makes loginView rebuild the fields and move the tab strip. The signals set after
  // it are bound to the inputs, so they need no rebuild of their own.
  loginMode.Set(kind);
  loginPass.Set("");
  loginErr.Set("");
  // Read once, before any branch rewrites it. The "emby" kind has no branch below, so its address
  // stays as it was.
  const std::string url = loginURL.Peek();
  // A default address was filled in, not typed, so the file-based kinds may replace it.
  const bool is_default = url == kDefaultEmbyLoginURL || url == kDefaultPlexLoginURL;
  if (kind == "smb") {
    if (url.empty() || is_default || url == "https://") loginURL.Set("smb://");
  } else if (kind == "plex") {
    // The default Plex address is not tested for, as replacing it would give the same text.
    if (url.empty() || url == kDefaultEmbyLoginURL) loginURL.Set(std::string(kDefaultPlexLoginURL));
  } else if (kind == "webdav") {
    if (url.empty() || is_default) loginURL.Set("https://");
  } else if (kind == "local") {
    if (!config::IsLocalPath(url)) loginURL.Set("");
    // In this tab the user text is the library's name. The word "local" is cleared so that the
    // field shows its placeholder, which promises the folder's name as the default.
    if (loginUser.Peek() == "local") loginUser.Set("");
  }
}

// Builds the whole page once; later changes arrive through the Show, Dynamic and Watch callbacks,
// which read signals with Get. Values needed just once at build time are read with Peek, so the
// page does not depend on them.
void App::loginView() {
  vesk::ui::Context ctx = vesk::ui::Current();
  auto bar = ctx.TitleBar();
  // The two flags keep a later showing of the page from starting another scan, either after a
  // finished one or beside a running one. The Rescan button starts one regardless of the first
  // flag.
  if (!lanScannedOnce.Peek() && !lanScanning.Peek()) StartNetworkDiscovery();
  // The text inputs receive this callback too, so disabling the button is not enough and the busy
  // check has to be here. The values are read when it runs, so they are the current ones.
  auto submit = [this] {
    if (!loginBusy.Peek()) Connect(loginURL.Peek(), loginUser.Peek(), loginPass.Peek());
  };
  // Meant for the lambdas that capture by reference and run while the page is being built. Parts
  // that can be built later, such as the Show branches, call appColors themselves.
  const colorTokens& c = appColors();
  vesk::ui::Box()
      .Key(std::string("login"))
      .Style({s::Width(s::Percent(100)), s::Height(s::Percent(100)), s::Background(c.bg)})
      .Children([&] {
        // Positioned absolutely, so the strip takes no room in the layout and the scroll view can
        // fill the page. The scroll content's top padding of 60 keeps it clear of the strip's
        // minimum height of 48.
        Element top = vesk::ui::Row().Style(
            {s::Position(s::PositionMode::Absolute), s::Top(0), s::Left(0), s::Right(0),
             s::Align(s::Alignment::Center), s::Dynamic([bar] {
               // Read inside the style callback so that the strip follows changes of the title
               // bar. A bar height of 28 gives 48 and one of 60 gives 60; a right inset of 100
               // gives 120 of padding, which keeps the content off that area.
               const vesk::ui::TitleBar b = bar();
               return s::Of(s::Height(std::max(b.Height, 48.0f)), s::Padding(0, b.Right + 20, 0, b.Left + 20));
             })});
        top.DragWindow();
        top.Children([&] {
          // The way back exists just while a server is being added; on the plain sign-in page
          // there is nothing to return to and the strip stays empty.
          vesk::ui::Show([this] { return addingServer.Get(); },
                         [this] {
                           const colorTokens& c = appColors();
                           Element back =
                               pillButton(tables().iconChevronLeft, tr("Back", "返回"), c.card, c.text)
                                   .Style({s::Height(30), s::Padding(0, 12, 0, 10)})
                                   .OnClick([this] { CancelAddServer(); });
                           vesk::ui::Tooltip(back, tr("Return to server (Esc)", "返回当前服务器 (Esc)"));
                         });
        });
        vesk::ui::ScrollView().Style({s::Width(s::Percent(100)), s::Height(s::Percent(100))}).Children([&] {
          vesk::ui::Box()
              .Style({s::Width(s::Percent(100)), s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center),
                      s::Padding(60, 32, 48, 32)})
              .Children([&] {
                vesk::ui::Column().Style({s::Width(420), s::Gap(18)}).Children([&] {
                  // Header.
                  vesk::ui::Column().Style({s::Align(s::Alignment::Center), s::Gap(10)}).Children([&] {
                    brandLogo(true, 58);
                    // The title is a callback, so it follows addingServer without a rebuild of the
                    // page around it.
                    vesk::ui::Text([this] {
                      return addingServer.Get() ? tr("Add Server", "添加服务器") : std::string("Orvan");
                    }).Style({s::FontSize(26), s::FontWeight(700), s::LetterSpacing(-0.6f), s::TextColor(c.text)});
                    vesk::ui::Text([this] {
                      return addingServer.Get()
                                 ? tr("Connect Emby, Jellyfin, Plex, WebDAV, SMB, or add a local folder.",
                                      "连接 Emby、Jellyfin、Plex、WebDAV、SMB 或添加本地文件夹。")
                                 : tr("Connect a media server, add a local folder, or open a video directly.",
                                      "连接媒体服务器、添加本地文件夹，或直接打开本地视频播放。");
                    }).Style({s::FontSize(13), s::TextColor(c.textSecondary), s::TextAlign(s::Alignment::Center)});
                  });
                  // Saved sources.
                  vesk::ui::Show([this] { return !addingServer.Get() && !servers.Get().empty(); }, [this] {
                    // This part may be built long after loginView has returned, when the first
                    // server is saved, so it cannot use the outer |c|.
                    const colorTokens& c = appColors();
                    vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(6)}).Children([&] {
                      vesk::ui::Text(tr("Saved Sources", "已保存的媒体源"))
                          .Style({s::FontSize(11.5f), s::FontWeight(600), s::TextColor(c.textSecondary)});
                      vesk::ui::Dynamic([this] {
                        // Get ties this block to |servers|: a saved or removed source rebuilds the
                        // rows while the heading above them stays.
                        const std::vector<config::ServerProfile> list = servers.Get();
                        const colorTokens& c = appColors();
                        const appTables& t = tables();
                        // The click handler below copies |p|, since |list| is gone by the time a
                        // row is clicked.
                        for (const config::ServerProfile& p : list) {
                          Element row = vesk::ui::ButtonBase()
                                            .Label(p.Name)
                                            .Style({s::Width(s::Percent(100)), s::Padding(10, 12), s::Radius(11),
                                                    t.panelStyle, s::Hover(s::Background(t.formCardBg)),
                                                    s::Align(s::Alignment::Center), s::Justify(s::Alignment::Start),
                                                    s::Gap(10), vesk::ui::Animate(t.colorTransition)})
                                            .OnClick([this, p] { SwitchServer(p); });
                          vesk::ui::FocusRing(row, false);
                          row.Children([&] {
                            serverProfileAvatar(32, p);
                            // A minimum width of 0 lets the column become narrower than its text,
                            // so a long address is cut to one line instead of pushing the row
                            // wider.
                            vesk::ui::Column().Style({s::Grow(1), s::MinWidth(0), s::Gap(1)}).Children([&] {
                              vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(6)}).Children([&] {
                                vesk::ui::Text(p.Name).Style({s::FontSize(13), s::FontWeight(600),
                                                              s::TextColor(c.text), s::SingleLine(true)});
                                serverTypeBadge(p.EffectiveServerType());
                              });
                              const bool local = p.EffectiveServerType() == config::kServerLocal;
                              vesk::ui::Text(local ? p.URL : p.Username + " · " + p.URL)
                                  .Style({s::FontSize(11.5f), s::TextColor(c.textSecondary), s::SingleLine(true)});
                            });
                          });
                        }
                      });
                    });
                  });
                  // Kind tabs.
                  auto tab = vesk::ui::NewSignal(tabIndexOfKind(loginMode.Peek()));
                  // The mode also changes without a tab click, for example when the folder picker
                  // sets it to "local". Without this watch the strip would go on showing the old
                  // tab.
                  vesk::ui::Watch([this] { return loginMode.Get(); },
                                  [tab](const std::string& kind, const std::string&) { tab.Set(tabIndexOfKind(kind)); });
                  // The labels must keep the order of kTabKinds, because the clicked position is
                  // all that switchLoginTab receives.
                  segmentedControlFill(tab, tr("Protocol", "协议类型"), [this](int i) { switchLoginTab(i); },
                                       {"Emby / Jellyfin", "Plex", "WebDAV", "SMB", tr("Local", "本地")});
                  // Fields, per kind. The address takes the focus when the page
                  // first shows, not on later tab changes (the tabs keep it).
                  auto focus_address = std::make_shared<bool>(true);
                  // Rebuilds on a change of the mode alone, so typing in a field does not replace
                  // the input under the cursor.
                  vesk::ui::DynamicOn([this] { return loginMode.Get(); },
                                      [this, submit, focus_address](const std::string& kind) {
                                        // The raw pointer is lent for this call. The lambda's own
                                        // shared_ptr keeps the flag alive between rebuilds, so the
                                        // second build sees that the focus has already been given.
                                        loginFields(kind, submit, focus_address.get());
                                      });
                  // Error line.
                  vesk::ui::Show([this] { return !loginErr.Get().empty(); }, [this] {
                    vesk::ui::Text(loginErr).Style({s::FontSize(12.5f), s::TextColor(vesk::ui::roleColor(kRoleDanger)),
                                                    s::TextAlign(s::Alignment::Center)});
                  });
                  // Buttons.
                  vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(10)}).Children([&] {
                    // The label is a callback over the mode and the busy flag. With the mode "smb"
                    // it goes from "Connect" to "Connecting…" when busy; with "local" from "Add
                    // Folder" to "Adding…"; "emby" and "plex" show "Sign In" while idle.
                    pillButtonDyn(nullptr,
                                  [this] {
                                    const bool local = loginMode.Get() == "local";
                                    if (loginBusy.Get()) {
                                      return local ? tr("Adding…", "正在添加…") : tr("Connecting…", "正在连接…");
                                    }
                                    if (local) return tr("Add Folder", "添加本地媒体库");
                                    const std::string kind = loginMode.Get();
                                    if (kind == "webdav" || kind == "smb") return tr("Connect", "连接");
                                    return tr("Sign In", "登录");
                                  },
                                  c.accent, c.onAccent)
                        .Style({s::Width(s::Percent(100)), s::Height(38)})
                        .Disabled([this] { return loginBusy.Get(); })
                        .OnClick(submit);
                    // The second button depends on how the page was reached: Cancel leaves the
                    // adding of a server, otherwise a video can be played without any source being
                    // set up.
                    vesk::ui::Show(
                        [this] { return addingServer.Get(); },
                        [this] {
                          const colorTokens& c = appColors();
                          pillButton(nullptr, tr("Cancel", "取消"), c.card, c.text)
                              .Style({s::Width(s::Percent(100)), s::Height(36)})
                              .OnClick([this] { CancelAddServer(); });
                        },
                        [this] {
                          const colorTokens& c = appColors();
                          pillButton(tables().iconMovies, tr("Open Local Video…", "直接打开本地视频…"), c.card, c.text)
                              .Style({s::Width(s::Percent(100)), s::Height(36)})
                              .OnClick([this] { OpenLocalVideoDialog(); });
                        });
                  });
                  // The results live in the App's lanServices, so hiding the section on the Local
                  // tab loses none of them.
                  vesk::ui::Show([this] { return loginMode.Get() != "local"; },
                                 [this] { discoveredServicesSection(); });
                });
              });
        });
      });
}

// Draws the fields of one kind. All kinds share the signals loginURL, loginUser and loginPass, so
// text survives a rebuild unless switchLoginTab changed it. |focus_address| must not be null; it
// is used during the build and not kept.
void App::loginFields(const std::string& kind, const std::function<void()>& submit, bool* focus_address) {
  const colorTokens& c = appColors();
  const appTables& t = tables();
  const kindFields& f = fieldsOf(kind);
  auto pick = [this](const bilingual& b) { return tr(b.en, b.zh); };
  vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(12)}).Children([&] {
    if (kind == "plex") {
      // Made a std::string so that the label callback can join it with other text, and captured by
      // copy because that callback outlives this call.
      const std::string domain(kPlexAccountDomain);
      pillButtonDyn(nullptr,
                    [this, domain] {
                      // While the browser sign-in runs, the same flag changes the label and
                      // disables the button, so a second one cannot be started from here.
                      if (plexOAuthBusy.Get()) {
                        return tr("Waiting for Plex browser sign-in…", "等待浏览器完成 Plex 授权…");
                      }
                      // Joined by hand instead of through tr, since the domain stands in the
                      // middle of both texts.
                      return isZHPeek() ? "通过 " + domain + " 网页一键授权" : "Sign in with " + domain + " (Browser)";
                    },
                    s::Hex("#E5A00D"), s::Hex("#111317"))
          .Style({s::Width(s::Percent(100)), s::Height(36)})
          .Disabled([this] { return plexOAuthBusy.Get(); })
          .OnClick([this] { StartPlexOAuth(); });
      // Stays hidden until there are servers to offer. switchLoginTab empties the list, so coming
      // back to this tab starts without it.
      vesk::ui::Show([this] { return !plexDiscovered.Get().empty(); }, [this] {
        const colorTokens& c = appColors();
        vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(6)}).Children([&] {
          vesk::ui::Text(tr("Discovered Plex Servers", "发现的 Plex 服务器"))
              .Style({s::FontSize(11.5f), s::FontWeight(600), s::TextColor(c.textSecondary)});
          vesk::ui::Dynamic([this] {
            const std::vector<plex::DiscoveredServer> list = plexDiscovered.Get();
            const colorTokens& c = appColors();
            // The click handler copies |srv|, because |list| ends with this rebuild.
            for (const plex::DiscoveredServer& srv : list) {
              pillButton(nullptr, srv.Name + " · " + srv.BestURL, c.card, c.text)
                  .Style({s::Width(s::Percent(100)), s::Height(34)})
                  .OnClick([this, srv] { ConnectDiscoveredPlex(srv); });
            }
          });
        });
      });
    }
    // Empty until the first group call below fills it through |ref|.
    Element address;
    // Builds a label with its input underneath, plus a folder button beside the input when
    // |browse| is set. |ref| receives the input's element and may be null when the caller has no
    // use for it.
    auto group = [&](const bilingual& label_text, const bilingual& placeholder_text, Signal<std::string> value,
                     bool password, bool browse, Element* ref) {
      const std::string label = pick(label_text);
      vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(5)}).Children([&] {
        vesk::ui::Text(label).Style({s::FontSize(12), s::FontWeight(500), s::TextColor(c.textSecondary)});
        if (!browse) {
          styledTextInput(value, pick(placeholder_text), label, password, submit, ref);
          return;
        }
        vesk::ui::Row()
            .Style({s::Width(s::Percent(100)), s::Gap(8), s::Align(s::Alignment::Center)})
            .Children([&] {
              vesk::ui::Box().Style({s::Grow(1), s::MinWidth(0)}).Children([&] {
                styledTextInput(value, pick(placeholder_text), label, password, submit, ref);
              });
              // The input's box grows and may shrink to 0 while the button does not shrink, so a
              // narrow column takes width from the input and keeps the button's label whole.
              pillButton(t.iconFolder, tr("Browse…", "选择…"), c.card, c.text)
                  .Style({s::Height(36), s::Padding(0, 12), s::NoShrink(true)})
                  .OnClick([this] { PickLocalFolderForLogin(); });
            });
      });
    };
    const bool local = kind == "local";
    // The address has the folder button for the local kind alone, and it is the one field whose
    // element is kept, for the focus below.
    group(f.addressLabel, f.addressPlaceholder, loginURL, false, local, &address);
    group(f.userLabel, f.userPlaceholder, loginUser, false, false, nullptr);
    // The local kind shows no password field. A change of tab empties loginPass, so a password
    // typed for a server is not carried over unseen.
    if (!local) group(f.passLabel, f.passPlaceholder, loginPass, true, false, nullptr);
    // Has to follow the group calls, which create the input. The flag is cleared on the first
    // success, so later tab changes leave the focus on the tabs; without an input the flag stays
    // set for the next build.
    if (*focus_address && address.node() != 0) {
      *focus_address = false;
      address.Focus();
    }
  });
}

// The heading and the rows follow separate signals. A first scan shows the ring alone, a finished
// scan without results shows "None found" and Rescan, and during a rescan whatever lanServices
// still holds stays on screen.
void App::discoveredServicesSection() {
  const colorTokens& c = appColors();
  const appTables& t = tables();
  vesk::ui::Column()
      .Style({s::Width(s::Percent(100)), s::Gap(10), s::Padding(16, 0, 0, 0), s::BorderWidth(0.5, 0, 0, 0),
              s::BorderColor(t.dividerColor)})
      .Children([&] {
        vesk::ui::Row()
            .Style({s::Width(s::Percent(100)), s::Height(24), s::Align(s::Alignment::Center),
                    s::Justify(s::Alignment::SpaceBetween), s::Gap(8)})
            .Children([&] {
              vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(6), s::MinWidth(0)}).Children([&] {
                vesk::ui::Icon(t.iconRadar).Style(
                    {s::FontSize(13), s::Width(13), s::Height(13), s::TextColor(c.accent), s::NoShrink(true)});
                vesk::ui::Text(tr("Nearby on Network", "局域网服务"))
                    .Style({s::FontSize(12), s::FontWeight(600), s::TextColor(c.textSecondary), s::NoWrap(true)});
                // Waits for the scan to end, so an empty list is not reported as a result while
                // the search is still running.
                vesk::ui::Show([this] { return !lanScanning.Get() && lanServices.Get().empty(); }, [this] {
                  vesk::ui::Text(tr("· None found", "· 未发现"))
                      .Style({s::FontSize(11.5f), s::TextColor(appColors().textTertiary), s::NoWrap(true)});
                });
              });
              // The ring and the Rescan button replace each other, so a second scan cannot be
              // started from here while one is running.
              vesk::ui::Show(
                  [this] { return lanScanning.Get(); },
                  [this] {
                    const colorTokens& c = appColors();
                    vesk::ui::Row()
                        .Style({s::Align(s::Alignment::Center), s::Gap(6), s::NoShrink(true)})
                        .Children([&] {
                          vesk::loading::Ring(vesk::loading::Options{.Size = 12, .Color = c.accent, .FrameRate = 30})
                              .Label(tr("Scanning", "扫描中"));
                          vesk::ui::Text(tr("Scanning…", "扫描中…"))
                              .Style({s::FontSize(11.5f), s::TextColor(c.textSecondary), s::NoWrap(true)});
                        });
                  },
                  [this] {
                    const colorTokens& c = appColors();
                    const appTables& t = tables();
                    const std::string rescan = tr("Rescan", "重新扫描");
                    Element b = vesk::ui::ButtonBase()
                                    .Label(rescan)
                                    .Style({s::Height(24), s::Padding(0, 9), s::Gap(4), s::Radius(999),
                                            s::NoShrink(true), s::Align(s::Alignment::Center),
                                            s::Justify(s::Alignment::Center), s::Background(c.card),
                                            s::TextColor(c.textSecondary),
                                            s::Hover(s::Of(s::Background(c.fillBg), s::TextColor(c.text))),
                                            vesk::ui::Animate(t.colorTransition)})
                                    .OnClick([this] { StartNetworkDiscovery(); });
                    vesk::ui::FocusRing(b, false);
                    b.Children([&] {
                      vesk::ui::Icon(t.iconRefresh).Style({s::FontSize(11), s::Width(11), s::Height(11)});
                      vesk::ui::Text(rescan).Style({s::FontSize(11), s::FontWeight(500), s::NoWrap(true)});
                    });
                  });
            });
        vesk::ui::Dynamic([this] {
          const std::vector<discover::Service> list = lanServices.Get();
          // Returns before making the column, as an empty one would still add the section's gap of
          // 10 under the heading.
          if (list.empty()) return;
          vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Gap(6)}).Children([&] {
            for (const discover::Service& sv : list) {
              discoveredServiceRow(sv.ID, sv.Name, sv.Type, sv.URL, sv.Host, sv.Version, sv.Source);
            }
          });
        });
      });
}

// Draws one found service as a button. The row is not rebuilt when the selection changes: its
// background, border and pill read the selection in callbacks of their own.
void App::discoveredServiceRow(const std::string& id, const std::string& name, const std::string& type,
                               const std::string& url, const std::string& host, const std::string& version,
                               const std::string& source) {
  const colorTokens& c = appColors();
  const appTables& t = tables();
  const std::string second = version.empty() ? url : url + " · v" + version;
  // Rows are matched by URL, not by ID, so two entries with the same URL light up together. The
  // URL is captured by copy because the style callbacks outlive the argument.
  auto selected = [this, url] { return lanSelectedURL.Get() == url; };
  // Puts the service together again by position, so the order here must match the members of
  // discover::Service. The click handler keeps its own copy.
  const discover::Service service{id, name, type, url, host, version, source};
  // Copied out so that the style callback below does not hold on to the local reference |c|.
  const s::Color accent = c.accent;
  Element row =
      vesk::ui::ButtonBase()
          .Label(name)
          .Style({s::Width(s::Percent(100)), s::Padding(10, 12), s::Radius(11), s::Align(s::Alignment::Center),
                  s::Justify(s::Alignment::Start), s::Gap(10), s::BorderWidth(0.5),
                  vesk::ui::Animate(t.colorTransition), s::Dynamic([selected, accent] {
                    const appTables& t = tables();
                    // The selected style has no hover part, so the tint stays the same under the
                    // pointer; the hover background belongs to the unselected style below.
                    if (selected()) {
                      return s::Of(s::Background(accent.Alpha(0.1f)), s::BorderColor(accent.Alpha(0.55f)),
                                   s::Shadow(s::BoxShadow{0, 1, 2, 0, t.panelShadow, false, {}}));
                    }
                    return s::Of(s::Background(t.panelBg), s::BorderColor(t.panelBorder),
                                 s::Shadow(s::BoxShadow{0, 1, 2, 0, t.panelShadow, false, {}}),
                                 s::Hover(s::Background(t.formCardBg)));
                  })})
          .OnClick([this, service] { SelectDiscoveredService(service); });
  vesk::ui::FocusRing(row, false);
  row.Children([&] {
    // Sources that serve plain files get the folder icon; other types, such as "plex", get the
    // movie icon.
    const bool files = type == "smb" || type == "webdav" || type == "local";
    vesk::ui::Box()
        .Style({s::Width(32), s::Height(32), s::Radius(8), s::NoShrink(true), s::Background(c.card),
                s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center)})
        .Children([&] {
          vesk::ui::Icon(files ? t.iconFolder : t.iconMovies)
              .Style({s::FontSize(16), s::Width(16), s::Height(16), s::TextColor(c.accent)});
        });
    vesk::ui::Column().Style({s::Grow(1), s::MinWidth(0), s::Gap(1)}).Children([&] {
      vesk::ui::Row().Style({s::Align(s::Alignment::Center), s::Gap(6)}).Children([&] {
        vesk::ui::Text(name).Style(
            {s::FontSize(13), s::FontWeight(600), s::TextColor(c.text), s::SingleLine(true)});
        serverTypeBadge(type);
      });
      vesk::ui::Text(second).Style({s::FontSize(11.5f), s::TextColor(c.textSecondary), s::SingleLine(true)});
    });
    // The pill looks like a button but has no click handler; the click belongs to the whole row.
    vesk::ui::Box()
        .Style({s::Padding(3, 9), s::Radius(999), s::NoShrink(true), s::Dynamic([selected] {
                  // The colours and the pill's text both ask selected(), so "Use" and "Selected"
                  // cannot get out of step with the highlight.
                  const colorTokens& c = appColors();
                  return selected() ? s::Of(s::Background(c.accent), s::TextColor(c.onAccent))
                                    : s::Of(s::Background(c.card), s::TextColor(c.text));
                })})
        .Children([&] {
          vesk::ui::Text([this, selected] { return selected() ? tr("Selected", "已填入") : tr("Use", "选择"); })
              .Style({s::FontSize(11), s::FontWeight(600), s::NoWrap(true)});
        });
  });
}

}  // namespace orvan::app
