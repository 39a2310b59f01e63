#include "framework/internal/windows/data_object_win.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/wide.h"

namespace vesk::windows {

namespace {

const GUID kIIDUnknown = toGUID(guid("00000000-0000-0000-C000-000000000046"));
const GUID kIIDDataObject = toGUID(guid("0000010E-0000-0000-C000-000000000046"));
const GUID kIIDEnumFormatEtc = toGUID(guid("00000103-0000-0000-C000-000000000046"));
const GUID kIIDDropSource = toGUID(guid("00000121-0000-0000-C000-000000000046"));

// The live objects, touched on the UI thread only.
std::set<const void*>& liveData() {
  static std::set<const void*> live;
  return live;
}
std::set<const void*>& liveSources() {
  static std::set<const void*> live;
  return live;
}
std::set<const void*>& liveEnums() {
  static std::set<const void*> live;
  return live;
}

bool contentRequest(const FORMATETC* fe) { return fe->dwAspect == DVASPECT_CONTENT && fe->lindex == -1; }
bool memoryTymed(DWORD t) { return (t & (TYMED_HGLOBAL | TYMED_ISTREAM)) != 0; }

}  // namespace

void initOLE() {
  static std::once_flag once;
  std::call_once(once, [] { OleInitializeFn()(nullptr); });
}

HGLOBAL dataGlobal(std::string_view bytes) {
  HGLOBAL g = GlobalAllocFn()(GMEM_MOVEABLE, std::max<size_t>(bytes.size(), 1));
  if (g == nullptr) return nullptr;
  void* p = GlobalLockFn()(g);
  if (p == nullptr) {
    GlobalFreeFn()(g);
    return nullptr;
  }
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  GlobalUnlockFn()(g);
  return g;
}

dataObject* dataObject::create(nativeOffer offer, bool clipboard, bool concealed) {
  auto* d = new dataObject();
  d->offer = std::move(offer);
  d->clipboard = clipboard;
  d->concealed = concealed;
  liveData().insert(static_cast<IDataObject*>(d));
  return d;
}

bool dataObject::ours(const void* p) { return p != nullptr && liveData().count(p) != 0; }

std::vector<dataObject*> dataObject::clipboardObjects() {
  std::vector<dataObject*> out;
  for (const void* p : liveData()) {
    auto* d = static_cast<dataObject*>(static_cast<IDataObject*>(const_cast<void*>(p)));
    if (d->clipboard) out.push_back(d);
  }
  return out;
}

dataObject::~dataObject() = default;

HRESULT dataObject::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, kIIDUnknown) || IsEqualGUID(iid, kIIDDataObject)) {
    *out = static_cast<IDataObject*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG dataObject::AddRef() { return static_cast<ULONG>(++refs_); }

ULONG dataObject::Release() {
  const LONG n = --refs_;
  if (n != 0) return static_cast<ULONG>(n);
  liveData().erase(static_cast<IDataObject*>(this));
  for (auto& [id, m] : extra) {
    (void)id;
    ReleaseStgMediumFn()(&m);
  }
  extra.clear();
  offer = nativeOffer{};
  // Application code: it may write the clipboard again, so it runs last.
  auto done = std::move(onRelease);
  onRelease = nullptr;
  delete this;
  if (done) done();
  return 0;
}

HRESULT dataObject::renderBitmap(FORMATETC* fe, STGMEDIUM* medium) {
  if (!contentRequest(fe) || (fe->tymed & TYMED_GDI) == 0) return DV_E_FORMATETC;
  auto bytes = offer.providers[kCFBitmap]();
  if (!bytes) {
    err = bytes.error();
    return E_FAIL;
  }
  if (bytes->size() <= 40) return E_FAIL;
  HDC dc = GetDCFn()(nullptr);
  if (dc == nullptr) return E_FAIL;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(bytes->data());
  HBITMAP bmp = CreateDIBitmapFn()(dc, &info->bmiHeader, CBM_INIT, bytes->data() + 40, info, DIB_RGB_COLORS);
  ReleaseDCFn()(nullptr, dc);
  if (bmp == nullptr) return E_FAIL;
  medium->tymed = TYMED_GDI;
  medium->hBitmap = bmp;
  medium->pUnkForRelease = nullptr;
  return S_OK;
}

HRESULT dataObject::GetData(FORMATETC* fe, STGMEDIUM* medium) {
  if (fe == nullptr || medium == nullptr) return E_INVALIDARG;
  *medium = STGMEDIUM{};
  if (fe->cfFormat == kCFBitmap && offer.providers.count(kCFBitmap) != 0) return renderBitmap(fe, medium);
  if (!contentRequest(fe) || !memoryTymed(fe->tymed)) return DV_E_FORMATETC;
  if (auto it = extra.find(fe->cfFormat); it != extra.end()) {
    if ((fe->tymed & TYMED_HGLOBAL) == 0) return DV_E_FORMATETC;
    HANDLE copy = OleDuplicateDataFn()(it->second.hGlobal, fe->cfFormat, 0);
    if (copy == nullptr) return E_FAIL;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = copy;
    return S_OK;
  }
  auto p = offer.providers.find(fe->cfFormat);
  if (p == offer.providers.end()) return DV_E_FORMATETC;
  auto bytes = p->second();
  if (!bytes) {
    err = bytes.error();
    return E_FAIL;
  }
  if ((fe->tymed & TYMED_ISTREAM) != 0) {
    IStream* s = memStream(*bytes);
    if (s == nullptr) return E_FAIL;
    // The data runs from position zero to the position the reader finds.
    LARGE_INTEGER zero{};
    if (FAILED(s->Seek(zero, STREAM_SEEK_END, nullptr))) {
      s->Release();
      return E_FAIL;
    }
    medium->tymed = TYMED_ISTREAM;
    medium->pstm = s;
    return S_OK;
  }
  HGLOBAL g = dataGlobal(*bytes);
  if (g == nullptr) return E_FAIL;
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = g;
  return S_OK;
}

HRESULT dataObject::GetDataHere(FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }

HRESULT dataObject::QueryGetData(FORMATETC* fe) {
  if (fe == nullptr) return E_INVALIDARG;
  if (fe->cfFormat == kCFBitmap && offer.providers.count(kCFBitmap) != 0)
    return contentRequest(fe) && (fe->tymed & TYMED_GDI) != 0 ? S_OK : DV_E_FORMATETC;
  if (!contentRequest(fe) || !memoryTymed(fe->tymed)) return DV_E_FORMATETC;
  if (offer.providers.count(fe->cfFormat) != 0) return S_OK;
  if ((fe->tymed & TYMED_HGLOBAL) != 0) {
    auto it = extra.find(fe->cfFormat);
    if (it != extra.end() && it->second.hGlobal != nullptr) return S_OK;
  }
  return DV_E_FORMATETC;
}

HRESULT dataObject::GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) {
  if (in == nullptr || out == nullptr) return E_INVALIDARG;
  *out = *in;
  out->ptd = nullptr;
  return DATA_S_SAMEFORMATETC;
}

