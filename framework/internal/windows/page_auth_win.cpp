// HTTP authentication, client certificates and server certificate errors of
// WebView2 pages: each asks the window handler, and the runtime's own handling
// runs when the handler leaves it.
#include <windows.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/internal/platform/web_auth.h"
#include "framework/internal/platform/web_cert.h"
#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/page_com_win.h"
#include "framework/internal/windows/page_win.h"
#include "framework/internal/windows/webview2_ifaces_win.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {

namespace {

// A certificate whose PEM form cannot be read is handled as empty text, not as an error.
platform::Bytes derOf(void* cert) {
  const std::string der = platform::pemCertificate(getString(cert, wv2::args::kCertToPem).value_or(""));
  return platform::Bytes(der.begin(), der.end());
}

// Reads a date in seconds through the getter at slot. A failed call, NaN and infinity all give 0,
// so 0 can mean unknown.
int64_t secondsOf(void* cert, size_t slot) {
  double v = 0;
  if (FAILED(hresultOf(comCall(cert, slot, {word(&v)}))) || !std::isfinite(v)) return 0;
  // Far outside any certificate's dates: not a time at all.
  if (v > 9.2e18 || v < -9.2e18) return 0;
  // The range check above keeps this cast defined, since int64_t ends near 9.22e18. Fractions are
  // cut toward zero: 1700000000.9 gives 1700000000.
  return static_cast<int64_t>(v);
}

// A client certificate as the framework sees it; not usable without its PEM form.
std::optional<platform::ClientCertificate> clientCertificate(void* cert) {
  auto pem = getString(cert, wv2::args::kCertToPem);
  if (!pem) return std::nullopt;
  platform::ClientCertificate c;
  const std::string der = platform::pemCertificate(*pem);
  c.DER = platform::Bytes(der.begin(), der.end());
  c.Subject = getString(cert, wv2::args::kCertSubject).value_or("");
  c.Issuer = getString(cert, wv2::args::kCertIssuer).value_or("");
  c.ValidFrom = secondsOf(cert, wv2::args::kCertValidFrom);
  c.ValidTo = secondsOf(cert, wv2::args::kCertValidTo);
  // The raw pointer serves as identity and holds no reference. It is valid only while
  // clientCertificateRequested keeps the object in its held list.
  c.Native = reinterpret_cast<platform::Handle>(cert);
  return c;
}

// Created on first use and empty until setContextMenuBuilder fills it, so it does not depend on
// the order in which static objects are set up.
contextMenuBuilder& menuBuilder() {
  static contextMenuBuilder b;
  return b;
}

}  // namespace

void setContextMenuBuilder(contextMenuBuilder build) { menuBuilder() = std::move(build); }

void window::addContextMenuHandler(void* wv) {
  // A runtime without this interface gives null; no handler is added then and its own menu stays.
  void* wv11 = queryInterface(wv, toGUID(wv2::kWebView11));
  if (wv11 == nullptr) return;
  // The callback looks the window up from this handle and pointer each time and does nothing when
  // liveWindow returns null, so it never goes through the captured pointer directly.
  HWND self = hwnd;
  onEvent(wv11, wv2::webview::kAddContextMenuRequested, wv2::kContextMenuRequested,
          [self, this](uintptr_t, uintptr_t args) {
            if (window* w = liveWindow(self, this)) w->contextMenuRequested(reinterpret_cast<void*>(args));
          });
  release(wv11);
}

void window::contextMenuRequested(void* args) {
  if (args == nullptr || silenced || h == nullptr || !h->HandlesContextMenu()) return;
  // With no builder set, the event is left untouched and the runtime shows its own menu.
  if (auto& build = menuBuilder()) build(*this, args);
}

// Registers three events, each on its own interface version. A missing interface skips just its
// event, so an older runtime still gets the others. Each queried interface is released once its
// handler is added.
void window::addAuthHandlers(void* wv) {
  HWND self = hwnd;
  auto live = [self, this]() { return liveWindow(self, this); };
  if (void* wv5 = queryInterface(wv, toGUID(wv2::kWebView5))) {
    onEvent(wv5, wv2::webview::kAddClientCertificateRequested, wv2::kClientCertificateRequested,
            [live](uintptr_t, uintptr_t args) {
              if (window* w = live()) w->clientCertificateRequested(reinterpret_cast<void*>(args));
            });
    release(wv5);
  }
  if (void* wv10 = queryInterface(wv, toGUID(wv2::kWebView10))) {
    onEvent(wv10, wv2::webview::kAddBasicAuthenticationRequested, wv2::kBasicAuthentication,
            [live](uintptr_t, uintptr_t args) {
              if (window* w = live()) w->basicAuthenticationRequested(reinterpret_cast<void*>(args));
            });
    release(wv10);
  }
  if (void* wv14 = queryInterface(wv, toGUID(wv2::kWebView14))) {
    onEvent(wv14, wv2::webview::kAddServerCertificateErrorDetected, wv2::kServerCertificateError,
            [live](uintptr_t, uintptr_t args) {
              if (window* w = live()) w->serverCertificateErrorDetected(reinterpret_cast<void*>(args));
            });
    release(wv14);
  }
}

