// The clipboard service on Wine's OLE clipboard.
#include <windows.h>

#include <gtest/gtest.h>

#include <ole2.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/internal/windows/clipboard_service_win.h"
#include "framework/internal/windows/data_object_win.h"
#include "framework/internal/windows/wide.h"

namespace vesk::windows {
namespace {

// Data of fixed formats; |reads| counts the provider runs per format.
clipboardPayload payload(std::map<std::string, std::string> formats,
                         std::shared_ptr<std::map<std::string, int>> reads = nullptr) {
  // The closures share this map, so it lives as long as the payload does. A map sorts its keys, so
  // text/html is offered before text/plain whatever order a test writes them in.
  auto held = std::make_shared<std::map<std::string, std::string>>(std::move(formats));
  if (!reads) reads = std::make_shared<std::map<std::string, int>>();
  clipboardPayload p;
  for (const auto& [mime, bytes] : *held) {
    (void)bytes;
    p.source.formats.push_back(mime);
  }
  p.source.read = [held, reads](std::string_view mime) -> Result<std::string> {
    auto it = held->find(std::string(mime));
    if (it == held->end()) return Fail(Error("unavailable"));
    (*reads)[it->first]++;
    return it->second;
  };
  // The kept payload gets a counter of its own, so reads from it do not show up in the caller's
  // |reads|.
  p.materialize = [held]() -> Result<clipboardPayload> { return payload(*held); };
  return p;
}

Result<rgbaImage> noPNG(std::string_view) { return Fail(Error("no PNG here")); }

// What another program would see: CF_UNICODETEXT through the classic calls.
std::string classicText() {
  if (!OpenClipboard(nullptr)) return "<not open>";
  std::string out = "<none>";
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT); h != nullptr) {
    // GlobalSize counts bytes, hence the division by two for UTF-16 units. The handle still
    // belongs to the clipboard, so it is unlocked but not freed.
    out = wstrBounded(static_cast<const char16_t*>(GlobalLock(h)), GlobalSize(h) / 2);
    GlobalUnlock(h);
  }
  CloseClipboard();
  return out;
}

// Another program copying: the classic calls with a window of its own.
void otherProgramCopies(HWND other, const std::wstring& text) {
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(OpenClipboard(other));
  EmptyClipboard();
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  std::memcpy(GlobalLock(g), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(g);
  // Once this succeeds the system owns the memory, so it must not be freed here.
  SetClipboardData(CF_UNICODETEXT, g);
  CloseClipboard();
}

// Runs the reader program beside this one and returns what it printed. Sent
// messages are delivered meanwhile: OLE renders our formats for the reader on
// this thread.
std::string runReader(const wchar_t* mode) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring exe = self;
  // The reader is expected beside the test program. The + 1 keeps the separator, and if there is
  // none, npos + 1 wraps to 0 and leaves the bare file name.
  exe = exe.substr(0, exe.find_last_of(L"\\/") + 1) + L"clipboard_reader.exe";
  std::wstring cmd = L"\"" + exe + L"\" " + mode;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE rd = nullptr, wr = nullptr;
  if (!CreatePipe(&rd, &wr, &sa, 0)) return "<no pipe>";
  // The child needs the write end alone, so the read end is taken out of inheritance.
  SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = wr;
  si.hStdError = wr;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(rd);
    CloseHandle(wr);
    return "<not started>";
  }
  // The pipe reports its end once no write handle is left. With this one open, the drain thread
  // would wait for ever after the child exits.
  CloseHandle(wr);
  std::string out;
  // Reading on a second thread keeps the child from blocking on a full pipe while this thread
  // delivers messages.
  std::thread drain([rd, &out] {
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(rd, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  });
  // Bounded: 20 s at the most.
  for (int i = 0; i < 2000; ++i) {
    // Wakes when the child exits, when a message arrives or after 10 ms, and ends the loop in the
    // first case.
    if (MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 10, QS_ALLINPUT) == WAIT_OBJECT_0) break;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  // Does nothing to a child that has exited. A hung one is ended here, which closes its end of the
  // pipe and lets the join return.
  TerminateProcess(pi.hProcess, 1);
  drain.join();
  CloseHandle(rd);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return out;
}

// Lower case without blanks, the form in which the reader program prints its data.
std::string hex(std::string_view bytes) {
  std::string out;
  char h[3];
  for (unsigned char c : bytes) {
    std::snprintf(h, sizeof h, "%02x", c);
    out += h;
  }
  return out;
}

