// The DirectWrite engine: its making, families and matching, application
// fonts, the user's Han language, glyph images and the rendering settings.
// Shaping is in dwrite_objects_win.cpp.
#include "framework/internal/text/dwrite_win.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <set>

#include "framework/base/log.h"
#include "framework/base/str_util.h"
#include "framework/base/utf16_win.h"
#include "framework/internal/text/glyphs.h"
#include "framework/internal/text/rendering.h"
#include "framework/internal/text/stub.h"

namespace vesk::text {
namespace {

// Function pointers come back as FARPROC; the detour through a plain function
// type keeps the cast from warning about the mismatch it is meant to make.
template <typename F>
F FunctionCast(FARPROC p) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

// A library of the system folder, loaded by its full path on first use, never
// through the search path.
class SystemLibrary {
 public:
  // Keeps only the pointer, so the name must live as long as the object; the callers below pass
  // literals.
  explicit SystemLibrary(const wchar_t* name) : name_(name) {}

  // The first call loads the library and later ones reuse the outcome, success or failure: a
  // failed load is not tried again. The module is never unloaded, so pointers returned here stay
  // good.
  template <typename F>
  Result<F> Proc(const char* proc) {
    std::call_once(once_, [this] {
      path_ = systemDir() + L"\\" + name_;
      module_ = LoadLibraryExW(path_.c_str(), nullptr, 0);
      // Saved at once, since later calls on the thread may overwrite the last error.
      if (module_ == nullptr) error_ = GetLastError();
    });
    if (module_ == nullptr) return Failf("vesk: cannot load {} (error {})", Narrow(path_), error_);
    FARPROC p = GetProcAddress(module_, proc);
    if (p == nullptr) return Failf("vesk: {} not found in {}", proc, Narrow(path_));
    return FunctionCast<F>(p);
  }

 private:
  const wchar_t* name_;
  std::once_flag once_;
  std::wstring path_;
  HMODULE module_ = nullptr;
  DWORD error_ = 0;
};

// The libraries are created on first use and never destroyed, so code running while the process
// exits can still call into them.
SystemLibrary& DWriteLibrary() {
  static SystemLibrary* lib = new SystemLibrary(L"dwrite.dll");
  return *lib;
}
SystemLibrary& Kernel32() {
  static SystemLibrary* lib = new SystemLibrary(L"kernel32.dll");
  return *lib;
}
SystemLibrary& Advapi32() {
  static SystemLibrary* lib = new SystemLibrary(L"advapi32.dll");
  return *lib;
}
SystemLibrary& User32() {
  static SystemLibrary* lib = new SystemLibrary(L"user32.dll");
  return *lib;
}

using CreateFactoryFn = HRESULT(WINAPI*)(DWRITE_FACTORY_TYPE, REFIID, IUnknown**);
using GetSystemDirectoryFn = UINT(WINAPI*)(LPWSTR, UINT);
using GetUserDefaultLocaleNameFn = int(WINAPI*)(LPWSTR, int);
using GetUserPreferredUILanguagesFn = BOOL(WINAPI*)(DWORD, PULONG, PZZWSTR, PULONG);
using RegGetValueFn = LSTATUS(WINAPI*)(HKEY, LPCWSTR, LPCWSTR, DWORD, LPDWORD, PVOID, LPDWORD);
using SystemParametersInfoFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT);

// A family or locale name for DirectWrite; a name holding a NUL cannot be
// handed over as it is and becomes the empty name.
std::wstring WideName(std::string_view s) {
  // c_str would otherwise end at the NUL and name something shorter.
  if (s.find('\0') != std::string_view::npos) return std::wstring();
  return Widen(s);
}

// Reads up to the first NUL or |n| units, whichever comes first, so padded and unterminated
// buffers both work.
std::string FromUnits(const wchar_t* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len] != L'\0') ++len;
  return Narrow(std::wstring_view(p, len));
}

// One entry of a localized string list through a length and a string getter.
template <typename Len, typename Get>
std::string localizedString(UINT32 index, Len len, Get get) {
  UINT32 n = 0;
  if (FAILED(len(index, &n))) return std::string();
  // The length getter leaves out the terminating NUL but the string getter wants room for it: a
  // name of 5 units needs a buffer of 6. Either call failing gives an empty string.
  std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
  if (FAILED(get(index, buf.data(), n + 1))) return std::string();
  return FromUnits(buf.data(), buf.size());
}

std::string EntryText(IDWriteLocalizedStrings* s, UINT32 i) {
  return localizedString(
      i, [s](UINT32 k, UINT32* n) { return s->GetStringLength(k, n); },
      [s](UINT32 k, WCHAR* b, UINT32 n) { return s->GetString(k, b, n); });
}

std::string EntryLocale(IDWriteLocalizedStrings* s, UINT32 i) {
  return localizedString(
      i, [s](UINT32 k, UINT32* n) { return s->GetLocaleNameLength(k, n); },
      [s](UINT32 k, WCHAR* b, UINT32 n) { return s->GetLocaleName(k, b, n); });
}

// Keeps weights in the range DirectWrite accepts: 0 and below mean the normal 400, 350 stays 350,
// and 1000 or more becomes 999.
int64_t ClampWeight(int64_t w) {
  if (w <= 0) return 400;
  if (w >= 1000) return 999;
  return w;
}

// The comparison is also false for NaN, which thus becomes 14 as well.
float DefaultSize(float size) { return size > 0 ? size : 14; }

Error AddFontError(HRESULT hr) { return Error(fmt::format("vesk: cannot add font {}", hresultText(hr))); }
Error GivenNameError(HRESULT hr) {
  return Error(fmt::format("vesk: cannot add font under another family name {}", hresultText(hr)));
}

// The names DirectWrite knows a collection's families by, in its order.
template <typename F>
void eachFamily(IDWriteFontCollection* collection, F&& f) {
  const UINT32 n = collection->GetFontFamilyCount();
  for (UINT32 i = 0; i < n; ++i) {
    ComPtr<IDWriteFontFamily> fam;
    // A family that cannot be opened or has no readable name is passed over, so the callback may
    // run fewer times than there are families.
    if (FAILED(collection->GetFontFamily(i, fam.put()))) continue;
    ComPtr<IDWriteLocalizedStrings> names;
    if (FAILED(fam->GetFamilyNames(names.put()))) continue;
    std::string name = englishName(names.get());
    if (!name.empty()) f(fam.get(), name);
  }
}

std::vector<std::string> familyNames(IDWriteFontCollection* collection) {
  std::vector<std::string> out;
  eachFamily(collection, [&](IDWriteFontFamily*, const std::string& name) { out.push_back(name); });
  return out;
}

// The owner handed to DirectWrite with each in-memory font: it only counts.
class FontDataOwner final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, __uuidof(IUnknown))) {
      // COM rules: a pointer handed out by QueryInterface carries a reference of its own.
      AddRef();
      *out = static_cast<IUnknown*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(count_.fetch_add(1) + 1); }
  // Reaching zero frees nothing: the owner lives for the process.
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(count_.fetch_sub(1) - 1); }

 private:
  // Atomic because DirectWrite may count from any thread.
  std::atomic<uint32_t> count_{0};
};

// The font bytes DirectWrite reads, and the one owner object that stands for all of them.
struct PinnedFonts {
  std::mutex mu;
  // Guarded by mu. Nodes never move, so DirectWrite may read each copy in place.
  std::set<std::string, std::less<>> copies;
  FontDataOwner owner;
};

PinnedFonts& Pinned() {
  static PinnedFonts* p = new PinnedFonts;
  return *p;
}