HRESULT dataObject::SetData(FORMATETC* fe, STGMEDIUM* medium, BOOL release) {
  if (fe == nullptr || medium == nullptr || !contentRequest(fe) || !memoryTymed(fe->tymed) ||
      medium->tymed != TYMED_HGLOBAL)
    return DV_E_FORMATETC;
  STGMEDIUM kept{};
  kept.tymed = TYMED_HGLOBAL;
  if (release) {
    kept.hGlobal = medium->hGlobal;
    kept.pUnkForRelease = medium->pUnkForRelease;
  } else {
    kept.hGlobal = OleDuplicateDataFn()(medium->hGlobal, fe->cfFormat, 0);
    if (kept.hGlobal == nullptr) return E_FAIL;
  }
  if (auto it = extra.find(fe->cfFormat); it != extra.end()) ReleaseStgMediumFn()(&it->second);
  extra[fe->cfFormat] = kept;
  if (std::find(offer.formats.begin(), offer.formats.end(), fe->cfFormat) == offer.formats.end())
    offer.formats.push_back(fe->cfFormat);
  return S_OK;
}

HRESULT dataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (direction != DATADIR_GET) return E_NOTIMPL;
  std::vector<FORMATETC> list;
  for (uint16_t id : offer.formats) {
    FORMATETC f{};
    f.cfFormat = id;
    f.dwAspect = DVASPECT_CONTENT;
    f.lindex = -1;
    const bool provided = offer.providers.count(id) != 0;
    if (!provided) {
      f.tymed = TYMED_HGLOBAL;
    } else if (id == kCFBitmap) {
      f.tymed = TYMED_GDI;
    } else {
      f.tymed = TYMED_HGLOBAL | TYMED_ISTREAM;
    }
    list.push_back(f);
  }
  *out = formatEnum::create(std::move(list), 0);
  return S_OK;
}

