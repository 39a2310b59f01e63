#include <gtk/gtk.h>

#include <algorithm>
#include <future>

#include <gtest/gtest.h>

#include "framework/base/testing/x_server.h"
#include "framework/internal/gtk/services_linux.h"
#include "framework/transfer/transfer.h"
#include "framework/internal/gtk/testenv_test.h"

#include <X11/Xlib.h>
#undef Status

namespace vesk::gtk {
namespace {

using testing::Pump;
using testing::TheBackend;
using vesk::testing::ProgramResult;

// Runs another X client while this process keeps serving its selections.
ProgramResult RunBeside(const std::vector<std::string>& argv, const std::string& input = "") {
  auto f = std::async(std::launch::async, [&] { return vesk::testing::RunProgram(argv, input); });
  Pump([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
       std::chrono::seconds(15));
  return f.get();
}

Backend::ClipboardImpl* Board() { return static_cast<Backend::ClipboardImpl*>(TheBackend().Clipboard()); }

bool Has(const std::string& list, const std::string& line) {
  return ("\n" + list).find("\n" + line + "\n") != std::string::npos;
}

TEST(Clipboard, OtherClientsReadWhatWasWrittenLazily) {
  Board()->WriteText("héllo from vesk");
  EXPECT_TRUE(Board()->owned());
  struct Case {
    const char* target;
    const char* want;
  } cases[] = {{"UTF8_STRING", "héllo from vesk"}, {"text/plain", "héllo from vesk"}};
  for (const Case& c : cases) {
    ProgramResult r = RunBeside({"xclip", "-o", "-selection", "clipboard", "-t", c.target});
    EXPECT_EQ(r.status, 0) << c.target;
    EXPECT_EQ(r.out, c.want) << c.target;
  }
  ProgramResult targets = RunBeside({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"});
  EXPECT_TRUE(Has(targets.out, "text/plain")) << targets.out;
  EXPECT_TRUE(Has(targets.out, "UTF8_STRING")) << targets.out;
  EXPECT_TRUE(Board()->Flush().has_value());  // no clipboard manager runs: still a success
  // Our own text comes back without a round trip.
  EXPECT_EQ(Board()->ReadText(), "héllo from vesk");
}

TEST(Clipboard, AnotherOwnerTakesOverAndIsRead) {
  Board()->WriteText("ours");
  RunBeside({"xclip", "-i", "-selection", "clipboard"}, "theirs");
  ASSERT_TRUE(Pump([] { return !Board()->owned(); }));
  EXPECT_EQ(Board()->ReadText(), "theirs");
  auto formats = Board()->AvailableFormats();
  EXPECT_NE(std::find(formats.begin(), formats.end(), "UTF8_STRING"), formats.end());
  // Taking the selection back ends the other client.
  Board()->WriteText("ours again");
  EXPECT_TRUE(Board()->owned());
  EXPECT_EQ(RunBeside({"xclip", "-o", "-selection", "clipboard"}).out, "ours again");
}

TEST(Clipboard, TextThatIsNotUtf8GivesNothing) {
  RunBeside({"xclip", "-i", "-selection", "clipboard", "-t", "UTF8_STRING"}, "ab\xff\xfe" "cd");
  ASSERT_TRUE(Pump([] { return !Board()->owned(); }));
  EXPECT_EQ(Board()->ReadText(), "");
  // The same client with proper text is read.
  RunBeside({"xclip", "-i", "-selection", "clipboard", "-t", "UTF8_STRING"}, "abcd");
  EXPECT_TRUE(Pump([] { return Board()->ReadText() == "abcd"; }));
  Board()->WriteText("done");
}

TEST(Clipboard, AnOwnerThatNeverAnswersGivesNothingInBoundedTime) {
  Board()->WriteText("ours");
  // A client of the test's own that takes the selection and never replies.
  ::Display* x = testing::X();
  ::Window silent = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(x, XInternAtom(x, "CLIPBOARD", False), silent, CurrentTime);
  XSync(x, False);
  ASSERT_TRUE(Pump([] { return !Board()->owned(); }));
  EXPECT_EQ(Board()->ReadText(), "");
  EXPECT_TRUE(Board()->AvailableFormats().empty());
  Board()->WriteText("back");
  XDestroyWindow(x, silent);
  XSync(x, False);
}

TEST(Clipboard, WrittenDataServesItsTextUntilTheSelectionGoes) {
  int released = 0;
  ASSERT_TRUE(Board()->WriteData(transfer::TextData("https://pair.example/ü"), false, [&] { ++released; }));
  EXPECT_TRUE(Board()->owned());
  EXPECT_EQ(RunBeside({"xclip", "-o", "-selection", "clipboard"}).out, "https://pair.example/ü");
  EXPECT_EQ(released, 0);
  RunBeside({"xclip", "-i", "-selection", "clipboard"}, "theirs");
  ASSERT_TRUE(Pump([&] { return released > 0; }));
  EXPECT_EQ(released, 1);

  // Replaced by this process's own later write, and cleared.
  released = 0;
  ASSERT_TRUE(Board()->WriteData(transfer::TextData("first"), false, [&] { ++released; }));
  Board()->WriteText("second");
  EXPECT_EQ(released, 1);
  ASSERT_TRUE(Board()->WriteData(transfer::TextData("third"), false, [&] { ++released; }));
  Board()->Clear();
  EXPECT_EQ(released, 2);

  // Empty data clears at once; data without text is refused and leaves the
  // clipboard as it was, without a release.
  Board()->WriteText("kept");
  ASSERT_TRUE(Board()->WriteData(transfer::New({}), false, [&] { ++released; }));
  EXPECT_EQ(released, 3);
  EXPECT_FALSE(Board()->owned());
  Board()->WriteText("kept");
  transfer::Data image = transfer::New({transfer::NewItem({transfer::Bytes("image/png", "png")})});
  EXPECT_FALSE(Board()->WriteData(image, false, [&] { ++released; }));
  EXPECT_EQ(released, 3);
  EXPECT_EQ(RunBeside({"xclip", "-o", "-selection", "clipboard"}).out, "kept");
}

// Empty data empties the clipboard whoever filled it: a program clearing
// what it copied must not leave another client's text in place either.
TEST(Clipboard, EmptyDataAlsoEmptiesWhatAnotherClientPutThere) {
  RunBeside({"xclip", "-i", "-selection", "clipboard"}, "theirs");
  ASSERT_TRUE(Pump([] { return !Board()->owned() && Board()->ReadText() == "theirs"; }));
  int released = 0;
  ASSERT_TRUE(Board()->WriteData(transfer::New({}), false, [&] { ++released; }));
  EXPECT_EQ(released, 1);
  EXPECT_FALSE(Board()->owned());
  ProgramResult r = RunBeside({"xclip", "-o", "-selection", "clipboard"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Board()->ReadText(), "");
}

TEST(Clipboard, ClearGivesUpTheSelection) {
  Board()->WriteText("short-lived");
  Board()->Clear();
  EXPECT_FALSE(Board()->owned());
  ProgramResult r = RunBeside({"xclip", "-o", "-selection", "clipboard"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace vesk::gtk