// The caller's buffer may be freed once registration returns, so DirectWrite
// is handed a copy the engine keeps for the process, one per distinct content.
std::pair<std::string_view, IUnknown*> keepFontData(std::span<const uint8_t> data) {
  PinnedFonts& p = Pinned();
  std::lock_guard lock(p.mu);
  std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  // The transparent comparator lets the set be searched with a view, so the bytes are copied only
  // if they are new. Registering the same font again returns the first copy.
  auto it = p.copies.find(bytes);
  if (it == p.copies.end()) it = p.copies.emplace(bytes).first;
  return {std::string_view(*it), &p.owner};
}

// UTF-16 of |runes| and back, for the cluster texts of colour glyphs.
uint32_t FirstCodePoint(std::u16string_view s) {
  // Empty text gives 0. A surrogate pair is joined: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
  // 0x1F600. A surrogate without its partner is returned as it stands.
  if (s.empty()) return 0;
  const uint32_t a = s[0];
  if (a >= 0xD800 && a < 0xDC00 && s.size() > 1 && s[1] >= 0xDC00 && s[1] < 0xE000)
    return 0x10000 + ((a - 0xD800) << 10) + (static_cast<uint32_t>(s[1]) - 0xDC00);
  return a;
}

std::vector<std::string> preferredUILanguages() {
  auto fn = Kernel32().Proc<GetUserPreferredUILanguagesFn>("GetUserPreferredUILanguages");
  if (!fn) return {};
  ULONG count = 0, size = 0;
  // The first call, with no buffer, only asks for the size; the second fills it. Any failure gives
  // an empty list, and the other sources then decide.
  if (!(*fn)(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) return {};
  std::u16string buf(size, u'\0');
  if (!(*fn)(MUI_LANGUAGE_NAME, &count, reinterpret_cast<PZZWSTR>(buf.data()), &size)) return {};
  // The second call reports what it really wrote, which may be less than was asked for.
  buf.resize(std::min<size_t>(buf.size(), size));
  return splitMultiString(buf);
}

std::vector<std::string> userProfileLanguages() {
  auto fn = Advapi32().Proc<RegGetValueFn>("RegGetValueW");
  if (!fn) return {};
  std::vector<uint8_t> buf(256);
  // The value can grow between two reads, so a buffer found too small is enlarged to the reported
  // size and read again, three attempts in all.
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD size = static_cast<DWORD>(buf.size());
    LSTATUS st = (*fn)(HKEY_CURRENT_USER, L"Control Panel\\International\\User Profile", L"Languages",
                       RRF_RT_REG_MULTI_SZ, nullptr, buf.data(), &size);
    if (st == ERROR_SUCCESS) {
      // The value may end without its NULs or hold an odd byte count: only
      // whole units inside what was returned are read.
      const size_t bytes = std::min<size_t>(size, buf.size());
      std::u16string units(bytes / 2, u'\0');
      // Copied rather than cast, since a byte buffer holds no UTF-16 objects to read. An odd last
      // byte is dropped: 7 bytes give 3 units.
      std::memcpy(units.data(), buf.data(), units.size() * 2);
      return splitMultiString(units);
    }
    if (st != ERROR_MORE_DATA) return {};
    // Rounds the size up to an even number of bytes: 301 becomes 302, 300 stays.
    buf.assign((static_cast<size_t>(size) + 1) & ~static_cast<size_t>(1), 0);
  }
  return {};
}

}  // namespace

// Eight hex digits after the prefix, padded with zeros, as in 0x80004005.
std::string hresultText(HRESULT hr) { return fmt::format("(HRESULT {:#010x})", static_cast<uint32_t>(hr)); }

std::wstring systemDir() {
  // Worked out once. It takes kernel32 from the modules already loaded and not through Kernel32(),
  // because SystemLibrary calls this function to build its path and the two would wait on each
  // other.
  static const std::wstring dir = [] {
    const std::wstring fallback = L"C:\\Windows\\System32";
    HMODULE k32 = GetModuleHandleW(L"kernel32.dll");
    if (k32 == nullptr) return fallback;
    FARPROC p = GetProcAddress(k32, "GetSystemDirectoryW");
    if (p == nullptr) return fallback;
    wchar_t buf[260];
    UINT n = FunctionCast<GetSystemDirectoryFn>(p)(buf, 260);
    // On success the count leaves out the NUL; if the buffer is too small it is the size needed
    // instead. That case and 0 both give the fallback.
    if (n == 0 || n > 260) return fallback;
    return std::wstring(buf, n);
  }();
  return dir;
}

const genericFonts& windowsGenericFonts() {
  static const genericFonts* g = new genericFonts{
      {"Segoe UI", "Tahoma", "Arial"},
      {"Segoe UI", "Arial"},
      {"Times New Roman", "Cambria", "Georgia"},
      {"Cascadia Mono", "Consolas", "Courier New"},
      "Segoe UI",
  };
  return *g;
}

std::string englishName(IDWriteLocalizedStrings* strings) {
  if (strings == nullptr) return std::string();
  UINT32 index = 0;
  BOOL exists = FALSE;
  // When the locale is not found the index is no valid entry, so the first name in the list is
  // used instead.
  if (FAILED(strings->FindLocaleName(L"en-us", &index, &exists)) || !exists) index = 0;
  return EntryText(strings, index);
}

// Makes the factory, the newer interfaces it offers, the system collection and the locale. Without
// the first and third there is no engine; the others have fallbacks.
Result<std::unique_ptr<dwrite>> dwrite::make() {
  ASSIGN_OR_RETURN(CreateFactoryFn create, DWriteLibrary().Proc<CreateFactoryFn>("DWriteCreateFactory"));
  std::unique_ptr<dwrite> e(new dwrite);
  // Draws again until the seed is not zero.
  std::random_device rd;
  while (e->textSeed_ == 0) e->textSeed_ = (static_cast<uint64_t>(rd()) << 32) ^ rd();

  IUnknown* made = nullptr;
  HRESULT hr = create(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory), &made);
  if (FAILED(hr) || made == nullptr) return Failf("DWriteCreateFactory failed {}", hresultText(hr));
  // Kept as a raw pointer holding the reference the call returned; the destructor does not release
  // it.
  e->factory_ = reinterpret_cast<IDWriteFactory*>(made);
  auto factory = ComPtr<IDWriteFactory>::Share(e->factory_);
  // Each of these is null where Windows does not offer it, so they are tested before use: glyph
  // analysis picks the newest there is, and registerFont refuses without the fifth.
  e->factory2_ = factory.As<IDWriteFactory2>();
  e->factory3_ = factory.As<IDWriteFactory3>();
  e->factory5_ = factory.As<IDWriteFactory5>();

  hr = e->factory_->GetSystemFontCollection(&e->system_, FALSE);
  if (FAILED(hr) || e->system_ == nullptr)
    return Failf("IDWriteFactory::GetSystemFontCollection failed {}", hresultText(hr));

  // The terminating NUL is part of the stored string, to match what the system call returns below,
  // whose count includes it. localeName keeps to the same form, and userHan strips it with
  // FromUnits.
  e->locale_ = std::wstring(L"en-US") + L'\0';
  if (auto fn = Kernel32().Proc<GetUserDefaultLocaleNameFn>("GetUserDefaultLocaleName")) {
    wchar_t buf[85];
    int n = (*fn)(buf, 85);
    if (n > 0) e->locale_.assign(buf, static_cast<size_t>(n));
  }
  return e;
}

// The factory and the system collection live as long as the process.
dwrite::~dwrite() = default;

// Families.

