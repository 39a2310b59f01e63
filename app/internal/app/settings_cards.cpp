// The cards of the settings sections. Each list holds the section's cards in
// display order; the frame renders and searches them (settings_view.h). Every
// control works on a local signal made from the App's value each time the card
// runs, and its handler writes the App signal and then the store.
#include <algorithm>
#include <string>
#include <vector>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "app/internal/emby/types.h"
#include "framework/style/options.h"
#include "framework/ui/bindings.h"
#include "framework/ui/button.h"
#include "framework/ui/control.h"
#include "framework/ui/input.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/progress.h"
#include "framework/ui/regions.h"
#include "framework/ui/text_node.h"
#include "framework/ui/theme.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;

namespace {

// Goes to vesk::ui::roleColor for the button that clears all caches, which uses the result as text
// colour and, at 0.16 alpha, as fill.
constexpr uint8_t kRoleDanger = 12;

}  // namespace

// Index 0 doubles as the fallback: "default" and a mode these maps don't know both light the first
// segment. The other way, an index outside 1 and 2 becomes "default", so a pick can't store an
// unknown mode.
int subModeToIndex(std::string_view mode) { return mode == "always" ? 1 : mode == "none" ? 2 : 0; }
std::string indexToSubMode(int i) { return i == 1 ? "always" : i == 2 ? "none" : "default"; }
// The limits lie halfway between the presets 0.8, 1.0, 1.2 and 1.4, so a scale that isn't exactly
// a preset still finds its nearest one. A stored 1.25 is not below 1.1 but is below 1.3, so it
// shows as index 2; picking that segment would store 1.2.
int subScaleToIndex(double v) { return v < 0.9 ? 0 : v < 1.1 ? 1 : v < 1.3 ? 2 : 3; }
// Index 1 and anything out of range share the last branch and give 1.0, the same scale the reset
// sets.
double indexToSubScale(int i) { return i == 0 ? 0.8 : i == 2 ? 1.2 : i == 3 ? 1.4 : 1.0; }
// Bands around the presets 100, 95 and 90: 98 and up is index 0, 93 to 97 is index 1, 92 and down
// is index 2. Larger positions are nearer the bottom edge, so the index grows as the value falls.
int subPosToIndex(int64_t v) { return v <= 92 ? 2 : v >= 98 ? 0 : 1; }
int64_t indexToSubPos(int i) { return i == 1 ? 95 : i == 2 ? 90 : 100; }
// A quota of 0 means no limit and has its own segment, index 4. A size that isn't offered, such as
// 700, lands on index 1 and shows as 512M until the user picks something.
int cacheQuotaToIndex(int64_t mb) {
  return mb == 256 ? 0 : mb == 1024 ? 2 : mb == 2048 ? 3 : mb == 0 ? 4 : 1;
}
// Index 4 is past the table on purpose and gives 0, no limit. Because other out-of-range indexes
// give 0 too, a new size needs the table, the bound 3, cacheQuotaToIndex and the segment labels
// changed together.
int64_t indexToCacheQuota(int i) {
  constexpr int64_t kQuotas[] = {256, 512, 1024, 2048};
  return i >= 0 && i <= 3 ? kQuotas[i] : 0;
}
// Here 0 days means that posters never expire, and it maps to the last segment. Values other than
// 7, 90 and 0 read as index 1, the 30-day choice.
int cacheDaysToIndex(int64_t days) { return days == 7 ? 0 : days == 90 ? 2 : days == 0 ? 3 : 1; }
int64_t indexToCacheDays(int i) { return i == 0 ? 7 : i == 1 ? 30 : i == 2 ? 90 : 0; }
// There is no unlimited buffer, so 0 is treated like other sizes that aren't offered and shows as
// index 1, 256 MB. indexToVideoBuf falls back to the same size.
int videoBufToIndex(int64_t mb) { return mb == 128 ? 0 : mb == 512 ? 2 : mb == 1024 ? 3 : 1; }
int64_t indexToVideoBuf(int i) {
  constexpr int64_t kSizes[] = {128, 256, 512, 1024};
  return i >= 0 && i <= 3 ? kSizes[i] : 256;
}

