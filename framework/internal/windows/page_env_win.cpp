// The real WebView2 environment: through WebView2Loader.dll beside the
// executable when it is there, else straight through the runtime found on the
// machine; the options object that carries the browser language and
// arguments; and the application form of a page message's sender.
#include <atomic>
#include <string>
#include <utility>

#include "framework/base/log.h"
#include "framework/internal/schemehost/scheme_urls.h"
#include "framework/internal/webview2/runtime.h"
#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/page_win.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/webview2_ifaces_win.h"
#include "framework/internal/windows/wide.h"

namespace vesk::windows {

namespace {

const Guid kEnvironmentOptions = guid("2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5");
const Guid kUnknown = guid("00000000-0000-0000-c000-000000000046");

using loaderFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, void*, void*);
using directFn = HRESULT(STDAPICALLTYPE*)(int32_t, int32_t, PCWSTR, void*, void*);

// ICoreWebView2EnvironmentOptions: the runtime reads the language and the
// arguments; whatever it writes back is ignored.
class envOptions final : public IUnknown {
 public:
  // Starts with one reference, owned by whoever calls new. createEnvironmentWith gives that one up
  // when it returns, so the object lives on only while a reference taken through AddRef or
  // QueryInterface remains.
  envOptions(std::u16string language, std::u16string args) : language_(std::move(language)), args_(std::move(args)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // Just these two identities are answered; any other gets a null pointer and E_NOINTERFACE, so
    // a caller asking for a newer options interface learns that it is absent.
    if (IsEqualGUID(iid, toGUID(kUnknown)) || IsEqualGUID(iid, toGUID(kEnvironmentOptions))) {
      *out = this;
      // A pointer handed out by QueryInterface carries its own reference, which the receiver must
      // Release.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because refs_ is gone once the object has deleted itself.
    const int32_t n = --refs_;
    if (n == 0) delete this;
    return static_cast<ULONG>(n < 0 ? 0 : n);
  }
  // COM callers reach these methods by their position in the vtable, not by name. Keep the
  // declaration order and the signatures; a method inserted or moved here would send calls to the
  // wrong function.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* out) { return copy(args_, out); }
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* out) { return copy(language_, out); }
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* out) {
    return copy(u"86.0.616.0", out);
  }
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* out) {
    if (out == nullptr) return E_POINTER;
    *out = FALSE;
    return S_OK;
  }
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) { return S_OK; }

 private:
  // Private, so neither a stack object nor an outside delete compiles; Release is the one way to
  // end the object.
  ~envOptions() = default;
  // Gives the caller its own CoTaskMem copy, which the caller frees. Empty text yields S_OK with a
  // null pointer, meaning no value is set.
  static HRESULT copy(std::u16string_view text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (text.empty()) return S_OK;
    // Counts the terminator: "en" takes (2 + 1) * 2 = 6 bytes.
    const size_t bytes = (text.size() + 1) * sizeof(char16_t);
    auto* p = static_cast<char16_t*>(CoTaskMemAllocFn()(bytes));
    if (p == nullptr) return S_OK;
    text.copy(p, text.size());
    p[text.size()] = 0;
    *out = reinterpret_cast<LPWSTR>(p);
    return S_OK;
  }

  std::atomic<int32_t> refs_{1};
  std::u16string language_, args_;
};

// Reads a variable in two calls, the first for the size. Unset, empty, oversized and failed reads
// all come back as "", so callers can't tell them apart.
std::string envVar(std::string_view name) {
  const std::u16string n = u16(name);
  const auto* wn = reinterpret_cast<const wchar_t*>(n.c_str());
  const DWORD need = GetEnvironmentVariableWFn()(wn, nullptr, 0);
  // A value of a few hundred kilobytes is no folder or argument list.
  if (need == 0 || need > 32768) return "";
  std::u16string buf(need, u'\0');
  const DWORD got = GetEnvironmentVariableWFn()(wn, reinterpret_cast<wchar_t*>(buf.data()), need);
  // The first call counts the terminator, the second doesn't on success: a value of 7 characters
  // gives need 8, then got 7. A got of need or more means the value grew between the calls and the
  // buffer holds no usable text.
  if (got == 0 || got >= need) return "";
  buf.resize(got);
  return fromUnits(buf);
}

