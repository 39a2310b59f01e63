/*
 * Mounts the update dialog on the harness's engine, brings the App's update signals into a chosen
 * state and reads the resulting node tree: texts, labels, sizes and focus. That state comes from
 * an offer run through the App's own check, from a download whose install is held open, and from
 * signals the test sets by hand. The dialog shows a change after the next frame, so the tests
 * change something, run a frame and then look. Nodes are looked up by walking the last layer, and
 * id 0 stands for no node.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/emby/types.h"
#include "framework/ui/engine.h"
#include "framework/ui/image_element.h"
#include "framework/ui/node.h"

namespace orvan::app {
namespace {

using testing::AppHarness;
using vesk::ui::nodeID;

// The update dialog mounted on the harness's engine, with an updater whose
// check offers what the test sets and whose install the test holds.
struct DialogWin {
  DialogWin() : a(h.app()) {
    a.updaterEnabledFn = [] { return true; };
    // The release is built when the check runs, so it carries the notes Offer stored just before
    // starting it.
    a.updaterCheckFn = [this](const vesk::Context&) -> vesk::Result<std::optional<updateRelease>> {
      updateRelease r;
      r.Version = "2.0.0";
      r.Notes = notes;
      // Blocks until a cancel or the end of the test and reports no progress, so the downloaded
      // and total signals keep what the test puts there. It returns Ok even after a cancel, which
      // the App counts as installed.
      r.Install = [this](const vesk::Context& ctx, const std::function<void(int64_t, int64_t)>&) -> vesk::Status {
        while (!ctx.Err() && !finish) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return vesk::Ok();
      };
      return std::optional<updateRelease>(std::move(r));
    };
    h.engine().mount([this] { a.updateDialog(); });
    Frame();
  }
  // The install loop ends on a cancel or on this flag; a test that leaves its download running
  // releases the task here.
  ~DialogWin() { finish = true; }
  // Runs an automatic check, which raises no toast, and waits for its end. The App sets
  // updateChecking before the task starts, and clears it in the same posted call that stores the
  // release, so the update is pending on return. The dialog stays closed.
  void Offer(std::string n) {
    notes = std::move(n);
    a.checkForUpdatesAsync(false);
    EXPECT_TRUE(h.StepUntil([this] { return !a.updateChecking.Peek(); }));
  }
  void Frame() {
    h.Step();
    h.engine().frame(h.host().now());
  }
  vesk::ui::engine& e() { return h.engine(); }
  // Yields 0 when no layer is open, which Texts and Find treat as an empty dialog instead of
  // walking from it.
  nodeID Root() { return e().layers.empty() ? 0 : e().layers.back().root; }
  // Visits the descendants of |id| depth first, a parent before its children, and not |id| itself.
  // A retired node is skipped with its whole subtree, so content on its way out does not count as
  // shown.
  void Walk(nodeID id, const std::function<void(nodeID)>& fn) {
    for (nodeID c = e().n(id).first; c; c = e().n(c).next) {
      if (e().n(c).flags & vesk::ui::kRetired) continue;
      fn(c);
      Walk(c, fn);
    }
  }
  // The texts shown in the dialog, in order.
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    if (!Root()) return out;
    Walk(Root(), [&](nodeID c) {
      if (e().n(c).kind == vesk::ui::kText && !e().texts[c].empty()) out.push_back(e().texts[c]);
    });
    return out;
  }
  // Compares whole strings: a shown "10%" does not satisfy Shows("0%").
  bool Shows(const std::string& text) {
    auto t = Texts();
    return std::find(t.begin(), t.end(), text) != t.end();
  }
  // The walk cannot stop early, so the check on |found| keeps the first match in tree order. The
  // result is 0 without a match or without a dialog.
  nodeID Find(const std::function<bool(nodeID)>& match) {
    nodeID found = 0;
    if (Root()) Walk(Root(), [&](nodeID c) {
      if (!found && match(c)) found = c;
    });
    return found;
  }
  // Requires a click handler as well, because a label alone may sit on something that is no
  // button, such as the dialog's panel.
  nodeID Labelled(const std::string& label) {
    return Find([&](nodeID c) { return e().x(c).label == label && e().x(c).onClick; });
  }
  // Presses the button with |label| the way its activation does.
  void Press(const std::string& label) {
    nodeID b = Labelled(label);
    // A failed assertion leaves Press but not the calling test, and the handler is then not
    // called.
    ASSERT_NE(b, 0u) << label;
    e().x(b).onClick();
    Frame();
  }

  // Must stay ahead of |a|, which the constructor binds to h.app(): members are initialized in the
  // order of their declaration.
  AppHarness h;
  App& a;
  std::string notes;
  // Atomic because the install task polls it while the test thread sets it.
  std::atomic<bool> finish{false};
};

// Each mode's texts in both languages: the title, the versions, the body and
// the buttons. Texts not listed in |absent| may appear too.
TEST(UpdateDialog, ModesInBothLanguages) {
  struct Case {
    std::string name;
    bool zh;
    std::function<void(DialogWin&)> setup;
    std::vector<std::string> want;  // in this order
    std::vector<std::string> absent;
  };
  // The pair of running and offered version, for example "v1.0.0 → v2.0.0". The installed mode
  // shows the running version alone.
  const std::string v = "v" + appVersion() + " → v2.0.0";
  // The markup and the entity in the first row are expected back unchanged: notes are plain text.
  // Notes of blanks and line breaks are trimmed to nothing by the App, so the standard sentence
  // takes their place.
  const std::vector<Case> cases = {
      {"available with notes", false, [](DialogWin& w) { w.Offer("<b>Faster</b> &amp; smaller"); },
       {"Update Available", v, "<b>Faster</b> &amp; smaller", "Later", "Download & Install"},
       {"A signed update is ready to download and install."}},
      {"available with notes, zh", true, [](DialogWin& w) { w.Offer("更快"); },
       {"发现新版本", v, "更快", "稍后", "下载更新"}, {}},
      {"available without notes", false, [](DialogWin& w) { w.Offer(" \n "); },
       {"Update Available", "A signed update is ready to download and install.", "Later", "Download & Install"}, {}},
      {"available without notes, zh", true, [](DialogWin& w) { w.Offer(""); },
       {"发现新版本", "官方签名更新包已就绪，点击即可下载并安装。", "稍后", "下载更新"}, {}},
      {"an install error under the notes", false,
       [](DialogWin& w) {
         w.Offer("notes");
         w.a.OpenUpdateDialog();  // opening clears an old error
         w.a.updateErr.Set("vesk: installing the update: signature mismatch");
       },
       {"notes", "vesk: installing the update: signature mismatch", "Later", "Download & Install"}, {}},
      {"downloading before the first report", false,
       [](DialogWin& w) {
         w.Offer("notes");
         // Opens the dialog by itself. Both counters are reset to 0 and the held install leaves
         // them there, which is the state before the first report.
         w.a.StartUpdateDownload();
       },
       {"Downloading Update", v, "Preparing signed package…", "Connecting…", "Cancel"}, {"notes", "0%"}},
      {"downloading before the first report, zh", true,
       [](DialogWin& w) {
         w.Offer("notes");
         w.a.StartUpdateDownload();
       },
       {"正在下载更新", "正在准备签名更新包…", "正在连接…", "取消下载"}, {}},
      {"downloading without a size", false,
       [](DialogWin& w) {
         w.Offer("notes");
         w.a.StartUpdateDownload();
         // With the total still 0 there is no ratio, so the amount appears without a percentage.
         w.a.updateDownloaded.Set(3 << 20);
       },
       {"Preparing signed package…", emby::FormatBytes(3 << 20), "Cancel"}, {"Connecting…", "0%"}},
      {"a quarter downloaded", false,
       [](DialogWin& w) {
         w.Offer("notes");
         w.a.StartUpdateDownload();
         w.a.updateDownloaded.Set(512 << 10);
         // 524288 of 2097152 bytes is 0.25, hence "25%".
         w.a.updateTotal.Set(2 << 20);
       },
       {"Downloading Update", emby::FormatBytes(512 << 10) + " / " + emby::FormatBytes(2 << 20), "25%", "Cancel"},
       {"Preparing signed package…"}},
      {"installed", false,
       [](DialogWin& w) {
         // No offer is needed here: an installed update is enough for OpenUpdateDialog to open.
         w.a.updateInstalled.Set(true);
         w.a.OpenUpdateDialog();
       },
       {"Update Ready", "v" + appVersion(),
        "The update has been verified and installed. Restart Orvan to start using the new version.", "Later",
        "Restart Now"},
       {}},
      {"installed, zh", true,
       [](DialogWin& w) {
         w.a.updateInstalled.Set(true);
         w.a.OpenUpdateDialog();
       },
       {"更新已就绪", "新版本已完成签名校验与安装，重启应用即可生效。", "稍后重启", "立即重启"}, {}},
  };
  for (const Case& c : cases) {
    DialogWin w;
    if (c.zh) w.a.SetLanguageMode("zh");
    c.setup(w);
    // Opening again would clear updateErr and with it the error a row has just set.
    if (!w.a.updateDialogOpen.Peek()) w.a.OpenUpdateDialog();
    w.Frame();
    ASSERT_EQ(w.e().layers.size(), 1u) << c.name;
    const std::vector<std::string> got = w.Texts();
    // The search for the next text starts behind the previous match, so order counts while extra
    // texts in between are allowed. With A, x, B shown and A, B wanted, A matches at 0, the search
    // resumes at 1 and B is found at 2.
    size_t at = 0;
    for (const std::string& want : c.want) {
      auto it = std::find(got.begin() + static_cast<std::ptrdiff_t>(at), got.end(), want);
      ASSERT_NE(it, got.end()) << c.name << ": " << want << " missing or out of order";
      at = static_cast<size_t>(it - got.begin()) + 1;
    }
    for (const std::string& no : c.absent) EXPECT_FALSE(w.Shows(no)) << c.name << ": " << no;
    EXPECT_EQ(w.e().x(w.e().layers[0].panel).label, c.zh ? "软件更新" : "Software Update") << c.name;
  }
}

TEST(UpdateDialog, AnInstallErrorIsInTheDangerColour) {
  DialogWin w;
  w.Offer("notes");
  w.a.OpenUpdateDialog();
  // Set after opening, since opening clears the error.
  w.a.updateErr.Set("disk full");
  w.Frame();
  const nodeID err = w.Find([&](nodeID c) { return w.e().n(c).kind == vesk::ui::kText && w.e().texts[c] == "disk full"; });
  ASSERT_NE(err, 0u);
  EXPECT_EQ(w.e().style(err).TextColor.token, 12) << "the theme's danger role";
  w.a.updateErr.Set("");
  w.Frame();
  EXPECT_FALSE(w.Shows("disk full"));
}

TEST(UpdateDialog, TheBarFollowsTheRatio) {
  DialogWin w;
  w.Offer("notes");
  w.a.StartUpdateDownload();
  w.a.updateTotal.Set(2 << 20);
  // Against a total of 2 MiB these are 0.25, 0.75 and 2.5; the last must be clamped to a full bar.
  for (int64_t done : {int64_t{512} << 10, int64_t{3} << 19, int64_t{5} << 20}) {
    w.a.updateDownloaded.Set(done);
    w.Frame();
    // The track is recognized by its layout, 6 high and with a child, which is the bar. A new
    // height in the dialog needs the same change here.
    const nodeID track = w.Find([&](nodeID c) { return w.e().n(c).h == 6 && w.e().n(c).first; });
    ASSERT_NE(track, 0u);
    const nodeID bar = w.e().n(track).first;
    const double want = std::min(1.0, static_cast<double>(done) / (2 << 20));
    EXPECT_NEAR(w.e().n(bar).w / w.e().n(track).w, want, 0.01) << done;
    EXPECT_GT(w.e().n(track).w, 300) << "the track spans the dialog";
  }
}

TEST(UpdateDialog, LongNotesScrollInsideALowBox) {
  DialogWin w;
  std::string notes;
  for (int i = 0; i < 60; ++i) notes += "A line of release notes number " + std::to_string(i) + "\n";
  w.Offer(notes);
  w.a.OpenUpdateDialog();
  w.Frame();
  // The 60 lines make about 2000 characters, so the length singles out the notes among the
  // dialog's short texts.
  const nodeID text = w.Find([&](nodeID c) { return w.e().n(c).kind == vesk::ui::kText && w.e().texts[c].size() > 500; });
  ASSERT_NE(text, 0u);
  // The text has to be taller than the box, or the limit below would prove nothing about
  // scrolling.
  EXPECT_GT(w.e().n(text).h, 164);
  nodeID card = text;
  for (int up = 0; up < 3; ++up) card = w.e().n(card).parent;  // padding box, scroll view, card
  EXPECT_LE(w.e().absRect(card).H, 164.5f);
  // The lower bound catches a box that has collapsed around its scroll view.
  EXPECT_GT(w.e().absRect(card).H, 100.0f);
}

TEST(UpdateDialog, ButtonsCallTheFlowAndClosingKeepsTheDownload) {
  DialogWin w;
  w.Offer("notes");
  w.a.OpenUpdateDialog();
  w.Frame();
  // Opening focuses no control.
  const nodeID focused = w.e().focused;
  EXPECT_NE(focused, 0u);
  EXPECT_TRUE(w.e().x(focused).label.empty());
  EXPECT_FALSE(w.e().x(focused).onClick);

  w.Press("Download & Install");
  EXPECT_TRUE(w.a.updateDownloading.Peek());
  EXPECT_TRUE(w.Shows("Downloading Update"));
  w.Press("Close");
  EXPECT_FALSE(w.a.updateDialogOpen.Peek());
  EXPECT_TRUE(w.e().layers.empty());
  EXPECT_TRUE(w.a.updateDownloading.Peek()) << "closing never cancels";
  // A running download is reason enough for the dialog to open again, so its Cancel button stays
  // reachable.
  w.a.OpenUpdateDialog();
  w.Frame();
  w.Press("Cancel");
  EXPECT_FALSE(w.a.updateDownloading.Peek());
  EXPECT_FALSE(w.a.updateDialogOpen.Peek());

  w.a.OpenUpdateDialog();
  w.Frame();
  // "Later" exists in both the available and the installed mode, so this press works whether or
  // not the cancelled install, which returns Ok, has been handed back yet.
  w.Press("Later");
  EXPECT_FALSE(w.a.updateDialogOpen.Peek());

  int relaunched = 0;
  // Stands in for the real relaunch, which would restart the running program.
  w.a.updaterRelaunchFn = [&] { relaunched++; };
  w.a.updateInstalled.Set(true);
  w.a.OpenUpdateDialog();
  w.Frame();
  w.Press("Restart Now");
  EXPECT_EQ(relaunched, 1);
  EXPECT_FALSE(w.a.updateDialogOpen.Peek());
}

// The close button is the round cross of the other dialogs, not a text glyph
// in a box of its own size.
TEST(UpdateDialog, TheCloseButtonIsTheSharedCross) {
  DialogWin w;
  w.Offer("notes");
  w.a.OpenUpdateDialog();
  w.Frame();
  const nodeID close = w.Labelled("Close");
  ASSERT_NE(close, 0u);
  int crosses = 0;
  w.Walk(close, [&](nodeID c) {
    // The cast gives null for other widgets and for nodes without one, and those add 0 to the
    // count.
    auto* icon = dynamic_cast<vesk::ui::iconState*>(w.e().x(c).widget.get());
    crosses += icon && icon->s == tables().iconClose;
  });
  EXPECT_EQ(crosses, 1);
  EXPECT_FALSE(w.Shows("\u00d7"));
  EXPECT_FLOAT_EQ(w.e().n(close).w, 15 + 16) << "the round button around a 15 px icon";
}

TEST(UpdateDialog, ALanguageChangeRebuildsWithoutClosing) {
  DialogWin w;
  w.Offer("");
  w.a.OpenUpdateDialog();
  w.Frame();
  // Keeping the same root id shows that the layer survived and that its content alone was rebuilt
  // in the new language.
  const nodeID root = w.Root();
  EXPECT_TRUE(w.Shows("Download & Install"));
  w.a.SetLanguageMode("zh");
  w.Frame();
  EXPECT_TRUE(w.a.updateDialogOpen.Peek());
  EXPECT_EQ(w.Root(), root);
  EXPECT_TRUE(w.Shows("发现新版本"));
  EXPECT_TRUE(w.Shows("下载更新"));
  EXPECT_FALSE(w.Shows("Download & Install"));
  EXPECT_NE(w.Labelled("关闭"), 0u);
  EXPECT_EQ(w.e().x(w.e().layers[0].panel).label, "软件更新");
}

}  // namespace
}  // namespace orvan::app