bool dwrite::has(IDWriteFontCollection* collection, const std::string& name) {
  // A missing collection, a failed lookup and an unknown name all read as not having the family.
  if (collection == nullptr) return false;
  UINT32 index = 0;
  BOOL exists = FALSE;
  const std::wstring w = WideName(name);
  HRESULT hr = collection->FindFamilyName(w.c_str(), &index, &exists);
  return SUCCEEDED(hr) && exists;
}

bool dwrite::hasSystem(const std::string& name) {
  // Keyed without regard to ASCII case, so two spellings of a family share one answer. Absent
  // families are remembered too.
  const std::string key = AsciiLower(name);
  auto it = exists_.find(key);
  if (it != exists_.end()) return it->second;
  const bool found = has(system_, name);
  exists_.emplace(key, found);
  return found;
}

familyPick dwrite::family(const std::string& list) {
  // The key is the whole list as written. registerFont empties this cache, since a new application
  // font can change which family of a list is picked.
  if (auto it = picks_.find(list); it != picks_.end()) return it->second;
  familyPick p = pickFamily(list, windowsGenericFonts(), aliases_, [this](const std::string& n) { return hasSystem(n); });
  // The cache is dropped whole at 256 entries, which bounds it without tracking use. The pick is
  // returned by value, so callers lose nothing.
  if (picks_.size() >= 256) picks_.clear();
  picks_.emplace(list, p);
  return p;
}

std::wstring dwrite::localeName(std::string_view tag) const {
  // An untagged text takes the user's own locale.
  if (tag.empty()) return locale_;
  return WideName(tag) + L'\0';
}

IDWriteFontCollection* dwrite::collectionOf(bool custom) const {
  // Until a font has been registered there is no custom collection, and the system one stands in.
  return custom && custom_ ? static_cast<IDWriteFontCollection*>(custom_.get()) : system_;
}

// Matching.

IDWriteTextFormat* dwrite::format(const Style& s) {
  // The pointer returned is borrowed from formats_ and lasts only as long as its entry. A later
  // call may empty the cache, and registerFont drops the custom entries, so use it at once.
  const familyPick pick = family(s.Family);
  // The key holds the family list as well as the pick, because the fallback set below depends on
  // the whole list. Weight and size enter already normalised, so a weight of 0 and one of 400
  // share a format.
  formatKey key{s.Family, pick.name, pick.custom, ClampWeight(s.Weight), s.Italic, DefaultSize(s.Size), s.Lang};
  if (auto it = formats_.find(key); it != formats_.end()) return it->second.get();
  if (formats_.size() >= 256) formats_.clear();
  const std::wstring name = WideName(pick.name);
  const std::wstring locale = localeName(s.Lang);
  ComPtr<IDWriteTextFormat> f;
  HRESULT hr = factory_->CreateTextFormat(name.c_str(), collectionOf(pick.custom),
                                          static_cast<DWRITE_FONT_WEIGHT>(key.weight),
                                          s.Italic ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL,
                                          DWRITE_FONT_STRETCH_NORMAL, key.size, locale.c_str(), f.put());
  // Failures are not stored; the next call tries again.
  if (FAILED(hr) || !f) return nullptr;
  // With no fallback of its own, the format keeps the system's.
  if (IDWriteFontFallback* fb = fallback(s.Family)) {
    if (auto f1 = f.As<IDWriteTextFormat1>()) f1->SetFontFallback(fb);
  }
  IDWriteTextFormat* out = f.get();
  formats_.emplace(std::move(key), std::move(f));
  return out;
}

IDWriteFontFallback* dwrite::fallback(const std::string& list) {
  // Null is a stored answer too: it means that the list needs no fallback of its own or that none
  // could be built.
  if (auto it = fallbacks_.find(list); it != fallbacks_.end()) return it->second.get();
  const std::vector<familyPick> secondaries = fallbackSecondaries(
      list, windowsGenericFonts(), aliases_, [this](const std::string& n) { return hasSystem(n); });
  ComPtr<IDWriteFontFallback> out;
  ComPtr<IDWriteFontFallbackBuilder> builder;
  if (!secondaries.empty() && factory2_ && SUCCEEDED(factory2_->CreateFontFallbackBuilder(builder.put())) && builder) {
    const DWRITE_UNICODE_RANGE all{0, 0x10FFFF};
    // The list's remaining families are mapped over all of Unicode ahead of the system's mappings,
    // so a character missing from the first family is sought in them before the system chooses.
    for (const auto& sec : secondaries) {
      const std::wstring name = WideName(sec.name);
      const WCHAR* names[1] = {name.c_str()};
      // A mapping that cannot be added leaves the others.
      (void)builder->AddMapping(&all, 1, names, 1, collectionOf(sec.custom), nullptr, nullptr, 1.0f);
    }
    ComPtr<IDWriteFontFallback> system_fallback;
    if (SUCCEEDED(factory2_->GetSystemFontFallback(system_fallback.put())) && system_fallback)
      (void)builder->AddMappings(system_fallback.get());
    // Clears what a failed call may have left, so that null is stored.
    if (FAILED(builder->CreateFontFallback(out.put()))) out.Reset();
  }
  IDWriteFontFallback* p = out.get();
  fallbacks_.emplace(list, std::move(out));
  return p;
}

// Looks up and keeps the face for a family, weight and slant. An entry with a null face records
// that nothing matched, so callers must test it.
const dwFace& dwrite::face(const std::string& name, bool custom, int64_t weight, bool italic) {
  faceKey key{name, custom, weight, italic};
  if (auto it = faces_.find(key); it != faces_.end()) return it->second;
  dwFace f;
  f.face = matchFace(collectionOf(custom), name, weight, italic);
  if (f.face) {
    if (auto inst = weightInstance(f.face.get(), weight)) {
      // Takes the place of the matched face, and |axis| tells weightAxes that the layout must be
      // given the weight as an axis value too.
      f.face = std::move(inst);
      f.axis = true;
    }
  }
  return faces_.emplace(std::move(key), std::move(f)).first->second;
}

// Finds the family by exact name and lets DirectWrite choose its closest font, so the weight found
// may differ from the one asked for. An unknown family gives null and never a substitute.
ComPtr<IDWriteFontFace> dwrite::matchFace(IDWriteFontCollection* collection, const std::string& name, int64_t weight,
                                          bool italic) {
  if (collection == nullptr) return nullptr;
  const std::wstring w = WideName(name);
  UINT32 index = 0;
  BOOL exists = FALSE;
  if (FAILED(collection->FindFamilyName(w.c_str(), &index, &exists)) || !exists) return nullptr;
  ComPtr<IDWriteFontFamily> fam;
  if (FAILED(collection->GetFontFamily(index, fam.put())) || !fam) return nullptr;
  ComPtr<IDWriteFont> font;
  if (FAILED(fam->GetFirstMatchingFont(static_cast<DWRITE_FONT_WEIGHT>(weight), DWRITE_FONT_STRETCH_NORMAL,
                                       italic ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL, font.put())) ||
      !font)
    return nullptr;
  ComPtr<IDWriteFontFace> face;
  if (FAILED(font->CreateFontFace(face.put()))) return nullptr;
  return face;
}