namespace {

// Pairs the code that is stored with the two labels a select may show for it.
struct subLangLabel {
  std::string_view code, en, zh;
};
// The table order is the order in the select. The Auto row has to stay first, because
// subLangToLabel falls back to row 0, and labels must stay unique, because labelToSubLang finds
// the row by its label alone.
constexpr subLangLabel kSubLangs[] = {
    {"", "Auto (ZH / EN)", "自动（中 / 英）"},
    {"zh", "Chinese", "中文优先"},
    {"en", "English", "英语优先"},
    {"ja", "Japanese", "日语优先"},
};

}  // namespace

// Builds the labels anew on each call, so they come out in the language tr uses at that moment.
std::vector<std::string> App::subLangChoices() {
  std::vector<std::string> out;
  for (const subLangLabel& l : kSubLangs) out.push_back(tr(l.en, l.zh));
  return out;
}

// Skips the empty code in the search and lets it fall through to row 0, together with codes the
// table lacks. So "ja" gives the Japanese label, while "" and "fr" both give the Auto label.
std::string App::subLangToLabel(std::string_view code) {
  for (const subLangLabel& l : kSubLangs) {
    if (!l.code.empty() && l.code == code) return tr(l.en, l.zh);
  }
  return tr(kSubLangs[0].en, kSubLangs[0].zh);
}

// Compares with both languages, so the result doesn't depend on the display language: "Chinese"
// and "中文优先" both give "zh". An unknown label gives the empty code, the same as Auto.
std::string labelToSubLang(std::string_view label) {
  for (const subLangLabel& l : kSubLangs) {
    if (label == l.en || label == l.zh) return std::string(l.code);
  }
  return "";
}

// Two cards: the first decides whether and in which language subtitles appear, the second how they
// look. The lambdas keep `this` and read the App's values when they run, not when this list is
// built.
std::vector<settingsCardSpec> App::settingsSubtitlesCards() {
  settingsCardFn first = [this](const settingsRowFn& row, const settingsBlockFn&) {
    row(tr("Subtitle Mode", "字幕模式"),
        tr("Control whether subtitles enable automatically on playback", "控制播放时是否自动开启字幕（关闭后仍可手动选择）"),
        [this] {
          // The index is a starting value. Nothing here writes it again when subMode changes
          // elsewhere, so the row has to be built again to show such a change.
          auto idx = vesk::ui::NewSignal(subModeToIndex(subMode.Peek()));
          segmentedControl(idx, tr("Subtitle Mode", "字幕模式"),
                           [this](int i) {
                             subMode.Set(indexToSubMode(i));
                             if (store) (void)store->SetSubMode(indexToSubMode(i));
                           },
                           {tr("Default", "默认"), tr("Always", "始终"), tr("Off", "关闭")});
        });
    row(tr("Preferred Language", "首选字幕语言"),
        tr("Priority language for embedded and external subtitles", "自动匹配内嵌与外挂字幕时的语言优先级"), [this] {
          auto label = vesk::ui::NewSignal(subLangToLabel(preferredSub.Peek()));
          // The select reports through its label signal rather than through a click handler.
          // watchLater swallows the first run, so building the row doesn't write the unchanged
          // language back to the store.
          watchLater(label, [this](const std::string& now) {
            const std::string code = labelToSubLang(now);
            preferredSub.Set(code);
            if (store) (void)store->SetPreferredSub(code);
          });
          styledSelect(label, subLangChoices(), tr("Preferred Subtitle Language", "首选字幕语言"), 162);
        });
  };
  settingsCardFn second = [this](const settingsRowFn& row, const settingsBlockFn&) {
    row(tr("Default Size", "默认字幕大小"), tr("Initial font scale when starting playback", "开始播放时的默认字幕缩放比例"),
        [this] {
          auto idx = vesk::ui::NewSignal(subScaleToIndex(subScale.Peek()));
          segmentedControl(idx, tr("Subtitle Size", "默认字幕大小"),
                           [this](int i) {
                             // Picking the third segment passes i = 2, so both the signal and the
                             // store get 1.2. Converting the index in both places keeps them on
                             // the same preset.
                             subScale.Set(indexToSubScale(i));
                             if (store) (void)store->SetSubScale(indexToSubScale(i));
                           },
                           {tr("Small", "小"), tr("Normal", "标准"), tr("Large", "较大"), tr("XL", "大")});
        });
    row(tr("Vertical Position", "字幕垂直位置"),
        tr("Adjust subtitle distance from the bottom edge", "调整字幕距离画面底部的高度"), [this] {
          auto idx = vesk::ui::NewSignal(subPosToIndex(subPos.Peek()));
          segmentedControl(idx, tr("Subtitle Position", "字幕垂直位置"),
                           [this](int i) {
                             subPos.Set(indexToSubPos(i));
                             if (store) (void)store->SetSubPos(indexToSubPos(i));
                           },
                           {tr("Bottom", "底部"), tr("Raised", "稍高"), tr("Higher", "偏高")});
        });
    // Serves as the row's title and the switch's label. The row's body captures its own copy, so
    // it doesn't lean on this local string.
    const std::string ass = tr("Override ASS Styling", "强制统一 ASS 样式");
    row(ass,
        tr("Apply size and position settings to styled ASS/SSA subtitles too",
           "开启后，字幕大小和位置也将覆盖 ASS 特效字幕"),
        [this, ass] {
          // The switch gets the App's own signal, as a bool needs no index or label mapping. It
          // therefore has no separate starting value that could lag behind subOverrideASS.
          settingsSwitch(subOverrideASS, ass, [this](bool on) {
            subOverrideASS.Set(on);
            if (store) (void)store->SetSubOverrideASS(on);
          });
        });
  };
  return {{first}, {second}};
}

