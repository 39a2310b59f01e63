/*
 * Mounts the pairing card in a test window, drives it by setting the App's signals, and reads the
 * outcome from the visible texts and from the QR code itself. The window is drawn to a picture,
 * which the zbarimg program decodes, so the checks on the code need that program on the path.
 * Settle has to follow each change before the window is looked at.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "app/internal/app/remote_adapter.h"
#include "app/internal/app/testing/app_harness.h"
#include "framework/base/testing/png_testutil.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/ui/widget.h"

namespace orvan::app {
namespace {

using testing::PageWindow;

// Two addresses with the same token but different hosts, so a decoded link shows which of them the
// code was built from.
std::vector<remote::Address> twoAddresses() {
  return {{"lan", "LAN", "192.168.1.20", "http://192.168.1.20:18642", "http://192.168.1.20:18642/?t=tok1"},
          {"tailscale", "Tailscale", "100.64.0.7", "http://100.64.0.7:18642", "http://100.64.0.7:18642/?t=tok1"}};
}

// zbarimg's reading of the QR code in |img|; empty when it finds none.
std::string decodeQR(const vesk::testing::RGBAImage& img) {
  vesk::testing::TempDir dir("orvan-qr");
  const std::string path = dir.path() + "/card.png";
  if (!vesk::testing::WritePNG(path, img)) return "";
  // The raw mode prints the content without the code's type in front. Error output is dropped, so
  // a picture without a code reads as an empty string.
  std::string cmd = "zbarimg -q --raw '" + path + "' 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof(buf), p)) out.append(buf, n);
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // zbarimg ends its output with a line break, which has been taken off so that links compare
  // exactly.
  return out;
}

TEST(RemoteCard, OffErrorAndOnInBothForms) {
  for (bool compact : {false, true}) {
    PageWindow w;
    App& a = w.app();
    w.SetLanguage("en");
    // Mounted once per form. What follows changes only signals, so it also proves that the card
    // rebuilds itself.
    w.Mount([compact](App& app) { app.remotePairingCard(compact); });
    EXPECT_EQ(w.CountText("Phone Remote is off"), 1) << compact;
    EXPECT_EQ(w.CountText("Enable Phone Remote"), 1) << compact;
    a.remoteErr.Set("listen tcp: address in use");
    w.Settle();
    EXPECT_EQ(w.CountText("listen tcp: address in use"), 1) << compact;

    a.remoteErr.Set("");
    // The addresses are set before the switch, so the card finds them on its first build as on and
    // does not have to sync.
    a.remoteAddrs.Set(twoAddresses());
    a.remotePIN.Set("123456");
    a.remoteEnabled.Set(true);
    w.Settle();
    EXPECT_EQ(w.CountText("Ready to scan"), 1);
    EXPECT_EQ(w.CountText("http://192.168.1.20:18642"), 1);
    EXPECT_EQ(w.CountText("Manual PIN: 123456"), 1);
    EXPECT_EQ(w.CountText("Copy Link"), 1);
    EXPECT_EQ(w.CountText("New Code"), 1);
    EXPECT_EQ(w.CountText("Turn Off"), compact ? 1 : 0) << "only the drawer's card turns the remote off";
    EXPECT_EQ(w.WithLabel("Tailscale 100.64.0.7").size(), 1u);

    // The QR code is the shown address's pairing link.
    EXPECT_EQ(decodeQR(w.Draw()), "http://192.168.1.20:18642/?t=tok1") << compact;

    // A chip picks the other address; an index past a shorter list shows the first.
    w.ClickNode(w.WithLabel("Tailscale 100.64.0.7")[0]);
    w.Settle();
    EXPECT_EQ(a.remoteAddrIdx.Peek(), 1);
    EXPECT_EQ(w.CountText("http://100.64.0.7:18642"), 1);
    EXPECT_EQ(decodeQR(w.Draw()), "http://100.64.0.7:18642/?t=tok1");
    // The index is still 1 from the click, now past the end of a list of one.
    a.remoteAddrs.Set({twoAddresses()[0]});
    w.Settle();
    EXPECT_EQ(w.CountText("http://192.168.1.20:18642"), 1);
    EXPECT_TRUE(w.WithLabel("LAN 192.168.1.20").empty()) << "one address: no chips";

    a.remoteClients.Set(3);
    w.Settle();
    EXPECT_EQ(w.CountText("3 device connected"), 1);

    // Copy Link: the toast shows the base address only.
    w.ClickNode(w.WithText("Copy Link")[0]);
    w.Settle();
    EXPECT_EQ(w.CountText("Link Copied"), 1);
    EXPECT_EQ(w.CountText("http://192.168.1.20:18642"), 2) << "the card and the toast's body";
    a.remoteEnabled.Set(false);
    a.remoteAddrs.Set({});
    w.Settle();
  }
}

TEST(RemoteCard, QRSquareTooSmallForModules) {
  PageWindow w;
  w.Mount([](App&) {
    vesk::ui::Column().Children([] {
      // A side of 24 less the margins of 12 on each side leaves 0, so the white square has no
      // modules.
      qrCodeCanvas("http://h/?t=x", 24);
      qrCodeCanvas(std::string(4000, 'x'), 100);  // too long to encode: nothing
    });
  });
  EXPECT_EQ(decodeQR(w.Draw()), "");
}

}  // namespace
}  // namespace orvan::app