// Makes a copy of a variable font's face at |weight|. Null means that the face should be used as
// it is: it has no axes, no weight axis, or the checks below rule it out.
ComPtr<IDWriteFontFace> dwrite::weightInstance(IDWriteFontFace* face, int64_t weight) {
  auto f5 = ComPtr<IDWriteFontFace>::Share(face).As<IDWriteFontFace5>();
  if (!f5) return nullptr;
  const UINT32 nv = f5->GetFontAxisValueCount();
  if (nv == 0) return nullptr;
  // All the axis values are read, though only the weight is changed, so that the instance keeps
  // the others, such as width, where the face has them.
  std::vector<DWRITE_FONT_AXIS_VALUE> values(nv);
  if (FAILED(f5->GetFontAxisValues(values.data(), nv))) return nullptr;
  ComPtr<IDWriteFontResource> res;
  if (FAILED(f5->GetFontResource(res.put())) || !res) return nullptr;
  const UINT32 nr = res->GetFontAxisCount();
  if (nr == 0) return nullptr;
  std::vector<DWRITE_FONT_AXIS_RANGE> ranges(nr);
  if (FAILED(res->GetFontAxisRanges(ranges.data(), nr))) return nullptr;
  auto value = std::find_if(values.begin(), values.end(),
                            [](const DWRITE_FONT_AXIS_VALUE& v) { return v.axisTag == DWRITE_FONT_AXIS_TAG_WEIGHT; });
  auto range = std::find_if(ranges.begin(), ranges.end(),
                            [](const DWRITE_FONT_AXIS_RANGE& r) { return r.axisTag == DWRITE_FONT_AXIS_TAG_WEIGHT; });
  if (value == values.end() || range == ranges.end()) return nullptr;
  const auto w = static_cast<float>(weight);
  // With a range of 200 to 900 and a face standing at 400, a weight of 650 makes an instance,
  // while 950 is out of range and 400 is already there.
  if (w < range->minValue || w > range->maxValue || value->value == w) return nullptr;
  value->value = w;
  ComPtr<IDWriteFontFace5> inst;
  // The simulations are carried over, so a face with synthetic bold or slant keeps it.
  if (FAILED(res->CreateFontFace(face->GetSimulations(), values.data(), nv, inst.put())) || !inst) return nullptr;
  // Hands on the reference that |inst| held, under the base interface.
  return ComPtr<IDWriteFontFace>::Adopt(inst.release());
}

std::shared_ptr<text::Font> dwrite::font(const Style& s) {
  const familyPick pick = family(s.Family);
  const dwFace& f = face(pick.name, pick.custom, ClampWeight(s.Weight), s.Italic);
  // No face means that the family is not in its collection, and the caller gets no font.
  if (!f.face) return nullptr;
  return fontOf(f.face.get(), false, false, DefaultSize(s.Size));
}

// Gives the one Font for a face, size and pair of flags. As equal requests share an object while
// it is cached, run can tell a replaced font by comparing pointers.
std::shared_ptr<text::Font> dwrite::fontOf(IDWriteFontFace* face, bool text_font, bool cell, float size) {
  fontKey key{face, size, text_font, cell};
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  face->AddRef();  // the Font's own reference, released by releaseFonts
  DWRITE_FONT_METRICS m{};
  face->GetMetrics(&m);
  // Scales font design units to |size|: at size 16 with 2048 units per em, an ascent of 1854
  // becomes about 14.5. A face that reports no em size is left unscaled rather than divided by
  // zero.
  const float k = m.designUnitsPerEm != 0 ? size / static_cast<float>(m.designUnitsPerEm) : 1.f;
  auto f = std::make_unique<text::Font>();
  f->Size = size;
  f->Ascent = static_cast<float>(m.ascent) * k;
  f->Descent = static_cast<float>(m.descent) * k;
  f->LineGap = static_cast<float>(m.lineGap) * k;
  f->native = reinterpret_cast<uintptr_t>(face);
  // A cell font carries a table of sideways shifts, which textGlyph fills and hinted reads. The
  // flag is part of the key, so the plain font of the same face is not affected.
  if (cell) f->data = std::make_shared<cellShifts>();
  f->thin = isThin(face);
  // A text font is marked as without colour even if the face has it, which makes hinted skip the
  // colour layers and draw the plain outline.
  f->color = !text_font && isColor(face);
  f->underlineTop = static_cast<float>(m.underlinePosition) * k;
  f->underlineThick = static_cast<float>(m.underlineThickness) * k;
  f->strikeTop = static_cast<float>(m.strikethroughPosition) * k;
  f->strikeThick = static_cast<float>(m.strikethroughThickness) * k;
  // Also recorded in native_, through which releaseFonts later gives back the reference taken
  // above.
  auto shared = own(native_, std::move(f));
  fonts_.emplace(key, shared);
  return shared;
}

// Tells whether the face's family is on the short list below. The family is looked up through the
// system collection, so a face not found there counts as not thin. The answer is kept per face, as
// the lookup takes several calls.
bool dwrite::isThin(IDWriteFontFace* face) {
  if (auto it = thin_.find(face); it != thin_.end()) return it->second;
  bool thin = false;
  ComPtr<IDWriteFont> font;
  ComPtr<IDWriteFontFamily> fam;
  ComPtr<IDWriteLocalizedStrings> names;
  if (SUCCEEDED(system_->GetFontFromFontFace(face, font.put())) && font &&
      SUCCEEDED(font->GetFontFamily(fam.put())) && fam && SUCCEEDED(fam->GetFamilyNames(names.put())) && names) {
    static constexpr std::array<std::string_view, 6> kThin = {
        "Rod", "Courier New", "Miriam Fixed", "Rod Transparent", "Simplified Arabic Fixed", "Fixed Miriam Transparent"};
    const std::string name = englishName(names.get());
    thin = std::find(kThin.begin(), kThin.end(), name) != kThin.end();
  }
  thin_.emplace(face, thin);
  return thin;
}

bool dwrite::isColor(IDWriteFontFace* face) {
  auto f2 = ComPtr<IDWriteFontFace>::Share(face).As<IDWriteFontFace2>();
  // A face without this newer interface cannot report colour and counts as plain.
  return f2 && f2->IsColorFont();
}

// Empties the caches that keep Fonts alive, and the scratch arenas, whose glyphs and runs refer to
// Fonts too. standIns_ is left alone, because finished layouts still need those fonts.
void dwrite::forgetFonts() {
  fonts_.clear();
  ascii_.clear();
  wholes_.clear();
  wrapFonts_.clear();
  scratch_.glyphs.drop();
  scratch_.runs.drop();
  scratch_.lines.drop();
}

void dwrite::releaseFonts() {
  // Each handle given back here is one reference, the counterpart of the AddRef in fontOf.
  releaseDead(native_, [](uintptr_t h) { reinterpret_cast<IDWriteFontFace*>(h)->Release(); });
}

// Application fonts.

Result<ComPtr<IDWriteFontSet>> dwrite::fileSet(IDWriteFontFile* file) {
  // A set with every face of the file under the names it brings itself. factory5_ must exist,
  // which registerFont checks before anything else.
  ComPtr<IDWriteFontSetBuilder1> builder;
  HRESULT hr = factory5_->CreateFontSetBuilder(builder.put());
  if (FAILED(hr) || !builder) return Fail(AddFontError(hr));
  if (hr = builder->AddFontFile(file); FAILED(hr)) return Fail(AddFontError(hr));
  ComPtr<IDWriteFontSet> set;
  if (hr = builder->CreateFontSet(set.put()); FAILED(hr) || !set) return Fail(AddFontError(hr));
  return set;
}

Result<ComPtr<IDWriteFontCollection1>> dwrite::collectionFromSet(IDWriteFontSet* set) {
  ComPtr<IDWriteFontCollection1> c;
  HRESULT hr = factory5_->CreateFontCollectionFromFontSet(set, c.put());
  if (FAILED(hr) || !c) return Fail(AddFontError(hr));
  return c;
}