std::string exeDir() {
  std::u16string buf(32768, u'\0');
  const DWORD n = GetModuleFileNameWFn()(nullptr, reinterpret_cast<wchar_t*>(buf.data()), 32768);
  // When the path doesn't fit, the call returns the buffer size, so a result of 32768 is a cut
  // path and is refused.
  if (n == 0 || n >= 32768) return "";
  buf.resize(n);
  const size_t slash = buf.find_last_of(u"\\/");
  // The separator is dropped, so callers add their own: "C:\App\demo.exe" gives "C:\App".
  return slash == std::u16string::npos ? "" : fromUnits(buf.substr(0, slash));
}

// Each missing folder of |path| in turn; failures are the runtime's to report.
void makeFolders(const std::string& path) {
  // Runs one step past the last character so that the final folder is made without a trailing
  // separator. "C:\a\b" tries "C:\a", then "C:\a\b".
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '\\' && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    // Skips the empty part before a leading separator and the bare drive "C:", neither of which is
    // a folder to create.
    if (part.empty() || part.back() == ':') continue;
    const std::u16string w = u16(part);
    CreateDirectoryWFn()(reinterpret_cast<const wchar_t*>(w.c_str()), nullptr);
  }
}

// Builds the folder below LOCALAPPDATA, or below the temporary folder when that variable gives
// nothing. Trailing separators are stripped from the base, since GetTempPath ends its result with
// one and another is added here.
std::string userDataFolder(const std::string& app_name) {
  std::string base = envVar("LOCALAPPDATA");
  if (base.empty()) {
    std::u16string tmp(MAX_PATH + 1, u'\0');
    const DWORD n = GetTempPathWFn()(MAX_PATH + 1, reinterpret_cast<wchar_t*>(tmp.data()));
    if (n > 0 && n <= MAX_PATH) tmp.resize(n), base = fromUnits(tmp);
  }
  while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
  return base + "\\" + webview2::dataFolderName(app_name) + "\\WebView2";
}

// Null means no loader beside the executable, or one without the expected export;
// createEnvironment then takes the direct route. The module is not freed, because the returned
// pointer points into it.
loaderFn loaderProc() {
  const std::string dir = exeDir();
  if (dir.empty()) return nullptr;
  const std::u16string path = u16(dir + "\\WebView2Loader.dll");
  // With an absolute path this flag makes Windows look for the library's own dependencies in the
  // library's folder first.
  HMODULE m = LoadLibraryExWFn()(reinterpret_cast<const wchar_t*>(path.c_str()), nullptr,
                                 LOAD_WITH_ALTERED_SEARCH_PATH);
  if (m == nullptr) return nullptr;
  return reinterpret_cast<loaderFn>(
      reinterpret_cast<void*>(GetProcAddressFn()(m, "CreateCoreWebView2EnvironmentWithOptions")));
}

