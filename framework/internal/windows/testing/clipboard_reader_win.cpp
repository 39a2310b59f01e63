// Another program at the clipboard, for the clipboard tests under Wine.
//   clipboard_reader list   prints each offered format in order as
//                           "<name or number>\t<hex bytes>" (the bytes of
//                           registered and Unicode text formats only)
//   clipboard_reader take   puts its own text there, as a copy elsewhere does
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string narrow(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

int list() {
  if (!OpenClipboard(nullptr)) return 2;
  for (UINT f = EnumClipboardFormats(0); f != 0; f = EnumClipboardFormats(f)) {
    wchar_t name[256] = {};
    const bool registered = GetClipboardFormatNameW(f, name, 256) > 0;
    std::string line = registered ? narrow(name) : std::to_string(f);
    if (registered || f == CF_UNICODETEXT) {
      line += '\t';
      if (HANDLE h = GetClipboardData(f); h != nullptr) {
        const auto* p = static_cast<const unsigned char*>(GlobalLock(h));
        const SIZE_T n = p ? GlobalSize(h) : 0;
        char hex[3];
        for (SIZE_T i = 0; i < n && i < 4096; ++i) {
          std::snprintf(hex, sizeof hex, "%02x", p[i]);
          line += hex;
        }
        if (p) GlobalUnlock(h);
      }
    }
    std::printf("%s\n", line.c_str());
  }
  CloseClipboard();
  return 0;
}

int take() {
  HWND w = CreateWindowExW(0, L"STATIC", L"reader", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (!OpenClipboard(w)) return 2;
  EmptyClipboard();
  const wchar_t text[] = L"reader";
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, sizeof text);
  std::memcpy(GlobalLock(g), text, sizeof text);
  GlobalUnlock(g);
  SetClipboardData(CF_UNICODETEXT, g);
  CloseClipboard();
  DestroyWindow(w);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wcscmp(argv[1], L"list") == 0) return list();
  if (argc == 2 && std::wcscmp(argv[1], L"take") == 0) return take();
  return 1;
}