// Lists the faces of |set| as they should appear under another family name: a reference to each,
// plus a copy of its properties with the name replaced.
std::vector<givenFace> dwrite::givenFaces(IDWriteFontSet* set, const std::string& name) {
  std::vector<givenFace> out;
  const std::wstring target = Widen(name);
  const UINT32 n = set->GetFontCount();
  for (UINT32 i = 0; i < n; ++i) {
    givenFace g;
    // A face with no reference cannot be added to another set and is left out; if none remains,
    // registerFont reports it.
    if (FAILED(set->GetFontFaceReference(i, g.ref.put())) || !g.ref) continue;
    for (uint32_t id = 1; id <= 13; ++id) {
      // These three properties are given the new name, under en-us alone. The others are copied
      // from the font in every locale they have.
      if (id == 1 || id == 2 || id == 5) {
        g.props.push_back({id, target, L"en-us"});
        continue;
      }
      BOOL exists = FALSE;
      ComPtr<IDWriteLocalizedStrings> values;
      if (FAILED(set->GetPropertyValues(i, static_cast<DWRITE_FONT_PROPERTY_ID>(id), &exists, values.put())) ||
          !values)
        continue;
      const UINT32 count = values->GetCount();
      for (UINT32 k = 0; k < count; ++k)
        g.props.push_back({id, Widen(EntryText(values.get(), k)), Widen(EntryLocale(values.get(), k))});
    }
    out.push_back(std::move(g));
  }
  return out;
}

namespace {

HRESULT AddFace(IDWriteFontSetBuilder1* builder, const givenFace& g) {
  std::vector<DWRITE_FONT_PROPERTY> props;
  props.reserve(g.props.size());
  // The property array only points at the strings inside |g|, which must stay unchanged until the
  // call returns.
  for (const auto& p : g.props)
    props.push_back({static_cast<DWRITE_FONT_PROPERTY_ID>(p.id), p.value.c_str(), p.locale.c_str()});
  // mingw-w64 names the overload with properties apart, in its vtable place.
  return builder->AddFontFaceReference_(g.ref.get(), props.data(), static_cast<UINT32>(props.size()));
}

bool ContainsFold(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return EqualFoldAscii(n, name); });
}

}  // namespace

// Builds the single set of all application fonts anew. A name that was asked for belongs to the
// fonts registered under it, and other files that merely bear it give it up.
Result<ComPtr<IDWriteFontSet>> dwrite::newFontSet(const std::vector<const appFont*>& fonts) {
  // Say A, whose own name is Foo, was registered as Bar, and B, also Foo, under no other name.
  // Then bar and foo are claimed: A loses Foo and shows only as Bar, while B keeps Foo.
  std::set<std::string> claimed;
  for (const appFont* f : fonts)
    for (const auto& g : f->gave) claimed.insert(AsciiLower(g));
  ComPtr<IDWriteFontSetBuilder1> builder;
  HRESULT hr = factory5_->CreateFontSetBuilder(builder.put());
  if (FAILED(hr) || !builder) return Fail(AddFontError(hr));
  // Face references made here live until the set is built.
  std::vector<givenFace> temporary;
  for (const appFont* f : fonts) {
    std::vector<std::string> kept;
    for (const auto& n : f->names)
      if (!claimed.count(AsciiLower(n)) || ContainsFold(f->gave, n)) kept.push_back(n);
    // Nothing was lost, so the file goes in whole under its own names.
    if (kept.size() == f->names.size()) {
      if (hr = builder->AddFontFile(f->file.get()); FAILED(hr)) return Fail(AddFontError(hr));
    } else if (!kept.empty()) {
      ASSIGN_OR_RETURN(ComPtr<IDWriteFontSet> own_set, fileSet(f->file.get()));
      for (const auto& n : kept) {
        for (auto& g : givenFaces(own_set.get(), n)) {
          if (hr = AddFace(builder.get(), g); FAILED(hr)) return Fail(GivenNameError(hr));
          temporary.push_back(std::move(g));
        }
      }
    }
    // Faces under a given name are added in any case, even when the file kept none of its own.
    for (const auto& g : f->given)
      if (hr = AddFace(builder.get(), g); FAILED(hr)) return Fail(GivenNameError(hr));
  }
  ComPtr<IDWriteFontSet> set;
  if (hr = builder->CreateFontSet(set.put()); FAILED(hr) || !set) return Fail(AddFontError(hr));
  return set;
}

// Adds a font, optionally under another family name. Whatever can fail comes before aliases_,
// names_, app_ and custom_ are touched, so a refused font leaves the earlier ones as they were.
Status dwrite::registerFont(std::span<const uint8_t> data, std::string_view family_name) {
  if (!factory5_) return Failf("vesk: adding fonts needs Windows 10 version 1703 or later");
  if (data.empty()) return Failf("vesk: no font data");
  // One loader serves every font. It is stored only once it is registered with the factory, so a
  // failed attempt is made afresh next time.
  if (!loader_) {
    ComPtr<IDWriteInMemoryFontFileLoader> loader;
    HRESULT hr = factory5_->CreateInMemoryFontFileLoader(loader.put());
    if (FAILED(hr) || !loader) return Fail(AddFontError(hr));
    if (hr = factory_->RegisterFontFileLoader(loader.get()); FAILED(hr)) return Fail(AddFontError(hr));
    loader_ = std::move(loader);
  }
  auto [bytes, owner] = keepFontData(data);
  appFont font;
  HRESULT hr = loader_->CreateInMemoryFontFileReference(factory_, bytes.data(), static_cast<UINT32>(bytes.size()),
                                                        owner, font.file.put());
  if (FAILED(hr) || !font.file) return Fail(AddFontError(hr));
  ASSIGN_OR_RETURN(ComPtr<IDWriteFontSet> own_set, fileSet(font.file.get()));
  // A collection of this font alone is made just to learn its family names. If it cannot be made
  // or has none, the data is refused below.
  if (auto own_collection = collectionFromSet(own_set.get())) font.names = familyNames(own_collection->get());
  if (font.names.empty()) return Failf("vesk: cannot add font: not a font DirectWrite reads");

  const std::string given(family_name);
  std::string target;
  // Three cases: a name that differs from the font's first one needs renamed faces; the same name,
  // in whatever ASCII case, uses the font as it is; no name claims all the font's own.
  if (!given.empty() && !EqualFoldAscii(given, font.names.front())) {
    auto alias = aliases_.find(AsciiLower(given));
    // A name registered earlier keeps its first spelling: after Foo, a font given as foo joins the
    // family Foo instead of starting another.
    target = alias != aliases_.end() ? alias->second : given;
    font.gave = {given};
    font.given = givenFaces(own_set.get(), target);
    if (font.given.empty()) return Failf("vesk: cannot add font under another family name");
  } else if (!given.empty()) {
    target = font.names.front();
    font.gave = {given};
  } else {
    font.gave = font.names;
  }
  own_set.Reset();

  // These pointers reach into app_ and to the local |font|, so the set has to be built before the
  // font is moved into app_.
  std::vector<const appFont*> all;
  for (const auto& f : app_) all.push_back(&f);
  all.push_back(&font);
  ASSIGN_OR_RETURN(ComPtr<IDWriteFontSet> set, newFontSet(all));
  ASSIGN_OR_RETURN(ComPtr<IDWriteFontCollection1> collection, collectionFromSet(set.get()));

  // Maps the lower-case form to the spelling the collection knows, which is how picking a family
  // finds application fonts.
  for (const auto& n : font.names) aliases_[AsciiLower(n)] = n;
  if (!given.empty()) {
    aliases_[AsciiLower(given)] = target;
    names_.push_back(given);
  } else {
    names_.insert(names_.end(), font.names.begin(), font.names.end());
  }
  app_.push_back(std::move(font));
  custom_ = std::move(collection);
  // Picks made before may now be wrong, as the new font can answer a name that earlier fell to
  // another family.
  picks_.clear();
  // Custom formats and faces came from the collection just replaced and are dropped. System ones
  // are unaffected and stay cached.
  for (auto it = formats_.begin(); it != formats_.end();) it = it->first.custom ? formats_.erase(it) : std::next(it);
  for (auto it = faces_.begin(); it != faces_.end();) it = it->first.custom ? faces_.erase(it) : std::next(it);
  return Ok();
}