std::vector<settingsCardSpec> App::settingsRemoteCards() {
  settingsCardFn card = [this](const settingsRowFn& row, const settingsBlockFn& block) {
    const std::string title = tr("Phone Web Remote", "手机网页遥控器");
    // The handler leaves everything to SetRemoteEnabled, which makes that method the one place to
    // change if turning the remote on needs more work.
    row(title,
        tr("Scan the QR code from your phone to control playback, tracks, subtitles, and volume over LAN or Tailscale",
           "用手机扫码打开网页即可通过局域网或 Tailscale 控制播放、进度、音量、音轨与字幕（支持全部 5 种媒体源）"),
        [this, title] { settingsSwitch(remoteEnabled, title, [this](bool on) { SetRemoteEnabled(on); }); });
    // A block draws its own content and has no title or subtitle, so its first argument carries
    // the words the search can match.
    block(tr("QR code phone mobile remote pairing PIN LAN Tailscale link", "二维码 手机 遥控 配对码 局域网 链接"),
          [this] { remotePairingCard(false); });
  };
  return {{card}};
}

// Reads both signals with Get, so a text bound to this method follows new statistics as well as a
// new quota. Call it from inside such a text function rather than storing its result, or the line
// stops updating.
std::string App::storageSummary() {
  const cacheStatistics st = cacheStats.Get();
  const int64_t quota = imageCacheMaxMB.Get();
  const std::string size = emby::FormatBytes(st.DiskBytes);
  // A quota below 1 leaves out the "/ limit" part. With a quota of 512 the line shows the size, a
  // slash, the formatted quota and the file count.
  std::string text = quota < 1 ? trf("Posters %s (unlimited) · %d files", "海报缓存 %s（无上限）· %d 个文件", size,
                                     st.DiskFiles)
                               : trf("Posters %s / %s · %d files", "海报缓存 %s / %s · %d 个文件", size,
                                     formatMBQuota(quota), st.DiskFiles);
  if (st.TempBytes >= 1) {
    // Wraps the finished line as the first argument, so the temp part is appended to either form
    // above. Temp bytes are listed apart and are not part of the size measured against the quota.
    text = trf("%s · +%s temp", "%s · 另含 %s 临时文件", text, emby::FormatBytes(st.TempBytes));
  }
  return text;
}

