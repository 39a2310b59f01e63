#include <gtk/gtk.h>

#include <fstream>

#include <gtest/gtest.h>

#include "framework/base/testing/temp_dir.h"
#include "framework/base/testing/x_server.h"
#include "framework/internal/gtk/testenv_test.h"

namespace vesk::gtk {
namespace {

using testing::Pump;
using testing::Settle;
using testing::TheBackend;

// The open dialog with |title| once it is shown and has the keyboard.
bool DialogActive(const char* title) {
  GList* all = gtk_window_list_toplevels();
  bool found = false;
  for (GList* it = all; it; it = it->next) {
    GtkWindow* w = GTK_WINDOW(it->data);
    const char* t = gtk_window_get_title(w);
    if (t && std::string(t) == title && gtk_widget_get_mapped(GTK_WIDGET(w)) && gtk_window_is_active(w)) found = true;
  }
  g_list_free(all);
  return found;
}

void Keys(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  vesk::testing::RunProgram(argv);
  Settle(std::chrono::milliseconds(200));
}

struct Answer {
  bool done = false;
  std::vector<std::string> paths;
  std::optional<Error> err;
};

void Open(const platform::OpenDialogOptions& o, Answer* a) {
  TheBackend().Dialogs()->ShowOpenDialog(nullptr, o, [a](std::vector<std::string> paths, std::optional<Error> err) {
    a->done = true;
    a->paths = std::move(paths);
    a->err = std::move(err);
  });
}

TEST(OpenDialog, ReturnsThePathTypedIntoIt) {
  vesk::testing::TempDir dir;
  std::string file = dir.path() + "/movie.mkv";
  std::ofstream(file) << "x";
  platform::OpenDialogOptions o;
  o.Title = "Pick a film";
  o.OpenFiles = true;
  o.DefaultPath = dir.path();
  o.Filters = {{"Videos", {"mkv", "mp4"}, {}}};
  Answer a;
  Open(o, &a);
  ASSERT_TRUE(Pump([] { return DialogActive("Pick a film"); }));
  Settle();
  Keys({"key", "ctrl+l"});
  Keys({"type", "--delay", "20", file});
  Keys({"key", "Return"});
  ASSERT_TRUE(Pump([&] { return a.done; }));
  EXPECT_FALSE(a.err);
  EXPECT_EQ(a.paths, std::vector<std::string>{file});
}

TEST(OpenDialog, CancelGivesNoPathsAndNoError) {
  platform::OpenDialogOptions o;
  o.Title = "Pick a folder";
  o.OpenDirectories = true;
  Answer a;
  Open(o, &a);
  ASSERT_TRUE(Pump([] { return DialogActive("Pick a folder"); }));
  Settle();
  Keys({"key", "Escape"});
  ASSERT_TRUE(Pump([&] { return a.done; }));
  EXPECT_FALSE(a.err);
  EXPECT_TRUE(a.paths.empty());
}

TEST(OpenDialog, AnOpenDialogIsAnsweredWhenTheApplicationFinishes) {
  platform::OpenDialogOptions o;
  o.Title = "Left open";
  Answer a;
  Open(o, &a);
  ASSERT_TRUE(Pump([] { return DialogActive("Left open"); }));
  TheBackend().Exiting();
  TheBackend().rearmExitingForTest();
  EXPECT_TRUE(a.done);
  EXPECT_TRUE(a.paths.empty());
}

}  // namespace
}  // namespace vesk::gtk