// Languages.

const wchar_t* dwrite::userHan() {
  if (!hanRead_) {
    // Set before the lookup, so that even a fruitless search happens only once.
    hanRead_ = true;
    const std::string base = FromUnits(locale_.data(), locale_.size());
    // Besides the locale, two lists are consulted, in this order: the preferred interface
    // languages, then those of the user's profile.
    const std::vector<std::vector<std::string>> sources = {preferredUILanguages(), userProfileLanguages()};
    const std::string han = resolveUserHanLanguage(base, sources);
    if (!han.empty()) {
      han_ = WideName(han) + L'\0';
      hasHan_ = true;
    }
  }
  // Points into han_, which is written once, so the pointer keeps for later calls. Null means that
  // no Han language was found.
  return hasHan_ ? han_.c_str() : nullptr;
}

// Glyph images.

bool dwrite::usesIntegerPPEM(const text::Font& cf) {
  auto& f = const_cast<text::Font&>(cf);  // settled once, under the System's lock
  if (f.checkedPPEM) return f.integerPPEM;
  f.checkedPPEM = true;
  auto* face = reinterpret_cast<IDWriteFontFace*>(f.native);
  const void* table = nullptr;
  UINT32 size = 0;
  void* context = nullptr;
  BOOL exists = FALSE;
  if (SUCCEEDED(face->TryGetFontTable(DWRITE_MAKE_OPENTYPE_TAG('h', 'e', 'a', 'd'), &table, &size, &context, &exists)) &&
      exists) {
    // Byte 17 of the head table is the low byte of its big-endian flags, and 0x08 is bit 3, by
    // which a font asks for whole pixel sizes. A table too short to hold it counts as not asking.
    f.integerPPEM = table != nullptr && size > 17 && (static_cast<const uint8_t*>(table)[17] & 0x08) != 0;
    // Every table that was found must be given back through its context.
    face->ReleaseFontTable(context);
  }
  return f.integerPPEM;
}

// Prepares one run for rasterising and measures it. Null covers a failed call, a glyph without
// pixels, such as a space, and one that is too large; otherwise |bounds| holds the box in pixels.
ComPtr<IDWriteGlyphRunAnalysis> dwrite::analyzeAs(const DWRITE_GLYPH_RUN& run, DWRITE_RENDERING_MODE1 mode,
                                                  DWRITE_GRID_FIT_MODE grid, bool clear_type, float x, float y,
                                                  RECT& bounds) {
  ComPtr<IDWriteGlyphRunAnalysis> a;
  const auto aa = clear_type ? DWRITE_TEXT_ANTIALIAS_MODE_CLEARTYPE : DWRITE_TEXT_ANTIALIAS_MODE_GRAYSCALE;
  HRESULT hr;
  // The older the factory, the fewer the choices: the first one takes neither a grid fit nor an
  // antialias mode, so |grid| and |clear_type| do not reach it.
  if (factory3_) {
    hr = factory3_->CreateGlyphRunAnalysis(&run, nullptr, mode, DWRITE_MEASURING_MODE_NATURAL, grid, aa, x, y, a.put());
  } else if (factory2_) {
    hr = factory2_->CreateGlyphRunAnalysis(&run, nullptr, static_cast<DWRITE_RENDERING_MODE>(mode),
                                           DWRITE_MEASURING_MODE_NATURAL, grid, aa, x, y, a.put());
  } else {
    hr = factory_->CreateGlyphRunAnalysis(&run, 1.0f, nullptr, static_cast<DWRITE_RENDERING_MODE>(mode),
                                          DWRITE_MEASURING_MODE_NATURAL, x, y, a.put());
  }
  if (FAILED(hr) || !a) return nullptr;
  // The bounds must be asked for the texture type the analysis can give: one byte per pixel when
  // aliased, or grey through the second factory, and three otherwise.
  const auto type = mode == DWRITE_RENDERING_MODE1_ALIASED || (factory2_ && !clear_type) ? DWRITE_TEXTURE_ALIASED_1x1
                                                                                          : DWRITE_TEXTURE_CLEARTYPE_3x1;
  if (FAILED(a->GetAlphaTextureBounds(type, &bounds)) || bounds.left >= bounds.right || bounds.top >= bounds.bottom)
    return nullptr;
  // Refused before any buffer is sized from these bounds.
  if (bounds.right - bounds.left > kMaxGlyphSide || bounds.bottom - bounds.top > kMaxGlyphSide) return nullptr;
  return a;
}

// Fills |out| with one coverage byte per pixel of |bounds|, which must come from analyzeAs on the
// same analysis.
bool dwrite::alpha(IDWriteGlyphRunAnalysis* a, const RECT& bounds, std::vector<uint8_t>& out) {
  const size_t n = static_cast<size_t>(bounds.right - bounds.left) * static_cast<size_t>(bounds.bottom - bounds.top);
  out.assign(n, 0);
  // Without the second factory, only an aliased analysis gives one-byte
  // textures; the others give ClearType ones, averaged here to grey.
  RECT probe{};
  const bool one_byte = factory2_ || aliased_ ||
                        (SUCCEEDED(a->GetAlphaTextureBounds(DWRITE_TEXTURE_ALIASED_1x1, &probe)) &&
                         probe.left < probe.right && probe.top < probe.bottom);
  if (one_byte)
    return SUCCEEDED(a->CreateAlphaTexture(DWRITE_TEXTURE_ALIASED_1x1, &bounds, out.data(), static_cast<UINT32>(n)));
  // Only grows, so repeated glyphs do not allocate; its contents do not matter, as the texture
  // call overwrites the part used.
  if (scratch3_.size() < 3 * n) scratch3_.resize(3 * n);
  if (FAILED(a->CreateAlphaTexture(DWRITE_TEXTURE_CLEARTYPE_3x1, &bounds, scratch3_.data(), static_cast<UINT32>(3 * n))))
    return false;
  for (size_t i = 0; i < n; ++i) {
    // The added 1 makes the division round to the nearest: 10, 11, 11 give 33 / 3 = 11, and 10,
    // 10, 11 give 32 / 3 = 10. Three times 255 gives 766 / 3 = 255, so the byte cannot overflow.
    const unsigned sum = 1u + scratch3_[3 * i] + scratch3_[3 * i + 1] + scratch3_[3 * i + 2];
    out[i] = static_cast<uint8_t>(sum / 3);
  }
  return true;
}

// Fills |out| with four bytes per pixel made from the three ClearType samples. The stripe order
// and ClearType level come from settings, which must have run; hinted sees to that.
bool dwrite::subpixels(IDWriteGlyphRunAnalysis* a, const RECT& bounds, std::vector<uint8_t>& out) {
  const size_t n = static_cast<size_t>(bounds.right - bounds.left) * static_cast<size_t>(bounds.bottom - bounds.top);
  if (scratch3_.size() < 3 * n) scratch3_.resize(3 * n);
  if (FAILED(a->CreateAlphaTexture(DWRITE_TEXTURE_CLEARTYPE_3x1, &bounds, scratch3_.data(), static_cast<UINT32>(3 * n))))
    return false;
  out.assign(4 * n, 0);
  subpixelPixels(scratch3_.data(), n, bgr_, clearLevel_, out.data());
  return true;
}

