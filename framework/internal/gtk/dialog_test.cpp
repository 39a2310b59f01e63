/*
 * Checks how the backend's open dialog answers: with a typed path, on cancel, with a closed
 * parent, and when the application is finishing or has finished. Open returns without waiting, and
 * the callback later fills an Answer on the test's stack, so a dialog must be answered before its
 * test returns. Tests that use the keyboard wait for DialogActive first, while those that look at
 * the widget use Shown directly after Open. Exiting changes the state of the shared backend, so
 * rearmExitingForTest has to follow it or later tests would find the application finished.
 */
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
  // The list is the caller's to free, the windows in it are not. Nothing in the loop runs
  // callbacks that could destroy a window, so no references are taken.
  GList* all = gtk_window_list_toplevels();
  bool found = false;
  for (GList* it = all; it; it = it->next) {
    GtkWindow* w = GTK_WINDOW(it->data);
    const char* t = gtk_window_get_title(w);
    // Being active matters because xdotool types into whatever window has the keyboard. A window
    // without a title gives null.
    if (t && std::string(t) == title && gtk_widget_get_mapped(GTK_WIDGET(w)) && gtk_window_is_active(w)) found = true;
  }
  g_list_free(all);
  return found;
}

// The pause lets the dialog act on one set of keys before the next is sent.
void Keys(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  vesk::testing::RunProgram(argv);
  Settle(std::chrono::milliseconds(200));
}

// Cancelling gives no paths and no error, which looks just like an unanswered request; done tells
// the two apart.
struct Answer {
  bool done = false;
  std::vector<std::string> paths;
  std::optional<Error> err;
};

// The callback holds the raw pointer, so the Answer must live until the dialog is answered.
void Open(const platform::OpenDialogOptions& o, Answer* a, platform::Window* parent = nullptr) {
  TheBackend().Dialogs()->ShowOpenDialog(parent, o, [a](std::vector<std::string> paths, std::optional<Error> err) {
    a->done = true;
    a->paths = std::move(paths);
    a->err = std::move(err);
  });
}

TEST(OpenDialog, ReturnsThePathTypedIntoIt) {
  vesk::testing::TempDir dir;
  std::string file = dir.path() + "/movie.mkv";
  // The temporary stream closes at the end of this statement, so the file exists before the dialog
  // opens.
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
  // Ctrl+L opens the location entry of GTK's file chooser, which takes a full path.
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
  // No Pump follows: the callback must have run by the time Exiting returns.
  TheBackend().Exiting();
  TheBackend().rearmExitingForTest();
  EXPECT_TRUE(a.done);
  EXPECT_TRUE(a.paths.empty());
}

// The shown top-level window titled |title|, or null.
GtkWindow* Shown(const char* title) {
  // Asks for visibility alone, not for mapping or focus, so it can be used right after Open
  // without running the loop.
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* it = all; it; it = it->next) {
    GtkWindow* w = GTK_WINDOW(it->data);
    const char* t = gtk_window_get_title(w);
    if (t && std::string(t) == title && gtk_widget_get_visible(GTK_WIDGET(w))) found = w;
  }
  g_list_free(all);
  return found;
}

int g_criticals = 0;
void CountCriticals(const gchar*, GLogLevelFlags level, const gchar*, gpointer) {
  // The level is a bit mask that can carry further flags, so it is tested with & and not compared.
  if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) ++g_criticals;
}

// The framework keeps a window's native side after it closes, so a dialog can
// still be asked for with it as the parent: its GTK window is gone by then.
TEST(OpenDialog, AClosedParentLeavesTheDialogWithoutOwner) {
  platform::WindowOptions wo;
  wo.Title = "closed parent";
  wo.Width = 200;
  wo.Height = 150;
  wo.Closable = wo.Focusable = true;
  // Declared before the parent window, which points to it, and so destroyed after it.
  testing::RecordingWindow h;
  auto made = TheBackend().NewWindow(wo, &h);
  ASSERT_TRUE(made.has_value());
  std::unique_ptr<platform::Window> parent = std::move(*made);
  parent->Show();
  parent->Close();
  ASSERT_TRUE(Pump([&] { return h.Saw("Closed"); }));
  platform::OpenDialogOptions o;
  o.Title = "Orphan";
  Answer a;
  g_criticals = 0;
  GLogFunc before = g_log_set_default_handler(CountCriticals, nullptr);
  Open(o, &a, parent.get());
  // Restored before the assertions, since a failing ASSERT returns and would leave the counting
  // handler installed.
  g_log_set_default_handler(before, nullptr);
  GtkWindow* dialog = Shown("Orphan");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(gtk_window_get_transient_for(dialog), nullptr);
  EXPECT_EQ(g_criticals, 0) << "GTK was handed the closed window";
  TheBackend().Exiting();
  TheBackend().rearmExitingForTest();
  EXPECT_TRUE(a.done);
  EXPECT_FALSE(a.err);
}

// Once the application has finished no loop is left to answer a dialog: one
// asked for then (a request still queued) must not wait for the user.
TEST(OpenDialog, AskedForAfterTheApplicationFinishedIsAnsweredAtOnce) {
  TheBackend().Exiting();
  platform::OpenDialogOptions o;
  o.Title = "Too late";
  Answer a;
  Open(o, &a);
  // Read before the backend is rearmed, while the application still counts as finished.
  const bool shown = Shown("Too late") != nullptr;
  TheBackend().rearmExitingForTest();
  // Reached when the request was left open. It has to be answered here, because FAIL returns and
  // the callback points at a, which is then gone.
  if (!a.done) {
    // Answers the dialog that was shown after all.
    TheBackend().Exiting();
    TheBackend().rearmExitingForTest();
    FAIL() << "the request waited for an answer";
  }
  // A late request gets an error, unlike a dialog that was already open when Exiting came.
  EXPECT_TRUE(a.err);
  EXPECT_TRUE(a.paths.empty());
  EXPECT_FALSE(shown);
}

// A GTK filter without a rule lists no file at all; the first one added is
// the one the dialog opens with.
TEST(OpenDialog, FiltersWithoutAnyPatternAreLeftOut) {
  // The first two filters have no usable rule: one is empty, the other has only blank types. A
  // rule of either kind is enough to be kept, as "By type" shows.
  platform::OpenDialogOptions o;
  o.Title = "Filtered";
  o.OpenFiles = true;
  o.Filters = {{"Nothing", {}, {}},
               {"Blank types", {}, {"", "  "}},
               {"Videos", {"mkv"}, {"video/*"}},
               {"By type", {}, {"video/mp4"}},
               {"All files", {"*"}, {}}};
  Answer a;
  Open(o, &a);
  GtkWindow* dialog = Shown("Filtered");
  ASSERT_NE(dialog, nullptr);
  std::vector<std::string> names;
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
  for (GSList* it = filters; it; it = it->next) names.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(it->data)));
  // Frees the list alone; the filters still belong to the dialog.
  g_slist_free(filters);
  GtkFileFilter* current = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog));
  std::string shown = current ? gtk_file_filter_get_name(current) : "";
  // The response is delivered inside this call, so a.done can be checked at once. The names were
  // copied into strings before it, as they belong to filters of the dialog being closed.
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  EXPECT_TRUE(a.done);
  EXPECT_EQ(names, (std::vector<std::string>{"Videos", "By type", "All files"}));
  EXPECT_EQ(shown, "Videos");
}

}  // namespace
}  // namespace vesk::gtk
