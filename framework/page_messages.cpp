// Messages a page posts to its window: the secret, then one JSON object whose
// member "t" names the kind. Calls and source pushes are told apart by their
// first bytes; everything else is decoded into one record.
#include "framework/page_messages.h"

#include <string>
#include <string_view>

#include "framework/base/str_util.h"
#include "framework/services.h"
#include "framework/window.h"

namespace vesk {
namespace {

constexpr size_t kMaxUntrustedMessage = 4096;
constexpr std::string_view kCallPrefix = R"({"t":"call",)";
constexpr std::string_view kSourcePushPrefix = R"({"t":"src-push",)";


bool ReadNumber(const json::Json& v, double& out) {
  if (v.is_null()) return true;
  if (!v.is_number()) return false;
  out = v.get<double>();
  return true;
}

bool ReadInteger(const json::Json& v, int64_t& out) {
  if (v.is_null()) return true;
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(v.get<uint64_t>());
    return true;
  }
  if (!v.is_number_integer()) return false;
  out = v.get<int64_t>();
  return true;
}

bool ReadText(json::Json& v, std::string& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = std::move(*v.get_ptr<std::string*>());
  return true;
}

}  // namespace

std::optional<pageMessage> decodePageMessage(std::string_view body) {
  Result<json::Json> parsed = parseMessage(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  pageMessage m;
  for (auto& [key, v] : parsed->items()) {
    bool ok = true;
    if (key == "t") {
      ok = ReadText(v, m.T);
    } else if (key == "x") {
      ok = ReadNumber(v, m.X);
    } else if (key == "y") {
      ok = ReadNumber(v, m.Y);
    } else if (key == "c") {
      ok = ReadInteger(v, m.C);
    } else if (key == "k") {
      ok = ReadText(v, m.K);
    } else if (key == "id") {
      ok = ReadInteger(v, m.ID);
    } else if (key == "n") {
      ok = ReadInteger(v, m.N);
    } else if (key == "v") {
      ok = ReadText(v, m.V);
    } else if (key == "w") {
      ok = ReadNumber(v, m.W);
    } else if (key == "h") {
      ok = ReadNumber(v, m.H);
    } else if (key == "sw") {
      ok = ReadNumber(v, m.SW);
    } else if (key == "sh") {
      ok = ReadNumber(v, m.SH);
    } else if (key == "l") {
      ok = ReadText(v, m.L);
    } else if (key == "lt") {
      ok = ReadText(v, m.LT);
    } else if (key == "i") {
      ok = ReadText(v, m.I);
    } else if (key == "m") {
      ok = ReadText(v, m.M);
    } else if (key == "s") {
      ok = ReadText(v, m.S);
    } else if (key == "e") {
      if (!v.is_null()) {
        ok = v.is_boolean();
        if (ok) m.E = v.get<bool>();
      }
    }
    if (!ok) return std::nullopt;
  }
  return m;
}

namespace {

// Whether |sender| is the origin of the committed document |committed|
// (pageOrigin form). Documents without a network origin report "null".
bool SameDocumentOrigin(std::string_view sender, std::string_view committed) {
  if (committed.empty()) return false;
  if (EqualFoldAscii(sender, committed)) return true;
  if (committed == "about://" || committed == "file://" || committed == "data://") return sender == "null";
  return false;
}

}  // namespace

void Window::handleMessage(const platform::PageMessage& msg) {
  if (content_) return;
  // Listeners fired below may close this window or view and drop what else
  // owned it; the rest of the handling still uses it.
  std::shared_ptr<Window> keep = shared_from_this();
  const std::string& text = msg.Text;
  if (untrusted_ && text.size() > kMaxUntrustedMessage) return;
  if (secret_.empty() || !std::string_view(text).starts_with(secret_)) return;
  // The secret reaches every document the window shows and every frame that
  // can read the configuration, so it alone does not say who sent a message:
  // only the main frame of the committed document is listened to.
  if (!msg.MainFrame) return;
  {
    std::lock_guard lock(mu_);
    if (!SameDocumentOrigin(msg.Origin, sender_origin_)) return;
  }
  std::string_view body = std::string_view(text).substr(secret_.size());
  if (body.size() > kCallPrefix.size() && body.starts_with(kCallPrefix)) {
    if (trusted()) {
      handleCall(shared_from_this(), currentPageContext(), std::string(body), true);
    } else {
      refuseCall(this, body);
    }
    return;
  }
  // No source hooks are installed: pushes have nowhere to go.
  if (body.size() > kSourcePushPrefix.size() && body.starts_with(kSourcePushPrefix)) return;
  std::optional<pageMessage> m = decodePageMessage(body);
  if (!m || m->T.size() < 4 || m->T.size() > 12) return;
  const std::string& t = m->T;
  if (t == "drag") {
    if (native_ && !untrusted_) native_->StartDrag();
  } else if (t == "dblclick") {
    if (native_ && !untrusted_) native_->TitleBarDoubleClicked();
  } else if (t == "drop") {
    // An embedded view's page has no native window of its own; its drops
    // come through the view.
    if (platform::Page* page = nativePage()) filesDropped(page->DroppedFiles(), m->X, m->Y);
  } else if (t == "escape") {
    escape();
  } else if (t == "cancel") {
    cancelCall(m->ID, m->K);
  } else if (t == "chan-ack") {
    if (std::shared_ptr<vesk::channel> c = channel(m->C, m->K)) c->ack(m->N);
  } else if (t == "chan-close") {
    pageClosedChannel(m->C, m->K);
  } else if (t == "dom-ready") {
    documentReady();
    onDOMReady.fire();
    readyToShow();
  } else if (t == "theme-color") {
    Result<platform::Color> color = parseColor(m->V);
    if (color && !m->V.empty()) {
      setThemeColor(color->R, color->G, color->B, color->A, true);
    } else {
      setThemeColor(0, 0, 0, 0, false);
    }
  } else if (t == "content-size") {
    fitContentSize(m->W, m->H, m->SW, m->SH);
  } else if (t == "context-menu") {
    if (onContextMenu.len() == 0) return;
    std::lock_guard lock(mu_);
    context_target_ = vesk::contextTarget{m->L, m->LT, m->I, m->M, m->S, m->E, "", m->X, m->Y};
  }
  // "src-end" needs source hooks, which this program does not install.
}

void Window::setThemeColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool present) {
  theme_color_pending_ = false;
  vesk::themeColor next{r, g, b, a, present};
  if (next == theme_color_) return;
  theme_color_ = next;
  onThemeColor.fire(next);
}

std::optional<vesk::contextTarget> Window::lastContextTarget() {
  std::lock_guard lock(mu_);
  return context_target_;
}

}  // namespace vesk
