/*
 * Checks the dialog decisions, the MIME lookup and the registry text conversion as plain values,
 * without opening a dialog or reading the registry. A small hand-filled database stands in for the
 * registry's, both in the direct lookups and behind the reader given to fileTypes, where a counter
 * shows how often it is asked. The message box tests compare whole plans first and then run tables
 * of answers through the response mappings.
 */
#include "framework/internal/windows/dialog.h"

#include <gtest/gtest.h>

namespace vesk::windows {
namespace {

// Seven entries go in and four stay: the last three lack an extension, a leading dot, or anything
// registered. ".MP4" is in capitals to show that lookups answer in lower case.
mimeTypes sampleDB() {
  mimeTypes db;
  db.add(".MP4", "video/mp4", "video");
  db.add(".m4v", "video/mp4", "");
  db.add(".mkv", "", "Video");
  db.add(".txt", "text/plain", "text");
  db.add(".", "video/odd", "");       // no extension
  db.add("mp3", "audio/mpeg", "");     // no dot
  db.add(".none", "", "");             // nothing registered
  return db;
}

TEST(MimeTypes, Extensions) {
  const auto db = sampleDB();
  using V = std::vector<std::string>;
  EXPECT_EQ(db.exts.size(), 4u);
  EXPECT_EQ(db.extensions("video/mp4"), (V{".mp4", ".m4v"}));
  // The query is trimmed and matched without regard to case. ".mkv" has no MIME type, so it is
  // found through its third value, "Video", alone.
  EXPECT_EQ(db.extensions("  Video/*\t"), (V{".mp4", ".m4v", ".mkv"}));
  // The answer ".*" becomes "*.*" once fileTypes puts its star in front.
  EXPECT_EQ(db.extensions("*/*"), V{".*"});
  EXPECT_EQ(db.extensions("*"), V{".*"});
  EXPECT_EQ(db.extensions("video/"), V{});
  EXPECT_EQ(db.extensions(""), V{});
  EXPECT_EQ(db.extensions("audio/*"), V{});
}

TEST(RegText, OnlyPlainStrings) {
  const std::u16string v = u"video/mp4";
  std::u16string with_nul = v;
  // A registry value may carry a terminator inside its data; the text must end there and leave out
  // the junk.
  with_nul.push_back(0);
  with_nul += u"junk";
  EXPECT_EQ(regText(v, kRegSz), "video/mp4");
  EXPECT_EQ(regText(with_nul, kRegSz), "video/mp4");
  EXPECT_EQ(regText(v, 2 /* REG_EXPAND_SZ */), "");
  EXPECT_EQ(regText(v, 4 /* REG_DWORD */), "");
  EXPECT_EQ(regText({}, kRegSz), "");
}

TEST(FileTypes, PatternsAndTheOneRead) {
  int reads = 0;
  auto read = [&] {
    ++reads;
    return sampleDB();
  };
  std::vector<platform::FileFilter> f = {
      {"Videos", {"mkv", ".mp4", "*"}, {}},
      {"All", {"*"}, {}},
  };
  EXPECT_EQ(fileTypes(f, read), (std::vector<fileType>{{"Videos", "*.mkv;*.mp4;*.*"}, {"All", "*.*"}}));
  EXPECT_EQ(reads, 0);  // no MIME filter, no registry

  // "*.mp4" is given by hand and found by MIME type, yet appears once in the first filter. The
  // second matches nothing and vanishes. The third keeps its own repeated "mp4" and gains only
  // what is new.
  f = {{"MP4", {"mp4"}, {"video/mp4"}}, {"Nothing", {}, {"x/unknown"}}, {"Group", {"mp4", "mp4"}, {"video/*"}}};
  EXPECT_EQ(fileTypes(f, read),
            (std::vector<fileType>{{"MP4", "*.mp4;*.m4v"}, {"Group", "*.mp4;*.mp4;*.m4v;*.mkv"}}));
  // Three filters name MIME types in that call, and one read serves them all.
  EXPECT_EQ(reads, 1);
  EXPECT_TRUE(fileTypes({{"Empty", {}, {}}}, read).empty());
}

TEST(OpenDialog, BitsLabelsAndStartPlace) {
  platform::OpenDialogOptions o;
  // 0x8 stands for a bit the dialog already had; it must survive.
  EXPECT_EQ(openDialogBits(0x8, o), 0x8u | kFosFileMustExist | kFosPathMustExist | kFosForceFileSystem);
  o.OpenDirectories = o.Multiple = o.ShowHiddenFiles = true;
  // The file-system bit goes in and must be gone in folder mode.
  EXPECT_EQ(openDialogBits(kFosForceFileSystem, o),
            kFosPathMustExist | kFosPickFolders | kFosAllowMultiselect | kFosForceShowHidden);
  EXPECT_EQ(okButtonLabel("_Open"), "Open");
  EXPECT_EQ(okButtonLabel("__"), "");
  EXPECT_EQ(splitDefaultPath(R"(C:\Videos)", true), (startPlace{R"(C:\Videos)", ""}));
  EXPECT_EQ(splitDefaultPath(R"(C:\Videos\new.mkv)", false), (startPlace{R"(C:\Videos)", "new.mkv"}));
  EXPECT_EQ(splitDefaultPath(R"(C:\new.mkv)", false), (startPlace{R"(C:\)", "new.mkv"}));
  EXPECT_EQ(splitDefaultPath("new.mkv", false), (startPlace{"", "new.mkv"}));
  EXPECT_EQ(splitDefaultPath("", false), startPlace{});
  EXPECT_EQ(currentTexts(std::nullopt).NotAFolder, "This location can\u2019t be chosen. Choose a folder instead.");
  platform::Texts fr;
  fr.OK = "D'accord";
  EXPECT_EQ(currentTexts(fr).OK, "D'accord");
}

TEST(TaskDialog, Configuration) {
  platform::MessageBoxOptions o;
  o.Type = "question";
  o.Message = "Delete?";
  o.Buttons = {"Keep", "Delete", "Ask later"};
  o.DefaultID = 1;
  o.CheckboxLabel = "Remember";
  o.CheckboxChecked = true;
  const auto p = taskDialog(o, true, "Orvan");
  // The owner adds the relative position and the ticked box its own flag; the next plan has
  // neither and keeps just the two base flags.
  EXPECT_EQ(p.flags, kTdfAllowCancellation | kTdfSizeToContent | kTdfPositionRelative | kTdfVerificationChecked);
  EXPECT_EQ(p.icon, 0xFFFD);
  // No title was set, so the application's name is used.
  EXPECT_EQ(p.title, "Orvan");
  EXPECT_FALSE(p.content);
  EXPECT_EQ(p.verification, "Remember");
  ASSERT_EQ(p.buttons.size(), 3u);
  EXPECT_EQ(p.buttons[2], (std::pair<int, std::string>{102, "Ask later"}));
  EXPECT_EQ(p.defaultButton, 101);

  platform::MessageBoxOptions none;
  none.Type = "warning";
  none.Title = "T";
  none.Detail = "d";
  const auto q = taskDialog(none, false, "Orvan");
  EXPECT_EQ(q.flags, kTdfAllowCancellation | kTdfSizeToContent);
  EXPECT_EQ(q.icon, 0xFFFF);
  EXPECT_EQ(q.title, "T");
  EXPECT_EQ(q.content, "d");
  ASSERT_EQ(q.buttons.size(), 1u);
  EXPECT_EQ(q.buttons[0].second, "OK");
  // DefaultID is left untouched here, so its initial value must select the first button, 100 + 0.
  EXPECT_EQ(q.defaultButton, 100);
  for (const char* type : {"error", "other"}) {
    none.Type = type;
    EXPECT_EQ(taskDialog(none, false, "").icon, std::string(type) == "error" ? 0xFFFE : 0);
  }
  // A default outside the buttons (or one whose id would overflow) names none.
  for (int64_t bad : {int64_t{-1}, int64_t{1}, INT64_MAX}) {
    // With one label, 1 is the first index past the end, and the largest value shows that the
    // range is tested before narrowing to int.
    none.DefaultID = bad;
    EXPECT_EQ(taskDialog(none, false, "").defaultButton, 0) << bad;
  }
}

TEST(TaskDialog, Response) {
  struct C {
    bool ok;
    int pressed;
    size_t labels;
    int64_t cancel, want;
  };
  // 103 lies just past three labels and 99 just below the first id, so they give the cancel id, as
  // does a failed call even with a valid button id.
  const C cases[] = {
      {true, 100, 1, 5, 0}, {true, 102, 3, 0, 2}, {true, 2 /* IDCANCEL */, 3, 0, 0},
      {true, 103, 3, 7, 7}, {false, 100, 3, 9, 9}, {true, 99, 3, -1, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(taskDialogResponse(c.ok, c.pressed, c.labels, c.cancel), c.want) << c.pressed;
}

TEST(LegacyBox, FlagsTextAndResponse) {
  platform::MessageBoxOptions o;
  o.Type = "question";
  o.Message = "m";
  o.Detail = "d";
  const auto p = legacyBox(o, 2);
  EXPECT_EQ(p.flags, 1u | 0x40u);
  EXPECT_EQ(p.text, "m\n\nd");
  EXPECT_EQ(p.caption, "");
  EXPECT_EQ(legacyBox(o, 3).flags, 3u | 0x40u);
  o.Type = "error";
  EXPECT_EQ(legacyBox(o, 1).flags, 0x10u);
  o.Type = "warning";
  // Four labels fit no button set of the plain box, so only the icon bits remain.
  EXPECT_EQ(legacyBox(o, 4).flags, 0x30u);
  struct C {
    int answer;
    size_t labels;
    int64_t cancel, want;
  };
  // Answer 2 gives 1 of two labels and 2 of three, but the cancel id 9 with one label. Answers 0
  // and 3 are not mapped and give the cancel id too.
  const C cases[] = {
      {1, 2, 9, 0}, {6, 3, 9, 0}, {7, 3, 9, 1}, {2, 2, 9, 1}, {2, 3, 9, 2}, {2, 1, 9, 9}, {0, 2, 9, 9}, {3, 3, 4, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(legacyResponse(c.answer, c.labels, c.cancel), c.want) << c.answer;
}

}  // namespace
}  // namespace vesk::windows