// One creation attempt; |done| runs later unless an error is returned.
Status createEnvironmentWith(loaderFn loader, const std::string& folder, const std::string& language,
                             const std::string& args, webview2::AttemptDone done) {
  std::u16string wfolder = u16(folder);
  // The path is passed on as a zero-terminated string, so an embedded zero would cut it short and
  // select another folder.
  std::erase(wfolder, u'\0');
  envOptions* options = nullptr;
  // With neither language nor arguments the runtime gets a null options pointer instead of an
  // empty object.
  if (!language.empty() || !args.empty()) options = new envOptions(u16(language), u16(args));
  // Drops the creator's reference on each way out, including the early error returns below.
  struct releaseOptions {
    envOptions* o;
    ~releaseOptions() {
      if (o != nullptr) o->Release();
    }
  } hold{options};

  // Turns the raw completion into |done|. A success code with no environment is reported as
  // E_POINTER, so |done| gets either an environment or an error.
  auto invoke = [done = std::move(done)](uintptr_t result, uintptr_t env) {
    const HRESULT hr = hresultOf(result);
    if (FAILED(hr) || env == 0) {
      done(nullptr, hresultError("creating the WebView2 environment", FAILED(hr) ? hr : E_POINTER));
      return;
    }
    void* e = reinterpret_cast<void*>(env);
    // Slot 1 is AddRef: the pointer is only lent for the duration of the callback, so |done|
    // receives a reference of its own.
    comCall(e, 1);
    done(e, std::nullopt);
  };
  const auto* wf = reinterpret_cast<const wchar_t*>(wfolder.c_str());
  if (loader != nullptr) {
    const HRESULT hr = withHandler(toGUID(wv2::kEnvironmentCompleted), invoke, [&](handler* h) {
      return loader(nullptr, wf, options, h);
    });
    if (FAILED(hr)) return std::unexpected(hresultError("CreateCoreWebView2EnvironmentWithOptions", hr));
    return {};
  }
  // Without the loader the runtime is located here and its client library is called directly.
  auto found = webview2::Find(envVar, webview2::regString, webview2::ClientDLL);
  if (!found) return std::unexpected(Error::Wrap(found.error(), "vesk"));
  const std::string dll = webview2::ClientDLL(found->folder);
  const std::u16string wdll = u16(dll);
  HMODULE m = LoadLibraryExWFn()(reinterpret_cast<const wchar_t*>(wdll.c_str()), nullptr,
                                 LOAD_WITH_ALTERED_SEARCH_PATH);
  directFn direct = nullptr;
  if (m != nullptr) {
    direct = reinterpret_cast<directFn>(
        reinterpret_cast<void*>(GetProcAddressFn()(m, "CreateWebViewEnvironmentWithOptionsInternal")));
  }
  // Reached when the library didn't load and also when it lacks the export. GetLastError is read
  // before anything else can overwrite it.
  if (direct == nullptr) {
    const Error cause = hresultError("loading the runtime library", HRESULT_FROM_WIN32(GetLastError()));
    return std::unexpected(Error::Wrap(cause, fmt::format("vesk: unsupported WebView2 Runtime at {}", dll)));
  }
  const HRESULT hr = withHandler(toGUID(wv2::kEnvironmentCompleted), invoke, [&](handler* h) {
    return direct(1, found->explicit_folder ? 1 : 0, wf, options, h);
  });
  if (FAILED(hr)) return std::unexpected(hresultError("creating the WebView2 environment", hr));
  return {};
}

Status createEnvironment(const webStart& start, environmentDone done) {
  std::string folder = userDataFolder(start.appName);
  makeFolders(folder);
  // Only the first language of the list is used; an empty list leaves the choice to the runtime.
  const std::string language = start.languages.empty() ? "" : webview2::chromiumLanguage(start.languages.front());
  std::string args = webview2::browserArguments(start.noBackgroundThrottling, start.autoplay);
  const loaderFn loader = loaderProc();
  if (loader == nullptr) {
    // On the direct route the folder and arguments may be replaced from environment variables, so
    // this must come before |attempt| copies the folder.
    std::tie(folder, args) = webview2::loaderVariables(envVar, exeDir, folder, args);
  }
  // Captures by value, so a later attempt doesn't depend on this function's locals. Language and
  // arguments stay parameters because they can differ between attempts.
  auto attempt = [loader, folder](const std::string& lang, const std::string& extra, webview2::AttemptDone d) {
    return createEnvironmentWith(loader, folder, lang, extra, std::move(d));
  };
  return webview2::createWithFallback(attempt, language, args, std::move(done));
}

// The window's schemes, compared exactly.
schemehost::SchemePredicate isAppOf(const std::vector<std::string>& schemes) {
  // Holds |schemes| by reference, so the predicate must not outlive the list. The callers below
  // use it within a single call.
  return [&schemes](std::string_view s) {
    for (const auto& one : schemes) {
      if (one == s) return true;
    }
    return false;
  };
}

}  // namespace

// Installs the environment maker together with the three URL translations that pages use; creating
// an environment happens later, when the maker is called.
void useWebView2Runtime() {
  pageURLs urls;
  urls.web = [](std::string_view url, const std::vector<std::string>& schemes) {
    return schemehost::WebURLOf(url, "http", isAppOf(schemes));
  };
  urls.app = [](std::string_view url, const std::vector<std::string>& schemes) {
    return schemehost::AppURLOf(url, "http", isAppOf(schemes));
  };
  urls.origin = [](std::string_view source, const std::vector<std::string>& schemes) {
    // The origin is the URL up to its path: scheme, "//" and authority.
    const size_t sep = source.find("://");
    if (sep == std::string_view::npos) return std::string();
    // The search starts after "://" so that its slashes don't end the origin. With no path, query
    // or fragment, |end| is npos and the whole source is taken.
    const size_t end = source.find_first_of("/?#", sep + 3);
    return schemehost::AppOrigin(source.substr(0, end), isAppOf(schemes));
  };
  setEnvironmentMaker(createEnvironment, std::move(urls));
}

}  // namespace vesk::windows
