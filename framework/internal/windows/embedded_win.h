// Web views embedded in a window's native content: each is a window record
// with `host` set, whose WebView2 composition controller draws the page into a
// DirectComposition visual laid over the host's surface. The surface routes
// the mouse to the view under the pointer, takes its cursor and its Tab out of
// the page; the records live until their host is destroyed.
//
// THREAD-SAFETY: UI thread only; the runtime calls every handler there.
// Lifetime: the host owns its views' records and the platform objects the
// framework holds; Close releases a view's runtime objects and visuals at
// once, the objects themselves go after the host is destroyed.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_EMBEDDED_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_EMBEDDED_WIN_H_

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/internal/platform/window.h"
#include "framework/internal/windows/uia_model.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {

// The DirectComposition tree of a surface that hosts embedded views: one
// device, a target on the surface's window, and a root visual whose children
// are the views' clip visuals, bottom first.
struct webLayer {
  void* dcomp = nullptr;   // IDCompositionDevice
  void* target = nullptr;  // IDCompositionTarget
  void* root = nullptr;    // IDCompositionVisual
  ~webLayer();
  void commit();
};

// The platform face of one embedded view; its page operations are those of
// its window record. It is also the page UI Automation reaches through the
// access node that shows it.
class embeddedView final : public platform::WebView, public uiaPage {
 public:
  explicit embeddedView(std::unique_ptr<window> rec) : rec_(std::move(rec)) {}
  window& record() { return *rec_; }

  void LoadURL(const std::string& url) override { rec_->LoadURL(url); }
  void LoadHTML(const std::string& content, const std::string& base) override { rec_->LoadHTML(content, base); }
  std::string URL() override { return rec_->URL(); }
  void Reload(bool ignore_cache) override { rec_->Reload(ignore_cache); }
  void Eval(const std::string& script) override { rec_->Eval(script); }
  void SetUserScripts(const std::vector<platform::UserScript>& scripts) override { rec_->SetUserScripts(scripts); }
  void SetZoom(double zoom) override { rec_->SetZoom(zoom); }
  double Zoom() override { return rec_->Zoom(); }
  void SetAudioMuted(bool muted) override { rec_->SetAudioMuted(muted); }
  void OpenDevTools() override { rec_->OpenDevTools(); }
  bool IsDevToolsOpened() override { return rec_->IsDevToolsOpened(); }
  std::vector<std::string> DroppedFiles() override { return rec_->DroppedFiles(); }

  void Close() override { rec_->closeEmbeddedView(); }
  void Focus() override;
  void SetBackgroundColor(platform::Color c) override;
  void TabInto(bool forward) override;

  // uiaPage
  void moveFocus() override { Focus(); }
  void* provider() override { return rec_->closed ? nullptr : rec_->automationProvider(); }

 private:
  std::unique_ptr<window> rec_;
};

// The record of a live embedded view, or null: |w| may be a view that was
// closed, or whose host is gone.
window* liveEmbedded(const window* w);
// The embedded record behind a platform view of |host| (any host when null),
// or null. |v| may be any pointer the UI still holds.
window* embeddedOf(const platform::WebView* v, const window* host);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_EMBEDDED_WIN_H_
