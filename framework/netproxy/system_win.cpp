// The current user's proxy settings on Windows, through WinHTTP loaded at run
// time from the system folder. Every failure answers with a direct connection.
#include <windows.h>

#include <mutex>
#include <optional>
#include <string>

#include "framework/base/utf16_win.h"
#include "framework/netproxy/rules.h"

namespace vesk::netproxy::internal {
namespace {

// The system's own record layouts (WINHTTP_CURRENT_USER_IE_PROXY_CONFIG,
// WINHTTP_AUTOPROXY_OPTIONS, WINHTTP_PROXY_INFO).
struct IeProxyConfig {
  // The library writes through a pointer to this record, so field order and types must stay as
  // they are. The three strings belong to the caller afterwards, who releases them with
  // GlobalFree.
  BOOL auto_detect;
  LPWSTR auto_config_url;
  LPWSTR proxy;
  LPWSTR proxy_bypass;
};
struct AutoProxyOptions {
  DWORD flags;
  DWORD auto_detect_flags;
  LPCWSTR auto_config_url;
  LPVOID reserved1;
  DWORD reserved2;
  BOOL auto_logon_if_challenged;
};
struct ProxyInfo {
  DWORD access_type;
  LPWSTR proxy;
  LPWSTR proxy_bypass;
};

using IeConfigFn = BOOL(WINAPI*)(IeProxyConfig*);
using OpenFn = LPVOID(WINAPI*)(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD);
using SetTimeoutsFn = BOOL(WINAPI*)(LPVOID, int, int, int, int);
using ProxyForUrlFn = BOOL(WINAPI*)(LPVOID, LPCWSTR, AutoProxyOptions*, ProxyInfo*);
using GlobalFreeFn = HGLOBAL(WINAPI*)(HGLOBAL);

// The first two are bits that may be combined, and 3 for detection is DHCP (1) plus DNS (2).
// kNamedProxy is a plain value, compared whole.
constexpr DWORD kAutoDetect = 1;
constexpr DWORD kAutoConfigUrl = 2;
constexpr DWORD kDetectDhcpAndDns = 3;
constexpr DWORD kNamedProxy = 3;

// The functions and session that LoadWinHttp fills in; later users get it const. In an object that
// Binding returns every function pointer is set, and only |session| may be null.
struct WinHttp {
  IeConfigFn ie_config = nullptr;
  OpenFn open = nullptr;
  SetTimeoutsFn set_timeouts = nullptr;
  ProxyForUrlFn proxy_for_url = nullptr;
  GlobalFreeFn global_free = nullptr;
  LPVOID session = nullptr;

  // Copies a string the system allocated and then frees it, so |p| must not be used or taken again
  // afterwards. Null gives an empty string.
  std::string Take(LPWSTR p) const {
    if (p == nullptr) return {};
    std::string out = vesk::Narrow(p);
    global_free(p);
    return out;
  }

  // The answer of detection or a script, or nullopt-of-nullopt when it found
  // nothing.
  std::optional<ProxyUrl> Auto(const Url& url, bool detect, const std::string& script) const {
    if (session == nullptr) return std::nullopt;
    AutoProxyOptions options{};
    if (detect) {
      options.flags = kAutoDetect;
      options.auto_detect_flags = kDetectDhcpAndDns;
    }
    // Declared outside the branch because |options| keeps a pointer into it until proxy_for_url
    // returns.
    std::wstring script_w = vesk::Widen(script);
    if (!script.empty()) {
      options.flags |= kAutoConfigUrl;
      options.auto_config_url = script_w.c_str();
    }
    // Detection and scripts see only scheme and host; path and query are left out.
    std::wstring target = vesk::Widen(url.scheme + "://" + url.host + "/");
    ProxyInfo info{};
    if (!proxy_for_url(session, target.c_str(), &options, &info)) return std::nullopt;
    std::string list = Take(info.proxy);
    std::string bypass = Take(info.proxy_bypass);
    if (info.access_type == kNamedProxy) return WinStatic(list, bypass, url);
    // The outer optional is set and the inner one empty: the answer is a direct connection, so the
    // caller does not go on to the manual list.
    return ProxyUrl{};
  }
};

const WinHttp* LoadWinHttp() {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  // On success |n| is the length without the terminator; a buffer that is too small yields the
  // size needed instead.
  if (n == 0 || n > MAX_PATH) return nullptr;
  std::wstring path = std::wstring(dir, n) + L"\\winhttp.dll";
  HMODULE winhttp = LoadLibraryExW(path.c_str(), nullptr, 0);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (winhttp == nullptr || kernel == nullptr) return nullptr;
  // Never freed once returned, and the library stays loaded, so the function pointers remain valid
  // for the life of the process.
  auto* w = new WinHttp();
  w->ie_config = reinterpret_cast<IeConfigFn>(
      reinterpret_cast<void*>(GetProcAddress(winhttp, "WinHttpGetIEProxyConfigForCurrentUser")));
  w->open = reinterpret_cast<OpenFn>(reinterpret_cast<void*>(GetProcAddress(winhttp, "WinHttpOpen")));
  w->set_timeouts =
      reinterpret_cast<SetTimeoutsFn>(reinterpret_cast<void*>(GetProcAddress(winhttp, "WinHttpSetTimeouts")));
  w->proxy_for_url =
      reinterpret_cast<ProxyForUrlFn>(reinterpret_cast<void*>(GetProcAddress(winhttp, "WinHttpGetProxyForUrl")));
  w->global_free = reinterpret_cast<GlobalFreeFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "GlobalFree")));
  if (w->ie_config == nullptr || w->open == nullptr || w->set_timeouts == nullptr || w->proxy_for_url == nullptr ||
      w->global_free == nullptr) {
    delete w;
    return nullptr;
  }
  // Access type 1: the session itself connects directly.
  w->session = w->open(L"vesk", 1, nullptr, nullptr, 0);
  // Name resolution, connecting, sending and receiving each get 5000 ms.
  if (w->session != nullptr) w->set_timeouts(w->session, 5000, 5000, 5000, 5000);
  return w;
}

// Loading is tried once. A failure is remembered as null, and each later System call then answers
// with a direct connection.
const WinHttp* Binding() {
  static std::once_flag once;
  static const WinHttp* binding = nullptr;
  std::call_once(once, [] { binding = LoadWinHttp(); });
  return binding;
}

}  // namespace

ProxyUrl System(const Url& url) {
  const WinHttp* w = Binding();
  if (w == nullptr) return std::nullopt;
  IeProxyConfig config{};
  if (!w->ie_config(&config)) return std::nullopt;
  // All three strings are taken before any branch, so each is freed whichever way the function
  // returns.
  std::string script = w->Take(config.auto_config_url);
  std::string list = w->Take(config.proxy);
  std::string bypass = w->Take(config.proxy_bypass);
  if (config.auto_detect || !script.empty()) {
    // Detection or the script goes first; the manual list below applies only when they found
    // nothing.
    if (std::optional<ProxyUrl> found = w->Auto(url, config.auto_detect != FALSE, script)) return *found;
  }
  return WinStatic(list, bypass, url);
}

}  // namespace vesk::netproxy::internal