// The handler's answer has three outcomes. Default returns without touching the event, so the
// runtime asks in its own way. An empty name and password cancel. Otherwise the credentials are
// filled in, also when only one of the two is empty.
void window::basicAuthenticationRequested(void* args) {
  if (args == nullptr || silenced || h == nullptr) return;
  const auto server = requestServer(getString(args, wv2::args::kAuthUri).value_or(""));
  // Without a server to name, the handler is not asked and the runtime goes on by itself.
  if (!server) return;
  const auto challenge = platform::ParseAuthChallenge(getString(args, wv2::args::kAuthChallenge).value_or(""));
  platform::AuthRequest req;
  req.Host = server->host;
  req.Port = server->port;
  req.Realm = challenge.Realm;
  req.Scheme = challenge.Scheme;
  req.IsProxy = false;
  const platform::AuthResponse answer = h->AuthRequested(req);
  if (answer.Default) return;
  if (answer.Username.empty() && answer.Password.empty()) {
    // The page gets the server's refusal.
    putBool(args, wv2::args::kAuthPutCancel, true);
    return;
  }
  void* response = nullptr;
  // If the response object cannot be had, the credentials are dropped and the event stays as the
  // runtime set it.
  if (FAILED(hresultOf(comCall(args, wv2::args::kAuthResponse, {word(&response)}))) || response == nullptr) return;
  const std::u16string user = u16(answer.Username), password = u16(answer.Password);
  comCall(response, wv2::args::kAuthPutUserName, {word(user.c_str())});
  comCall(response, wv2::args::kAuthPutPassword, {word(password.c_str())});
  release(response);
}

// Collects the offered certificates, asks the handler once and writes its choice back. Nothing is
// written when the handler answers Default, or when the list or its count cannot be read, so the
// runtime's own selection then runs.
void window::clientCertificateRequested(void* args) {
  if (args == nullptr || silenced || h == nullptr || !h->HandlesClientCertificates()) return;
  platform::ClientCertificateRequest req;
  req.Host = getString(args, wv2::args::kClientHost).value_or("");
  // Stays 0 if the call fails, and the request still goes on.
  int32_t port = 0;
  comCall(args, wv2::args::kClientPort, {word(&port)});
  req.Port = port;
  req.IsProxy = getBool(args, wv2::args::kClientIsProxy).value_or(false);
  void* list = nullptr;
  if (FAILED(hresultOf(comCall(args, wv2::args::kClientTrusted, {word(&list)}))) || list == nullptr) return;
  UINT32 count = 0;
  // Keeps a reference to each certificate until the answer is applied, because the Native values
  // in the request point to these objects.
  std::vector<void*> held;
  if (SUCCEEDED(hresultOf(comCall(list, wv2::args::kCertsCount, {word(&count)})))) {
    // A collection claiming more than any store holds is read no further.
    for (UINT32 i = 0; i < count && i < 4096; ++i) {
      void* cert = nullptr;
      if (FAILED(hresultOf(comCall(list, wv2::args::kCertsValueAt, {i, word(&cert)}))) || cert == nullptr) continue;
      // Held before conversion, so an object without a PEM form is released as well, though the
      // handler never sees it.
      held.push_back(cert);
      if (auto c = clientCertificate(cert)) req.Certificates.push_back(std::move(*c));
    }
    const platform::ClientCertificateResponse answer = h->ClientCertificateRequested(req);
    if (!answer.Default) {
      // Only one of the offered objects is ever given back to the runtime.
      void* chosen = nullptr;
      // The answer is matched by pointer against the held objects, and its value is never used as
      // a pointer itself. No certificate, a zero Native or one that matches nothing leaves chosen
      // null, which cancels the request.
      if (answer.Certificate && answer.Certificate->Native != 0) {
        for (void* c : held) {
          if (reinterpret_cast<platform::Handle>(c) == answer.Certificate->Native) chosen = c;
        }
      }
      if (chosen != nullptr) {
        comCall(args, wv2::args::kClientPutSelected, {word(chosen)});
        // Marks the event as answered, so the runtime takes the selected certificate and does not
        // show its own dialog.
        putBool(args, wv2::args::kClientPutHandled, true);
      } else {
        putBool(args, wv2::args::kClientPutCancel, true);
      }
    }
  }
  // Comes after the selection is written, since chosen is one of these pointers.
  for (void* c : held) release(c);
  release(list);
}

// Describes the failed certificate to the handler and acts only on its consent. Each early return
// leaves the action unset, so the runtime's refusal stands.
void window::serverCertificateErrorDetected(void* args) {
  if (args == nullptr || silenced || h == nullptr || !h->HandlesCertificateErrors()) return;
  int32_t status = 0;
  // The result is not checked: if the call fails, the error text is made from status 0.
  comCall(args, wv2::args::kCertErrorStatus, {word(&status)});
  const std::string uri = getString(args, wv2::args::kCertErrorUri).value_or("");
  const auto server = requestServer(uri);
  if (!server) return;
  platform::CertificateError err;
  err.URL = uri;
  err.Host = server->host;
  err.Error = platform::certificateErrorText(status);
  void* cert = nullptr;
  // The certificate is optional. Without it the handler is still asked, with Certificate left
  // empty.
  if (SUCCEEDED(hresultOf(comCall(args, wv2::args::kCertErrorCertificate, {word(&cert)}))) && cert != nullptr) {
    err.Certificate = derOf(cert);
    release(cert);
  }
  // Allowed: the runtime continues and remembers the exception for this page's
  // session; refused: its own error page.
  if (h->CertificateError(err)) comCall(args, wv2::args::kCertErrorPutAction, {0});
}

}  // namespace vesk::windows