// No value means that the glyph has no colour form, and hinted goes on to draw it plainly. An
// empty bitmap is an answer: nothing is to be shown.
std::optional<bitmap> dwrite::colorGlyph(const DWRITE_GLYPH_RUN& run, float x) {
  if (!factory2_) return std::nullopt;
  ComPtr<IDWriteColorGlyphRunEnumerator> layers_enum;
  HRESULT hr = factory2_->TranslateColorGlyphRun(x, 0, &run, nullptr, DWRITE_MEASURING_MODE_NATURAL, nullptr, 0,
                                                 layers_enum.put());
  if (FAILED(hr) || !layers_enum) return std::nullopt;
  std::vector<layer> layers;
  // Every layer is rasterised and kept until all are drawn, and a font may
  // stack 65535 large ones inside one image: past the pixels of the largest
  // image in all, the glyph has none.
  int64_t area = 0;
  for (;;) {
    BOOL more = FALSE;
    if (FAILED(layers_enum->MoveNext(&more)) || !more) break;
    const DWRITE_COLOR_GLYPH_RUN* cr = nullptr;
    if (FAILED(layers_enum->GetCurrentRun(&cr)) || cr == nullptr) break;
    RECT b{};
    auto a = analyzeAs(cr->glyphRun, aliased_ ? DWRITE_RENDERING_MODE1_ALIASED : DWRITE_RENDERING_MODE1_NATURAL_SYMMETRIC,
                       DWRITE_GRID_FIT_MODE_DEFAULT, false, cr->baselineOriginX, cr->baselineOriginY, b);
    // A layer without pixels, or too large a one, is skipped and the rest are still drawn.
    if (!a) continue;
    // Added up in 64 bits before the layer is rasterised, so the limit stops the work before the
    // memory is used.
    area += int64_t{b.right - b.left} * (b.bottom - b.top);
    if (area > kMaxLayersArea) return bitmap{};
    layer l;
    if (!alpha(a.get(), b, l.alpha)) continue;
    l.left = b.left;
    l.top = b.top;
    l.right = b.right;
    l.bottom = b.bottom;
    // Palette entry 0xFFFF is the text colour, which glyph images show as black.
    if (cr->paletteIndex == 0xFFFF) {
      l.color = {0, 0, 0, 1};
    } else {
      l.color = {cr->runColor.r, cr->runColor.g, cr->runColor.b, cr->runColor.a};
    }
    layers.push_back(std::move(l));
  }
  // Layers are kept in the order the enumerator gave them, from the bottom up.
  bitmap out = compositeLayers(layers);
  if (out.w > 0) {
    out.color = true;
    out.subpixel = false;
  }
  return out;
}

// Draws one glyph image: colour layers if the font has them, otherwise coverage in the mode the
// system recommends. An empty bitmap means nothing to draw or a failure.
bitmap dwrite::hinted(const text::Font& f, uint32_t id, float scale, float x, bool subpixel, bool unhinted) {
  // Must come first: the mode, ClearType and the grey paths below all depend on what it reads.
  settings();
  UINT16 index = static_cast<UINT16>(id);
  FLOAT advance = 0;
  DWRITE_GLYPH_RUN run{};
  run.fontFace = reinterpret_cast<IDWriteFontFace*>(f.native);
  run.fontEmSize = f.Size * scale;
  // Written as a negated comparison so that a NaN size is refused too. A huge size or position is
  // turned away before it reaches DirectWrite.
  if (!(run.fontEmSize > 0) || run.fontEmSize > kMaxGlyphEm || !std::isfinite(x) || std::abs(x) > kMaxGlyphEm) return {};
  run.glyphCount = 1;
  run.glyphIndices = &index;
  run.glyphAdvances = &advance;
  run.glyphOffsets = nullptr;
  run.isSideways = FALSE;
  run.bidiLevel = 0;
  // Shifts are kept in layout units and scaled to pixels here: a shift of 1.5 at scale 2 moves the
  // glyph 3 pixels.
  if (auto* shifts = static_cast<const cellShifts*>(f.data.get())) {
    if (auto it = shifts->find(index); it != shifts->end()) x += it->second * scale;
  }
  if (f.color) {
    if (auto c = colorGlyph(run, x)) return *c;
  }
  // Taken before the em size changes below, so the mode is chosen for the size the glyph is shown
  // at.
  auto [mode, grid] = this->mode(f, scale);
  float s = 1;
  if (unhinted && mode != DWRITE_RENDERING_MODE1_ALIASED) {
    grid = DWRITE_GRID_FIT_MODE_DISABLED;
    // A factor other than 1 means drawing at twice the size and shrinking afterwards. With s at
    // 0.5, an em of 13 is drawn at 26 and an x of 0.25 becomes 0.5, so the offset is still right
    // once scaleCoverage has reduced the image.
    s = supersampleFactor(run.fontEmSize, usesIntegerPPEM(f));
    if (s != 1) {
      run.fontEmSize = roundAway(2 * run.fontEmSize);
      x /= s;
    }
  }
  // ClearType needs both the caller's wish and the user's setting.
  const bool clear_type = subpixel && clearType_;
  RECT b{};
  auto a = analyzeAs(run, mode, grid, clear_type, x, 0, b);
  if (!a) return {};
  bitmap out;
  out.left = b.left;
  out.top = b.top;
  out.w = b.right - b.left;
  out.h = b.bottom - b.top;
  // The pixel format follows the choice: four bytes per pixel for ClearType, one for grey.
  // out.subpixel records which it was.
  const bool ok = clear_type ? subpixels(a.get(), b, out.pix) : alpha(a.get(), b, out.pix);
  if (!ok) return {};
  out.subpixel = clear_type;
  return scaleCoverage(out, s);
}

bitmap dwrite::glyph(const text::Font& f, uint32_t id, float scale, float subpixel_x, Shade, bool subpixel) {
  return hinted(f, id, scale, subpixel_x, subpixel, false);
}

bitmap dwrite::unhintedGlyph(const text::Font& f, uint32_t id, float scale, float subpixel_x, Shade, bool subpixel) {
  return hinted(f, id, scale, subpixel_x, subpixel, true);
}

// Finds how a character of a colour font is drawn as text: from Segoe UI Symbol if one glyph there
// can replace it, otherwise from its own face with colour off.
std::pair<std::shared_ptr<text::Font>, uint16_t> dwrite::textGlyph(std::u16string_view cluster, uint16_t id,
                                                                  bool single, float advance, const dwRun& run) {
  // A cluster of several glyphs cannot be swapped for one symbol, so it takes the fallback at the
  // end.
  if (single && hasSystem("Segoe UI Symbol")) {
    Style st;
    st.Family = "Segoe UI Symbol";
    st.Size = run.size;
    st.Weight = 400;
    if (auto symbol = font(st)) {
      auto* face = reinterpret_cast<IDWriteFontFace*>(symbol->native);
      const UINT32 cp = FirstCodePoint(cluster);
      UINT16 gi = 0;
      if (SUCCEEDED(face->GetGlyphIndices(&cp, 1, &gi)) && gi != 0) {
        // The symbol is drawn through a cell font, because it takes the colour glyph's advance and
        // needs a shift to sit in the middle of it.
        auto cell = fontOf(face, false, true, run.size);
        auto* shifts = static_cast<cellShifts*>(cell->data.get());
        // Worked out when the glyph first appears in this cell font, then reused.
        if (shifts != nullptr && !shifts->count(gi)) {
          float shift = 0;
          DWRITE_FONT_METRICS m{};
          face->GetMetrics(&m);
          DWRITE_GLYPH_METRICS gm{};
          if (m.designUnitsPerEm != 0 && SUCCEEDED(face->GetDesignGlyphMetrics(&gi, 1, &gm, FALSE))) {
            // Centred in the space the colour glyph takes.
            shift = (advance - static_cast<float>(gm.advanceWidth) * run.size / m.designUnitsPerEm) / 2;
            // With an advance of 20 and a symbol 12 wide the shift is 4. A symbol wider than its
            // space would come out negative and starts at the left edge instead.
            if (shift < 0) shift = 0;
          }
          shifts->emplace(gi, shift);
        }
        return {cell, gi};
      }
    }
  }
  // The same glyph id stays valid, since the face is the same and only the colour flag differs.
  return {fontOf(run.face.get(), true, false, run.size), id};
}

