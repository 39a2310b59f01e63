// The process's own OLE data objects: an IDataObject over the native offer of
// one transfer payload, and the IEnumFORMATETC it hands out. Both are C++
// classes on the real interfaces; QueryInterface answers only IUnknown and the
// object's own interface. A process-wide registry of live data objects tells
// whether a foreign pointer is one of ours. Nothing throws across a COM
// method: failures are result codes, provider errors are kept in err.
//
// THREAD-SAFETY: UI thread only (COM calls these on it).
// Lifetime: reference counted; at the last Release the object leaves the
// registry and frees its stored media, and only then runs onRelease, which may
// write the clipboard again.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_DATA_OBJECT_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_DATA_OBJECT_WIN_H_

#include <windows.h>
#include <ole2.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/windows/clipboard_formats.h"

namespace vesk::windows {

// OleInitialize, once per process.
void initOLE();

class dataObject final : public IDataObject {
 public:
  // A registered object with one reference.
  static dataObject* create(nativeOffer offer, bool clipboard, bool concealed);
  // Whether |p| is one of this process's live data objects.
  static bool ours(const void* p);
  // The live objects made for the clipboard.
  static std::vector<dataObject*> clipboardObjects();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* fe, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* fe, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* fe) override;
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC* fe, STGMEDIUM* medium, BOOL release) override;
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override;
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override;
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override;

  nativeOffer offer;
  std::map<uint16_t, STGMEDIUM> extra;
  std::optional<Error> err;
  bool clipboard = false, concealed = false;
  std::function<void()> onRelease;

 private:
  dataObject() = default;
  ~dataObject();
  HRESULT renderBitmap(FORMATETC* fe, STGMEDIUM* medium);
  LONG refs_ = 1;
};

class formatEnum final : public IEnumFORMATETC {
 public:
  static formatEnum* create(std::vector<FORMATETC> formats, size_t at);
  static int live();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Next(ULONG count, FORMATETC* out, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** out) override;

 private:
  formatEnum() = default;
  ~formatEnum();
  std::vector<FORMATETC> formats_;
  size_t at_ = 0;
  LONG refs_ = 1;
};

// The source of a drag started from a surface: only the left button holds the
// drag; Escape or a cancel request ends it as escaped.
class oleDragSource final : public IDropSource {
 public:
  static oleDragSource* create();
  static int live();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override;
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override;

  bool canceled = false, escaped = false;

 private:
  oleDragSource() = default;
  ~oleDragSource();
  LONG refs_ = 1;
};

// A movable global block holding |bytes|, or null.
HGLOBAL dataGlobal(std::string_view bytes);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_DATA_OBJECT_WIN_H_