// The four cards go from what the caches hold, through the limits and the playback buffer, to the
// reset.
std::vector<settingsCardSpec> App::settingsStorageCards() {
  // A function rather than a value, so that buttons given it follow cacheBusy while the card is
  // open. The buttons that refresh, clear or prune share it, which keeps a second cache job from
  // being started by click during the first; Open Folder stays usable.
  auto busy = [this] { return cacheBusy.Get(); };
  settingsCardFn usage = [this, busy](const settingsRowFn&, const settingsBlockFn& block) {
    const colorTokens& c = appColors();
    block(tr("Storage Usage disk posters open folder", "本地存储占用 海报缓存 打开目录"), [this, busy, &c] {
      vesk::ui::Column().Style({s::Width(s::Percent(100)), s::Padding(12, 16), s::Gap(10)}).Children([&] {
        vesk::ui::Row()
            .Style({s::Width(s::Percent(100)), s::Align(s::Alignment::Center), s::Justify(s::Alignment::SpaceBetween),
                    s::Gap(10)})
            .Children([&] {
              vesk::ui::Column().Style({s::Grow(1), s::MinWidth(0), s::Gap(2)}).Children([&] {
                vesk::ui::Text(tr("Storage Usage", "本地存储占用"))
                    .Style({s::FontSize(13.5f), s::FontWeight(600), s::TextColor(c.text)});
                vesk::ui::Text([this] { return storageSummary(); })
                    .Style({s::FontSize(11.5f), s::TextColor(c.textSecondary), s::SingleLine(true)});
              });
              vesk::ui::Row().Style({s::NoShrink(true), s::Align(s::Alignment::Center), s::Gap(6)}).Children([&] {
                pillButton(nullptr, tr("Refresh", "刷新"), c.card, c.text)
                    .Style({s::Height(28), s::Padding(0, 10)})
                    .Disabled(busy)
                    .OnClick([this] { refreshCacheStats(); });
                pillButton(nullptr, tr("Open Folder", "打开目录"), c.card, c.text)
                    .Style({s::Height(28), s::Padding(0, 10)})
                    .OnClick([this] { OpenCacheDir(); });
              });
            });
        // Without a limit there is no share to draw, so a quota of 0 hides the bar and leaves the
        // summary text.
        vesk::ui::Show([this] { return imageCacheMaxMB.Get() > 0; }, [this] {
          vesk::ui::ProgressBar([this] {
            // The quota is in MB and DiskBytes in bytes, hence the factor 1048576. With 512 MB the
            // limit is 536870912, and 134217728 bytes on disk give 0.25. The test for limit > 0
            // keeps the division defined even if this runs with a quota of 0, and the clamp shows
            // a cache above its quota as a full bar.
            const double limit = static_cast<double>(imageCacheMaxMB.Get()) * 1048576.0;
            const double v = limit > 0 ? static_cast<double>(cacheStats.Get().DiskBytes) / limit : 0;
            return std::clamp(v, 0.0, 1.0);
          })
              .Label(tr("Disk cache usage", "磁盘缓存占比"))
              .Style({s::Width(s::Percent(100))});
        });
      });
    });
    // One row of the clearing actions. `detail` is a function because its text must follow
    // cacheStats, while the other strings are fixed for this run of the card.
    struct action {
      std::string keywords, title;
      std::function<std::string()> detail;
      std::string button;
      std::function<void()> click;
    };
    const action actions[] = {
        {tr("Poster Artwork Cache clear disk", "海报与封面磁盘缓存 清理"), tr("Poster & Artwork Cache", "海报与封面磁盘缓存"),
         [this] {
           const cacheStatistics st = cacheStats.Get();
           // Both numbers must be 0 for the cache to count as empty, so files of zero length are
           // still reported with their count.
           if (st.DiskFiles == 0 && st.DiskBytes == 0) return tr("Disk cache is empty", "本地磁盘缓存为空");
           return trf("%s · %d cached images", "%s · %d 张本地缓存图片", emby::FormatBytes(st.DiskBytes),
                      st.DiskFiles);
         },
         tr("Clear", "清理"), [this] { ClearImageDiskCache(); }},
        {tr("Memory Library Index RAM release", "内存与媒体库索引缓存 释放"),
         tr("Memory & Library Index", "内存与媒体库索引缓存"),
         [this] {
           const cacheStatistics st = cacheStats.Get();
           return trf("%d / %d bitmaps in RAM · %d library views", "已解码图片 %d / %d 张 · 媒体库索引 %d 项",
                      st.MemImages, st.MemCapacity, st.LibEntries);
         },
         tr("Release", "释放"), [this] { ClearMemoryCaches(); }},
        {tr("Download Temp Files clean", "下载与临时文件 清理"), tr("Download & Temp Files", "下载与临时文件"),
         [this] {
           const cacheStatistics st = cacheStats.Get();
           // Tests the item count, not the bytes, so leftovers without content still appear here.
           // The summary line tests TempBytes and leaves its temp part out in that case.
           if (st.TempItems == 0) return tr("No leftover temporary files", "暂无遗留临时文件");
           return trf("%s · %d temporary items", "%s · %d 项残留临时文件", emby::FormatBytes(st.TempBytes),
                      st.TempItems);
         },
         tr("Clean", "清理"), [this] { ClearTempCaches(); }},
    };
    for (const action& a : actions) {
      block(a.keywords, [&a, busy, &c] {
        vesk::ui::Row()
            .Style({s::Width(s::Percent(100)), s::Padding(12, 16), s::Align(s::Alignment::Center),
                    s::Justify(s::Alignment::SpaceBetween), s::Gap(12)})
            .Children([&] {
              vesk::ui::Column().Style({s::Grow(1), s::MinWidth(0), s::Gap(2)}).Children([&] {
                vesk::ui::Text(a.title).Style({s::FontSize(13), s::FontWeight(500), s::TextColor(c.text)});
                vesk::ui::Text(a.detail).Style({s::FontSize(11.5f), s::TextColor(c.textSecondary)});
              });
              pillButton(nullptr, a.button, c.card, c.text)
                  .Style({s::Height(28), s::Padding(0, 12)})
                  .Disabled(busy)
                  .OnClick(a.click);
            });
      });
    }
    // One block holds both buttons, so its search words cover both: a search for either brings up
    // the pair.
    block(tr("Prune Now Clear All Caches", "按策略整理 一键清理全部缓存"), [this, busy, &c] {
      vesk::ui::Row()
          .Style({s::Width(s::Percent(100)), s::Padding(12, 16), s::Align(s::Alignment::Center),
                  s::Justify(s::Alignment::End), s::Gap(8)})
          .Children([&] {
            pillButton(nullptr, tr("Prune Now", "按策略整理"), c.card, c.text)
                .Style({s::Height(30), s::Padding(0, 14)})
                .Disabled(busy)
                .OnClick([this] { PruneImageCacheNow(); });
            const s::Color danger = vesk::ui::roleColor(kRoleDanger);
            pillButton(nullptr, tr("Clear All Caches", "一键清理全部缓存"), danger.Alpha(0.16f), danger)
                .Style({s::Height(30), s::Padding(0, 14)})
                .Disabled(busy)
                .OnClick([this] { ClearAllCaches(); });
          });
    });
  };
  settingsCardFn limits = [this](const settingsRowFn& row, const settingsBlockFn&) {
    const std::string quota = tr("Disk Cache Quota", "磁盘缓存上限");
    row(quota,
        tr("Automatically evict least-recently-used posters once exceeded", "超出容量上限时自动按最近访问顺序清理旧海报"),
        [this, quota] {
          // The setters take the real value, not the index. Picking "None" passes 4, which
          // indexToCacheQuota turns into 0, no limit. The labels below must keep the order of that
          // map.
          auto idx = vesk::ui::NewSignal(cacheQuotaToIndex(imageCacheMaxMB.Peek()));
          segmentedControl(idx, quota, [this](int i) { SetImageCacheMaxMB(indexToCacheQuota(i)); },
                           {"256M", "512M", "1G", "2G", tr("None", "不限")});
        });
    const std::string expire = tr("Auto-Expire After", "自动过期清理");
    row(expire,
        tr("Remove cached posters not accessed within this window", "自动清理超过指定天数未访问的本地海报文件"),
        [this, expire] {
          // "Never" is index 3 and becomes 0 days.
          auto idx = vesk::ui::NewSignal(cacheDaysToIndex(imageCacheDays.Peek()));
          segmentedControl(idx, expire, [this](int i) { SetImageCacheDays(indexToCacheDays(i)); },
                           {tr("7d", "7天"), tr("30d", "30天"), tr("90d", "90天"), tr("Never", "永不")});
        });
    const std::string thumbs = tr("SMB / WebDAV Video Thumbnails", "SMB / WebDAV 视频封面生成");
    row(thumbs,
        tr("Extract a frame cover for SMB and WebDAV videos without posters (cached locally)",
           "为没有海报的 SMB / WebDAV 视频按需提取画面帧作封面并缓存到本地"),
        [this, thumbs] {
          settingsSwitch(remoteThumbsEnabled, thumbs, [this](bool on) {
            remoteThumbsEnabled.Set(on);
            if (store) (void)store->SetRemoteThumbnailsEnabled(on);
          });
        });
  };
  settingsCardFn buffer = [this](const settingsRowFn& row, const settingsBlockFn&) {
    const std::string title = tr("Playback Buffer Size", "视频播放缓冲大小");
    row(title,
        tr("Forward RAM buffer for smoother seeking (applies on next play)",
           "视频播放内存预读缓冲上限，越大拖动越流畅（下次播放生效）"),
        [this, title] {
          // The setter changes the setting for later playback; as the subtitle says, a running
          // video keeps its buffer.
          auto idx = vesk::ui::NewSignal(videoBufToIndex(videoBufferMB.Peek()));
          segmentedControl(idx, title, [this](int i) { SetVideoBufferMB(indexToVideoBuf(i)); },
                           {"128M", "256M", "512M", "1G"});
        });
  };
  settingsCardFn reset = [this](const settingsRowFn& row, const settingsBlockFn&) {
    row(tr("Reset to Defaults", "恢复默认设置"),
        tr("Restore playback, subtitle, and cache preferences to defaults", "将播放、字幕与缓存策略重置为默认值"),
        [this] {
          const colorTokens& c = appColors();
          const std::string label = tr("Reset Defaults", "恢复默认");
          Element b = vesk::ui::ButtonBase()
                          .Label(label)
                          .Style({s::Height(28), s::Padding(0, 12), s::Radius(999), s::NoShrink(true),
                                  s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center),
                                  s::Background(transparentColor()), s::TextColor(c.textSecondary),
                                  s::BorderWidth(0.5), s::BorderColor(tables().panelBorder),
                                  s::Hover(s::Of(s::Background(s::LightDark(rgba(20, 20, 26, 0x0b),
                                                                              rgba(255, 255, 255, 0x0f))),
                                                 s::TextColor(c.text))),
                                  vesk::ui::Animate(tables().colorTransition)})
                          .OnClick([this] { confirmResetOpen.Set(true); });
          // This button is built from ButtonBase instead of pillButton, so its label text, border
          // and hover colours are set by hand here. Its click just opens the confirmation, and no
          // setting changes at that point.
          vesk::ui::FocusRing(b, false);
          b.Children([&] {
            vesk::ui::Text(label).Style({s::FontSize(12), s::FontWeight(500), s::NoWrap(true)});
          });
        });
  };
  return {{usage}, {limits}, {buffer}, {reset}};
}

}  // namespace orvan::app
