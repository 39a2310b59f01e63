/*
 * Turns the COM calls of an IDataObject into the plain entries, byte strings and paths that the
 * drag rules work on. oleReader holds at most one enumerator: Enumerate opens it, Next draws from
 * it, and it is released at the end of the list, on a new Enumerate or with the reader. Reads of
 * bytes and paths request a medium, check its kind before touching it and release it through
 * mediumGuard, so results are copies that outlive the medium.
 */
#include "framework/internal/windows/offered_data_win.h"

#include <algorithm>

#include "framework/internal/windows/data_object_win.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/wide.h"

namespace vesk::windows {

namespace {

Error unavailable() { return Error("transfer: representation unavailable"); }

// Asks for the whole content (index -1) on no particular device. The cast keeps the low 16 bits,
// so id must not exceed 0xFFFF.
FORMATETC request(uint32_t id, DWORD tymed) {
  return FORMATETC{static_cast<CLIPFORMAT>(id), nullptr, DVASPECT_CONTENT, -1, tymed};
}

// Releases the medium on every way out.
struct mediumGuard {
  // Zeroed, it reads as TYMED_NULL, so releasing it after a failed GetData does nothing.
  STGMEDIUM m{};
  ~mediumGuard() { ReleaseStgMediumFn()(&m); }
};

class comStream final : public dragStream {
 public:
  explicit comStream(IStream* s) : s_(s) {}
  bool Rewind() override { return SUCCEEDED(s_->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr)); }
  int32_t Read(char* buf, uint32_t cap, uint32_t& got) override {
    ULONG n = 0;
    const HRESULT hr = s_->Read(buf, cap, &n);
    got = n;
    return hr;
  }

 private:
  // Borrowed: no reference is taken, so the stream must outlive this wrapper.
  IStream* s_;
};

Result<std::string> globalBytes(HGLOBAL g) {
  const void* p = GlobalLockFn()(g);
  if (p == nullptr) return Fail(Error("vesk: cannot lock drag data"));
  const uint64_t size = GlobalSizeFn()(g);
  Result<std::string> out = std::string();
  // Checked before the copy, so an oversized block costs no second allocation. Both outcomes pass
  // through the unlock below.
  if (auto ok = checkDragBlockSize(size); !ok) {
    out = std::unexpected(ok.error());
  } else {
    // The size is that of the block, which the system may have rounded up, so bytes past the
    // owner's data can be included.
    out->assign(static_cast<const char*>(p), size);
  }
  GlobalUnlockFn()(g);
  return out;
}

}  // namespace

uint32_t winFormatRegistry::Register(std::string_view name) {
  const std::u16string wide = u16(name);
  // Gives 0 when the system cannot register the name. Registering a name again returns its
  // existing id.
  return RegisterClipboardFormatWFn()(reinterpret_cast<const wchar_t*>(wide.c_str()));
}

std::string winFormatRegistry::Name(uint32_t id) {
  // Registered names are at most 255 units.
  char16_t buf[256] = {};
  const int n = GetClipboardFormatNameWFn()(id, reinterpret_cast<wchar_t*>(buf), 256);
  if (n <= 0) return {};
  return fromUnits(std::u16string_view(buf, std::min(n, 255)));
}

Result<std::string> readDragStream(IStream* s) {
  comStream cs(s);
  return readDragStream(cs);
}

Result<std::string> oleDataBytes(IDataObject* obj, uint32_t id) {
  {
    FORMATETC fe = request(id, TYMED_ISTREAM);
    mediumGuard g;
    // Only a failed request falls through to global memory. A success with another medium than
    // asked ends the read with an error.
    if (SUCCEEDED(obj->GetData(&fe, &g.m))) {
      if (g.m.tymed != TYMED_ISTREAM || g.m.pstm == nullptr) return Fail(unavailable());
      return readDragStream(g.m.pstm);
    }
  }
  FORMATETC fe = request(id, TYMED_HGLOBAL);
  mediumGuard g;
  if (FAILED(obj->GetData(&fe, &g.m))) return Fail(unavailable());
  if (g.m.tymed != TYMED_HGLOBAL || g.m.hGlobal == nullptr) return Fail(unavailable());
  return globalBytes(g.m.hGlobal);
}

std::vector<std::string> droppedHDropPaths(HDROP drop) {
  std::vector<std::string> out;
  auto query = DragQueryFileWFn();
  // The index 0xFFFFFFFF asks for the number of files, not for a path.
  const UINT count = query(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT n = query(drop, i, nullptr, 0);
    if (n == 0) continue;
    // The length from a null buffer leaves out the terminating zero, hence one unit more here and
    // in the call below.
    std::u16string buf(size_t{n} + 1, u'\0');
    query(drop, i, reinterpret_cast<wchar_t*>(buf.data()), n + 1);
    std::string path = fromUnits(buf);
    if (!path.empty()) out.push_back(std::move(path));
  }
  return out;
}

std::optional<std::vector<std::string>> droppedPaths(IDataObject* obj) {
  FORMATETC fe = request(CF_HDROP, TYMED_HGLOBAL);
  mediumGuard g;
  // Stricter than the byte reads: any result but S_OK counts as no paths, other success codes
  // included.
  if (obj->GetData(&fe, &g.m) != S_OK || g.m.tymed != TYMED_HGLOBAL || g.m.hGlobal == nullptr) return std::nullopt;
  return droppedHDropPaths(static_cast<HDROP>(g.m.hGlobal));
}

oleReader::~oleReader() { endEnumeration(); }

void oleReader::endEnumeration() {
  if (enum_ != nullptr) enum_->Release();
  enum_ = nullptr;
}

bool oleReader::Enumerate() {
  endEnumeration();
  IEnumFORMATETC* e = nullptr;
  // The result goes to a local first, so enum_ stays null on failure and Next then reports the
  // end.
  if (FAILED(obj_->EnumFormatEtc(DATADIR_GET, &e)) || e == nullptr) return false;
  enum_ = e;
  return true;
}

std::optional<offeredEntry> oleReader::Next() {
  if (enum_ == nullptr) return std::nullopt;
  FORMATETC fe{};
  // The end and an error are treated alike. The enumerator is released at once, and later calls
  // return nothing until Enumerate runs again.
  if (enum_->Next(1, &fe, nullptr) != S_OK) {
    endEnumeration();
    return std::nullopt;
  }
  // The enumerator allocates the target device for its caller, so it would leak with each entry
  // that has one.
  if (fe.ptd != nullptr) CoTaskMemFreeFn()(fe.ptd);
  return offeredEntry{fe.cfFormat, fe.dwAspect, static_cast<int32_t>(fe.lindex), fe.tymed};
}

bool oleReader::Offers(uint32_t id) {
  // Probes for global memory only, so a format available just as a stream is not found this way.
  FORMATETC fe = request(id, TYMED_HGLOBAL);
  return obj_->QueryGetData(&fe) == S_OK;
}

bool oleReader::Own() { return dataObject::ours(obj_); }

}  // namespace vesk::windows