// Rendering settings.

void dwrite::settings() {
  if (settingsRead_) return;
  // Set first, so a failure is not repeated on every glyph; the values set before this then remain
  // in force.
  settingsRead_ = true;
  clearLevel_ = 1;
  if (FAILED(factory_->CreateRenderingParams(params_.put())) || !params_) {
    params_.Reset();
    return;
  }
  const float gamma = params_->GetGamma();
  const float contrast = params_->GetEnhancedContrast();
  float gray_contrast = contrast;
  // Grey text has a contrast of its own in the newer interface; without it, the ClearType contrast
  // serves both.
  if (auto p1 = params_.As<IDWriteRenderingParams1>()) gray_contrast = p1->GetGrayscaleEnhancedContrast();
  clearLevel_ = params_->GetClearTypeLevel();
  const DWRITE_PIXEL_GEOMETRY geometry = params_->GetPixelGeometry();
  text_.GammaRatios = scene::GammaRatios(gamma);
  text_.Contrast = gray_contrast;
  text_.SubpixelContrast = contrast;
  bgr_ = geometry == DWRITE_PIXEL_GEOMETRY_BGR;
  // Both stay 0 if the system call cannot be found, and a |smoothing| of 0 turns antialiasing off
  // below.
  UINT smoothing = 0, type = 0;
  if (auto spi = User32().Proc<SystemParametersInfoFn>("SystemParametersInfoW")) {
    (*spi)(SPI_GETFONTSMOOTHING, 0, &smoothing, 0);
    (*spi)(SPI_GETFONTSMOOTHINGTYPE, 0, &type, 0);
  }
  aliased_ = smoothing == 0 || params_->GetRenderingMode() == DWRITE_RENDERING_MODE_ALIASED;
  // Needs smoothing on, ClearType as its kind, and a screen with striped pixels: flat geometry has
  // no separate colour stripes to address.
  clearType_ = !aliased_ && type == FE_FONTSMOOTHINGCLEARTYPE && geometry != DWRITE_PIXEL_GEOMETRY_FLAT;
}

// Asks the face for its recommended mode, through the newest interface there is, and falls back to
// natural symmetric without an answer. settings must have run, as aliased_ and params_ are used.
std::pair<DWRITE_RENDERING_MODE1, DWRITE_GRID_FIT_MODE> dwrite::mode(const text::Font& f, float scale) {
  if (aliased_) return {DWRITE_RENDERING_MODE1_ALIASED, DWRITE_GRID_FIT_MODE_DEFAULT};
  auto face = ComPtr<IDWriteFontFace>::Share(reinterpret_cast<IDWriteFontFace*>(f.native));
  // 96 dots per inch is scale 1, so a scale of 1.5 asks for the mode at 144.
  const float dpi = 96 * scale;
  DWRITE_RENDERING_MODE1 m = DWRITE_RENDERING_MODE1_DEFAULT;
  DWRITE_GRID_FIT_MODE grid = DWRITE_GRID_FIT_MODE_DEFAULT;
  bool asked = false;
  if (factory3_) {
    if (auto f3 = face.As<IDWriteFontFace3>()) {
      asked = SUCCEEDED(f3->GetRecommendedRenderingMode(f.Size, dpi, dpi, nullptr, FALSE,
                                                        DWRITE_OUTLINE_THRESHOLD_ANTIALIASED,
                                                        DWRITE_MEASURING_MODE_NATURAL, params_.get(), &m, &grid));
      // A failed call may have written to |m|, so it is put back before the older interface is
      // tried.
      if (!asked) m = DWRITE_RENDERING_MODE1_DEFAULT;
    }
  }
  if (!asked) {
    if (auto f2 = face.As<IDWriteFontFace2>()) {
      DWRITE_RENDERING_MODE m0 = DWRITE_RENDERING_MODE_DEFAULT;
      asked = SUCCEEDED(f2->GetRecommendedRenderingMode(f.Size, dpi, dpi, nullptr, FALSE,
                                                        DWRITE_OUTLINE_THRESHOLD_ANTIALIASED,
                                                        DWRITE_MEASURING_MODE_NATURAL, params_.get(), &m0, &grid));
      m = asked ? static_cast<DWRITE_RENDERING_MODE1>(m0) : DWRITE_RENDERING_MODE1_DEFAULT;
    }
  }
  // Default is no mode that a glyph run analysis accepts, so a definite one is put in its place.
  if (!asked || m == DWRITE_RENDERING_MODE1_DEFAULT)
    return {DWRITE_RENDERING_MODE1_NATURAL_SYMMETRIC, DWRITE_GRID_FIT_MODE_DEFAULT};
  // Outline means drawing large text as shapes, which a glyph run analysis cannot do, so such
  // sizes are rasterised with natural symmetric.
  if (m == DWRITE_RENDERING_MODE1_OUTLINE) m = DWRITE_RENDERING_MODE1_NATURAL_SYMMETRIC;
  return {m, grid};
}

std::pair<scene::TextParams, bool> dwrite::textParams() {
  settings();
  // Aliased coverage is all or nothing, so neither gamma nor contrast from the user's settings is
  // passed on.
  if (aliased_) return {scene::TextParams{}, false};
  return {text_, clearType_};
}

std::pair<int64_t, bool> dwrite::positions(const text::Font& f, float scale, bool subpixel) {
  settings();
  // Goes by the mode hinted would use, so the steps suit the image that will be drawn. Aliased and
  // GDI text sits on whole pixels and gets 1; ClearType has finer horizontal detail and gets 6.
  const DWRITE_RENDERING_MODE1 m = mode(f, scale).first;
  if (m == DWRITE_RENDERING_MODE1_ALIASED || m == DWRITE_RENDERING_MODE1_GDI_CLASSIC ||
      m == DWRITE_RENDERING_MODE1_GDI_NATURAL)
    return {1, true};
  if (subpixel && clearType_) return {6, true};
  if (m == DWRITE_RENDERING_MODE1_NATURAL) return {8, true};
  if (m == DWRITE_RENDERING_MODE1_NATURAL_SYMMETRIC_DOWNSAMPLED) return {2, true};
  return {4, true};
}

float dwrite::baseline(float y) { return snapBaseline(y); }

std::vector<Stroke> dwrite::decorate(const decoRange& r) { return decorateStrokes(r); }

void dwrite::resetScratch() { text::resetScratch(scratch_); }

// Never returns null: when DirectWrite cannot be set up, the reason is logged and a stub engine
// takes its place, so the program runs on without text.
std::unique_ptr<engine> newPlatformEngine() {
  auto e = dwrite::make();
  if (e) return std::move(*e);
  log::Printf("vesk: {}: text will not show", e.error().Message());
  return std::make_unique<stubEngine>();
}

}  // namespace vesk::text