// Gives each test a service on a message-only window, and a second such window that plays the
// other program.
class ClipboardService : public ::testing::Test {
 protected:
  void SetUp() override {
    initOLE();
    other_ = CreateWindowExW(0, L"STATIC", L"other", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    owner_ = CreateWindowExW(0, L"STATIC", L"owner", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    svc_ = std::make_unique<clipboardService>(owner_, noPNG);
  }
  void TearDown() override {
    // The service closes while its owner window still exists. Some tests have closed it already,
    // so close must bear a second call.
    svc_->close();
    DestroyWindow(other_);
    DestroyWindow(owner_);
  }
  HWND other_ = nullptr, owner_ = nullptr;
  std::unique_ptr<clipboardService> svc_;
};

TEST_F(ClipboardService, WritesAreReplacedAndTheirWritersTold) {
  int first = 0, second = 0, empty = 0;
  ASSERT_TRUE(svc_->write(payload({{"text/plain", "one"}}), false, [&] { ++first; }));
  EXPECT_TRUE(svc_->holdsCurrent());
  EXPECT_EQ(classicText(), "one");
  EXPECT_EQ(svc_->readText(), "one");
  ASSERT_TRUE(svc_->write(payload({{"text/plain", "two"}}), false, [&] { ++second; }));
  EXPECT_EQ(first, 1) << "the first writer hears of the second write during it";
  EXPECT_EQ(second, 0);
  ASSERT_TRUE(svc_->write(payload({}), false, [&] { ++empty; }));
  EXPECT_EQ(empty, 1) << "empty data: told at once";
  EXPECT_EQ(second, 1);
  EXPECT_FALSE(svc_->holdsCurrent());
  EXPECT_EQ(classicText(), "<none>");
}

// One reserved name refuses the whole write, although text/plain beside it is valid: the earlier
// text stays and the new writer is not called.
TEST_F(ClipboardService, ReservedNamesAreRefusedAndChangeNothing) {
  ASSERT_TRUE(svc_->write(payload({{"text/plain", "kept"}}), false, nullptr));
  struct Case {
    const char* mime;
    const char* want;
  };
  const Case cases[] = {
      {"Ole Private Data", "vesk: clipboard cannot contain native ownership metadata"},
      {"DataObject", "vesk: clipboard cannot contain native ownership metadata"},
      {"Vesk.Transfer.Length:", "vesk: clipboard cannot contain native ownership metadata"},
      {"application/x-vesk-drag-session", "vesk: clipboard cannot contain native ownership metadata"},
  };
  for (const Case& c : cases) {
    int told = 0;
    Status s = svc_->write(payload({{"text/plain", "new"}, {c.mime, "x"}}), false, [&] { ++told; });
    ASSERT_FALSE(s) << c.mime;
    EXPECT_EQ(s.error().Message(), c.want) << c.mime;
    EXPECT_EQ(told, 0) << c.mime;
    EXPECT_EQ(classicText(), "kept") << c.mime;
  }
}

TEST_F(ClipboardService, FlushKeepsTheDataAndTellsTheWriterOnce) {
  int told = 0;
  auto reads = std::make_shared<std::map<std::string, int>>();
  ASSERT_TRUE(svc_->write(payload({{"text/plain", "a\nb"}, {"text/html", "<i>a</i>"}}, reads), false,
                          [&] { ++told; }));
  ASSERT_TRUE(svc_->flush());
  EXPECT_EQ(told, 1);
  // The count is a lower bound, since a format may be rendered more than once, for example for its
  // length and for its text.
  EXPECT_GE((*reads)["text/plain"], 1) << "the flush produced the formats";
  ASSERT_TRUE(svc_->flush()) << "nothing left to flush";
  EXPECT_EQ(told, 1);
  svc_->close();
  EXPECT_EQ(classicText(), "a\r\nb") << "flushed data outlives the close";
  // Registering a name again returns the same id, so these calls look up the formats the service
  // put there.
  UINT html = RegisterClipboardFormatW(L"text/html");
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(IsClipboardFormatAvailable(html));
  EXPECT_TRUE(IsClipboardFormatAvailable(RegisterClipboardFormatW(L"HTML Format")));
  EXPECT_TRUE(IsClipboardFormatAvailable(RegisterClipboardFormatW(L"Vesk.Transfer.Length:text/html")));
  CloseClipboard();
}

TEST_F(ClipboardService, AfterAnotherProgramCopiedFlushDoesNothing) {
  int told = 0;
  ASSERT_TRUE(svc_->write(payload({{"text/plain", "ours"}}), false, [&] { ++told; }));
  otherProgramCopies(other_, L"theirs");
  EXPECT_FALSE(svc_->holdsCurrent());
  ASSERT_TRUE(svc_->flush());
  EXPECT_EQ(classicText(), "theirs");
  svc_->close();
  EXPECT_EQ(classicText(), "theirs") << "close leaves another program's data";
  // The writer may or may not have heard of the loss by now, since no messages are delivered here,
  // but it must not be told twice.
  EXPECT_LE(told, 1);
}

// Unflushed data exists only through this process's providers, so closing takes it off the
// clipboard and tells the writer.
TEST_F(ClipboardService, CloseWithoutFlushEmptiesOurData) {
  int told = 0;
  ASSERT_TRUE(svc_->write(payload({{"text/plain", "gone"}}), false, [&] { ++told; }));
  svc_->close();
  EXPECT_EQ(told, 1);
  EXPECT_EQ(classicText(), "<none>");
}

TEST_F(ClipboardService, ReadTextTable) {
  struct Case {
    const wchar_t* text;  // nullptr: an image only
    const char* want;
  };
  const Case cases[] = {
      {L"a\r\nb\r", "a\nb\r"},
      {L"", ""},
      {L"\u00e9\U0001F600", "\xc3\xa9\xf0\x9f\x98\x80"},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    if (c.text) {
      otherProgramCopies(other_, c.text);
    } else {
      ASSERT_TRUE(OpenClipboard(other_));
      EmptyClipboard();
      // 40 zero bytes are no usable bitmap; the block just has to put a format without text on the
      // clipboard.
      HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 40);
      std::memset(GlobalLock(g), 0, 40);
      GlobalUnlock(g);
      SetClipboardData(CF_DIB, g);
      CloseClipboard();
    }
    EXPECT_EQ(svc_->readText(), c.want) << (c.text ? "text" : "image");
  }
}

// While another window holds the classic clipboard open the read waits its
// second and then gives up with empty text.
TEST_F(ClipboardService, ReadTextGivesUpWhileTheClipboardStaysOpen) {
  otherProgramCopies(other_, L"x");
  std::atomic<bool> opened{false}, done{false};
  // The window is created, used and destroyed on this thread, because it belongs to the thread
  // that made it.
  std::thread holder([&] {
    HWND w = CreateWindowExW(0, L"STATIC", L"holder", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    opened = OpenClipboard(w) != 0;
    while (!done) Sleep(5);
    CloseClipboard();
    DestroyWindow(w);
  });
  // Waits up to 2 s for the holder, so that the read below does meet an open clipboard.
  for (int i = 0; i < 400 && !opened; ++i) Sleep(5);
  ASSERT_TRUE(opened);
  EXPECT_EQ(svc_->readText(), "");
  done = true;
  holder.join();
  // The same text is readable once the holder has closed, so the empty result came from the wait
  // and not from missing data.
  EXPECT_EQ(svc_->readText(), "x");
}

// Another program reads what we wrote: our formats in the order we offer
// them, each rendered on request; when it copies something of its own, our
// writer hears that its data left the clipboard.
TEST_F(ClipboardService, AnotherProgramReadsTheOfferAndTakesTheClipboard) {
  int told = 0;
  ASSERT_TRUE(svc_->write(payload({{"text/html", "<b>a</b>"}, {"text/plain", "a\nb"}}), false, [&] { ++told; }));
  const std::string listed = runReader(L"list");
  std::vector<std::string> names;
  std::map<std::string, std::string> data;
  // Splits the reader's output into lines of a name, a tab and the data in hex. A line without a
  // tab is a name alone, as substr up to npos takes the whole line.
  for (size_t at = 0; at < listed.size();) {
    size_t end = listed.find('\n', at);
    if (end == std::string::npos) end = listed.size();
    std::string line = listed.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t sp = line.find('\t');
    names.push_back(line.substr(0, sp));
    if (sp != std::string::npos) data[line.substr(0, sp)] = line.substr(sp + 1);
    at = end + 1;
  }
  // Our formats keep their order among the ones the system adds.
  const std::vector<std::string> ours = {"text/html", "Vesk.Transfer.Length:text/html", "HTML Format",
                                         "text/plain", "Vesk.Transfer.Length:text/plain", "13"};
  // Steps forward when the next expected name turns up, so names in between are ignored but a
  // wrong order leaves |next| short of the end.
  size_t next = 0;
  for (const std::string& n : names) {
    if (next < ours.size() && n == ours[next]) ++next;
  }
  EXPECT_EQ(next, ours.size()) << listed;
  EXPECT_EQ(data["text/plain"], hex("a\nb")) << listed;
  EXPECT_EQ(data["Vesk.Transfer.Length:text/plain"], hex(std::string("\x03\0\0\0\0\0\0\0", 8))) << listed;
  // The length format above says 3, the bytes of a, LF, b. The native text is 10 bytes: a, CR, LF,
  // b and the terminator, two bytes each.
  EXPECT_EQ(data["13"], hex(std::string("a\0\r\0\n\0b\0\0\0", 10))) << listed;
  EXPECT_EQ(told, 0);
  EXPECT_EQ(runReader(L"take"), "");
  MSG m;
  // The news of the lost clipboard comes through this thread's messages, so they are delivered for
  // about half a second or until the writer is told.
  for (int i = 0; i < 50 && told == 0; ++i) {
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    Sleep(10);
  }
  EXPECT_FALSE(svc_->holdsCurrent());
  EXPECT_EQ(svc_->readText(), "reader");
  EXPECT_EQ(told, 1) << "the writer was not told that its data left the clipboard";
}

}  // namespace
}  // namespace vesk::windows