HRESULT dataObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) { return OLE_E_ADVISENOTSUPPORTED; }
HRESULT dataObject::DUnadvise(DWORD) { return E_NOTIMPL; }
HRESULT dataObject::EnumDAdvise(IEnumSTATDATA**) { return E_NOTIMPL; }

formatEnum* formatEnum::create(std::vector<FORMATETC> formats, size_t at) {
  auto* e = new formatEnum();
  e->formats_ = std::move(formats);
  e->at_ = std::min(at, e->formats_.size());
  liveEnums().insert(static_cast<IEnumFORMATETC*>(e));
  return e;
}

int formatEnum::live() { return static_cast<int>(liveEnums().size()); }

formatEnum::~formatEnum() = default;

HRESULT formatEnum::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, kIIDUnknown) || IsEqualGUID(iid, kIIDEnumFormatEtc)) {
    *out = static_cast<IEnumFORMATETC*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG formatEnum::AddRef() { return static_cast<ULONG>(++refs_); }

ULONG formatEnum::Release() {
  const LONG n = --refs_;
  if (n != 0) return static_cast<ULONG>(n);
  liveEnums().erase(static_cast<IEnumFORMATETC*>(this));
  delete this;
  return 0;
}

HRESULT formatEnum::Next(ULONG count, FORMATETC* out, ULONG* fetched) {
  const size_t n = std::min<size_t>(count, formats_.size() - at_);
  if (n > 0 && out == nullptr) return E_INVALIDARG;
  for (size_t i = 0; i < n; ++i) out[i] = formats_[at_ + i];
  at_ += n;
  if (fetched != nullptr) *fetched = static_cast<ULONG>(n);
  return n < count ? S_FALSE : S_OK;
}

HRESULT formatEnum::Skip(ULONG count) {
  const size_t n = std::min<size_t>(count, formats_.size() - at_);
  at_ += n;
  return n < count ? S_FALSE : S_OK;
}

HRESULT formatEnum::Reset() {
  at_ = 0;
  return S_OK;
}

HRESULT formatEnum::Clone(IEnumFORMATETC** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = create(formats_, at_);
  return S_OK;
}

oleDragSource* oleDragSource::create() {
  auto* d = new oleDragSource();
  liveSources().insert(static_cast<IDropSource*>(d));
  return d;
}

int oleDragSource::live() { return static_cast<int>(liveSources().size()); }

oleDragSource::~oleDragSource() = default;

HRESULT oleDragSource::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, kIIDUnknown) || IsEqualGUID(iid, kIIDDropSource)) {
    *out = static_cast<IDropSource*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG oleDragSource::AddRef() { return static_cast<ULONG>(++refs_); }

ULONG oleDragSource::Release() {
  const LONG n = --refs_;
  if (n != 0) return static_cast<ULONG>(n);
  liveSources().erase(static_cast<IDropSource*>(this));
  delete this;
  return 0;
}

HRESULT oleDragSource::QueryContinueDrag(BOOL escape, DWORD keys) {
  if (escape || canceled) {
    escaped = true;
    return DRAGDROP_S_CANCEL;
  }
  return (keys & MK_LBUTTON) != 0 ? S_OK : DRAGDROP_S_DROP;
}

HRESULT oleDragSource::GiveFeedback(DWORD) { return DRAGDROP_S_USEDEFAULTCURSORS; }

}  // namespace vesk::windows
