/*
 * Bridges the toolkit's own accessibility elements and text ranges to the COM interfaces of
 * Windows UI Automation, and connects one window to that service. An element embeds one small
 * object per interface. They share its reference count and forward calls to its plain methods,
 * translating results into VARIANTs, BSTRs and SAFEARRAYs. Text ranges implement their single
 * interface directly. The window answers WM_GETOBJECT with its root element, raises change events,
 * and on teardown detaches from the service before dropping its tree. The service's functions are
 * looked up at run time and tested before use, so without them requests go unanswered and events
 * are dropped.
 */
#include "framework/internal/windows/uia_com_win.h"

#include <oleauto.h>

#include <cstring>
#include <unordered_set>

#include "framework/base/utf8.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/uia_text.h"
#include "framework/internal/windows/wide.h"

namespace vesk::windows {

namespace p = platform;

namespace uiaprocs {
dllRecord oleaut32Dll{L"oleaut32.dll", false, {}, nullptr, false};
// Entry points of this library are reached through uiaCoreProcs, whose callers test each pointer
// for null before calling.
dllRecord uiaCoreDll{L"uiautomationcore.dll", false, {}, nullptr, false};
// The macro yields an accessor named after the function with Fn appended, as in
// SysAllocStringLenFn. Calls through these accessors are made without a null test, unlike those
// into uiaCoreDll.
VESK_WIN_PROC(oleaut32Dll, SysAllocStringLen)
VESK_WIN_PROC(oleaut32Dll, SafeArrayCreateVector)
VESK_WIN_PROC(oleaut32Dll, SafeArrayPutElement)
VESK_WIN_PROC(oleaut32Dll, VariantClear)
VESK_WIN_PROC(oleaut32Dll, SysStringLen)
VESK_WIN_PROC(user32Dll, GetAncestor)
VESK_WIN_PROC(user32Dll, NotifyWinEvent)
procRecord returnRawProc{"UiaReturnRawElementProvider", &uiaCoreDll, {}, nullptr, false};
procRecord hostProc{"UiaHostProviderFromHwnd", &uiaCoreDll, {}, nullptr, false};
procRecord propProc{"UiaRaiseAutomationPropertyChangedEvent", &uiaCoreDll, {}, nullptr, false};
procRecord eventProc{"UiaRaiseAutomationEvent", &uiaCoreDll, {}, nullptr, false};
procRecord structureProc{"UiaRaiseStructureChangedEvent", &uiaCoreDll, {}, nullptr, false};
procRecord disconnectProc{"UiaDisconnectProvider", &uiaCoreDll, {}, nullptr, false};
procRecord listeningProc{"UiaClientsAreListening", &uiaCoreDll, {}, nullptr, false};
procRecord notSupportedProc{"UiaGetReservedNotSupportedValue", &uiaCoreDll, {}, nullptr, false};
procRecord mixedProc{"UiaGetReservedMixedAttributeValue", &uiaCoreDll, {}, nullptr, false};
}  // namespace uiaprocs

using namespace uiaprocs;

// The static local runs the lookups once, on the first call, and later calls return the same
// table. A pointer may be null, so a caller must test the one it needs and do without it.
const uiaCore& uiaCoreProcs() {
  static const uiaCore core = [] {
    uiaCore c{};
    c.returnRawElementProvider = procAs<std::remove_pointer_t<UiaReturnRawElementProviderFn>>(findProc(returnRawProc));
    c.hostProviderFromHwnd = procAs<std::remove_pointer_t<UiaHostProviderFromHwndFn>>(findProc(hostProc));
    c.raisePropertyChanged = procAs<std::remove_pointer_t<UiaRaiseAutomationPropertyChangedEventFn>>(findProc(propProc));
    c.raiseEvent = procAs<std::remove_pointer_t<UiaRaiseAutomationEventFn>>(findProc(eventProc));
    c.raiseStructureChanged = procAs<std::remove_pointer_t<UiaRaiseStructureChangedEventFn>>(findProc(structureProc));
    c.disconnectProvider = procAs<std::remove_pointer_t<UiaDisconnectProviderFn>>(findProc(disconnectProc));
    c.clientsAreListening = procAs<std::remove_pointer_t<UiaClientsAreListeningFn>>(findProc(listeningProc));
    c.reservedNotSupported = procAs<std::remove_pointer_t<UiaGetReservedValueFn>>(findProc(notSupportedProc));
    c.reservedMixed = procAs<std::remove_pointer_t<UiaGetReservedValueFn>>(findProc(mixedProc));
    return c;
  }();
  return core;
}

namespace {

// The index in this table is the slot number. The order must match the cases of comElement::slot
// and the uia_slot constants, because query finds an index here and hands out the object at that
// same index. A swapped pair would give a client an object with the wrong method table.
constexpr GUID kSlotIIDs[kUiaSlots] = {
    {0xd6dd68d1, 0x86fd, 0x4332, {0x86, 0x66, 0x9a, 0xbe, 0xde, 0xa2, 0xd2, 0x4c}},
    {0xf7063da8, 0x8359, 0x439c, {0x92, 0x97, 0xbb, 0xc5, 0x29, 0x9a, 0x7d, 0x87}},
    {0x620ce2a5, 0xab8f, 0x40a9, {0x86, 0xcb, 0xde, 0x3c, 0x75, 0x59, 0x9b, 0x58}},
    {0x54fcb24b, 0xe18e, 0x47a2, {0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75, 0x99, 0xa2}},
    {0x56d00bd0, 0xc4f4, 0x433c, {0xa8, 0x36, 0x1a, 0x52, 0xa5, 0x7e, 0x08, 0x92}},
    {0x2acad808, 0xb2d4, 0x452d, {0xa4, 0x07, 0x91, 0xff, 0x1a, 0xd1, 0x67, 0xb2}},
    {0x36dc7aef, 0x33e6, 0x4691, {0xaf, 0xe1, 0x2b, 0xe7, 0x27, 0x4b, 0x3d, 0x33}},
    {0xc7935180, 0x6fb3, 0x4201, {0xb1, 0x74, 0x7d, 0xf7, 0x3a, 0xdb, 0xf6, 0x4a}},
    {0xd847d3a5, 0xcab0, 0x4a98, {0x8c, 0x32, 0xec, 0xb4, 0x5c, 0x59, 0xad, 0x24}},
    {0xfb8b03af, 0x3bdf, 0x48d4, {0xbd, 0x36, 0x1a, 0x65, 0x79, 0x3b, 0xe1, 0x68}},
    {0x2360c714, 0x4bf1, 0x4b26, {0xba, 0x65, 0x9b, 0x21, 0x31, 0x61, 0x27, 0xeb}},
    {0x1d5df27c, 0x8947, 0x4425, {0xb8, 0xd9, 0x79, 0x78, 0x7b, 0xb4, 0x60, 0xb8}},
    {0x3589c92c, 0x63f3, 0x4367, {0x99, 0xbb, 0xad, 0xa6, 0x53, 0xb7, 0x7c, 0xf2}},
    {0xb17d6187, 0x0907, 0x464b, {0xa1, 0x68, 0x0e, 0xf1, 0x7a, 0x15, 0x72, 0xb1}},
    {0xd02541f1, 0xfb81, 0x4d64, {0xae, 0x32, 0xf5, 0x20, 0xf8, 0xa6, 0xdb, 0xd1}},
    {0x9c860395, 0x97b3, 0x490a, {0xb5, 0x2a, 0x85, 0x8c, 0xc2, 0x2a, 0xf1, 0x66}},
    {0xb9734fa6, 0x771f, 0x4d78, {0x9c, 0x90, 0x25, 0x17, 0x99, 0x93, 0x49, 0xcd}},
};
// Text ranges are separate objects with their own count, so this identifier has no place in the
// slot table and is matched in comRange::QueryInterface.
constexpr GUID kTextRangeIID = {0x5347ad7b, 0xc355, 0x46f8, {0xaf, 0xf5, 0x90, 0x90, 0x33, 0x58, 0x2f, 0x63}};
constexpr GUID kUnknownIID = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Comparing bytes is exact here because a GUID is 16 bytes (4 + 2 + 2 + 8) without padding.
bool sameGUID(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Turns the toolkit's own result type into the Windows one. The number passes through unchanged,
// so the codes must have the same values on both sides.
HRESULT hr(hresult h) { return static_cast<HRESULT>(h); }

class comElement;

// One interface slot of an element: its IUnknown answers for the whole element.
template <class I>
struct facet : I {
  // Points back to the element that embeds this facet. The comElement constructor sets it before
  // the facet can be handed out. It must stay the first field after the interface's method table,
  // since uiaOf reads it at that position without knowing which interface it has.
  comElement* e = nullptr;
  // The bodies of these three and of el() follow comElement, because they need its full
  // definition.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  uiaElement& el();
};

// An element pointer of |slot| with the reference |r| carries, or null.
template <class T>
T* give(uiaRef<uiaElement> r, int slot) {
  // A failed lookup leaves r empty, which gives the client a null pointer. Otherwise leak() gives
  // up the reference without releasing it, and the client must call Release on what it gets.
  if (!r) return nullptr;
  return static_cast<T*>(uiaSlotPointer(r.leak(), slot));
}

// Builds the array a client receives for a list of elements. The list keeps its own references and
// drops them as usual, while the array's references go when the client destroys it. An empty list
// gives an array of length zero, not null.
SAFEARRAY* elementArray(const std::vector<uiaRef<uiaElement>>& list) {
  SAFEARRAY* a = SafeArrayCreateVectorFn()(VT_UNKNOWN, 0, static_cast<ULONG>(list.size()));
  if (a == nullptr) return nullptr;
  for (LONG i = 0; i < static_cast<LONG>(list.size()); i++) {
    // SafeArrayPutElement adds its own reference.
    SafeArrayPutElementFn()(a, &i, uiaPtr(list[static_cast<size_t>(i)].get()));
  }
  return a;
}

// Defined after comRange, whose full type it needs to find the interface inside a range.
SAFEARRAY* rangeArray(std::vector<uiaRef<uiaTextRange>>& list);

// The IRawElementProviderSimple of the live web view an element's node shows,
// with a reference, or null: the element then answers for itself.
IRawElementProviderSimple* pageProvider(uiaElement& e) {
  // Null comes back when the node shows no page, when the page has no provider yet, or when that
  // provider refuses the interface. On success QueryInterface has added a reference, so each
  // caller pairs the result with one Release.
  uiaPage* pg = e.page();
  if (pg == nullptr || pg->provider() == nullptr) return nullptr;
  void* out = nullptr;
  auto* u = static_cast<IUnknown*>(pg->provider());
  if (u->QueryInterface(kSlotIIDs[0], &out) != S_OK) return nullptr;
  return static_cast<IRawElementProviderSimple*>(out);
}

// The element's basic identity: its properties, its patterns and its link to the window. For a
// node that shows a live web page, the page's provider is asked first, and in the property and
// pattern calls E_NOTIMPL from it means that the element answers instead.
struct simpleFacet final : facet<IRawElementProviderSimple> {
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) override {
    if (!out) return E_INVALIDARG;
    if (IRawElementProviderSimple* web = pageProvider(el())) {
      HRESULT h = web->get_ProviderOptions(out);
      web->Release();
      return h;
    }
    *out = static_cast<ProviderOptions>(uiaProviderOptions);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID id, IUnknown** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    // The dead test comes before pageProvider, so a removed element does not forward calls to a
    // page.
    if (el().dead) return hr(kUIA_E_ELEMENTNOTAVAILABLE);
    if (IRawElementProviderSimple* web = pageProvider(el())) {
      HRESULT h = web->GetPatternProvider(id, out);
      web->Release();
      // Any other result, failures included, is the page's final answer. On E_NOTIMPL the output
      // is reset, since the page may have written to it.
      if (h != E_NOTIMPL) return h;
      *out = nullptr;
    }
    // The value -1 stands for no such pattern. If patternSlot succeeds and leaves it, the client
    // gets S_OK with a null pointer, which is how UI Automation reports an unsupported pattern.
    int slot = -1;
    hresult h = el().patternSlot(id, &slot);
    if (h != kS_OK) return hr(h);
    if (slot >= 0) {
      // The pointer handed out shares the element's count, so the reference is taken on the
      // element itself.
      el().addRef();
      *out = static_cast<IUnknown*>(uiaSlotPointer(&el(), slot));
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID id, VARIANT* out) override {
    if (!out) return E_INVALIDARG;
    // The type is set first so that a failure return leaves a VARIANT that can be cleared. The
    // incoming content is not freed, as an output VARIANT may hold garbage.
    out->vt = VT_EMPTY;
    if (el().dead) return hr(kUIA_E_ELEMENTNOTAVAILABLE);
    if (IRawElementProviderSimple* web = pageProvider(el())) {
      HRESULT h = web->GetPropertyValue(id, out);
      web->Release();
      if (h != E_NOTIMPL) return h;
      out->vt = VT_EMPTY;
    }
    uiaValue v;
    hresult h = el().getPropertyValue(id, v);
    if (h != kS_OK) return hr(h);
    toVariant(v, out);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override;
};

// Places the element in the tree: neighbours, identity, screen rectangle and focus. Methods that
// return an element write the output even on failure, where an untouched r becomes null.
struct fragmentFacet final : facet<IRawElementProviderFragment> {
  HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection dir, IRawElementProviderFragment** out) override {
    if (!out) return E_INVALIDARG;
    uiaRef<uiaElement> r;
    hresult h = el().navigate(dir, r);
    *out = give<IRawElementProviderFragment>(std::move(r), uia_slot::kFragment);
    return hr(h);
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    std::optional<std::array<int32_t, 3>> id;
    hresult h = el().getRuntimeId(id);
    // An element may succeed without having an id. The client then sees S_OK with a null array,
    // while a failure passes its code on.
    if (h != kS_OK || !id) return hr(h);
    SAFEARRAY* a = SafeArrayCreateVectorFn()(VT_I4, 0, 3);
    if (a == nullptr) return E_OUTOFMEMORY;
    // For VT_I4 the function takes the address of the number and copies it. This differs from
    // VT_UNKNOWN arrays, where the interface pointer itself is passed.
    for (LONG i = 0; i < 3; i++) SafeArrayPutElementFn()(a, &i, &(*id)[static_cast<size_t>(i)]);
    *out = a;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override {
    if (!out) return E_INVALIDARG;
    uiaRect r;
    hresult h = el().boundingRectangle(r);
    *out = {r.left, r.top, r.width, r.height};
    return hr(h);
  }
  HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    // No separate fragment roots are reported below an element, which a null array with S_OK
    // expresses.
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFocus() override { return hr(el().setFocus()); }
  HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
    if (!out) return E_INVALIDARG;
    uiaRef<uiaElement> r;
    hresult h = el().fragmentRoot(r);
    *out = give<IRawElementProviderFragmentRoot>(std::move(r), uia_slot::kFragmentRoot);
    return hr(h);
  }
};

// Hit testing and focus lookup for the whole tree. Both results go out as fragments, the interface
// from which a client can navigate on.
struct rootFacet final : facet<IRawElementProviderFragmentRoot> {
  HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** out) override {
    if (!out) return E_INVALIDARG;
    uiaRef<uiaElement> r;
    hresult h = el().elementFromPoint(x, y, r);
    *out = give<IRawElementProviderFragment>(std::move(r), uia_slot::kFragment);
    return hr(h);
  }
  HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override {
    if (!out) return E_INVALIDARG;
    uiaRef<uiaElement> r;
    hresult h = el().getFocus(r);
    *out = give<IRawElementProviderFragment>(std::move(r), uia_slot::kFragment);
    return hr(h);
  }
};

// Returns from the enclosing method when the client passed no place for the result, so it must
// come before the first write through the pointer. Both macros end without a semicolon, which the
// use supplies, and are undefined after the last class.
#define VESK_OUT(out) \
  if (!(out)) return E_INVALIDARG
// Needs el() in scope, so it works inside facets but not in comRange.
#define VESK_LIVE()   \
  if (el().dead) return hr(kUIA_E_ELEMENTNOTAVAILABLE)

struct invokeFacet final : facet<IInvokeProvider> {
  HRESULT STDMETHODCALLTYPE Invoke() override { return hr(el().invoke()); }
};

struct toggleFacet final : facet<IToggleProvider> {
  HRESULT STDMETHODCALLTYPE Toggle() override { return hr(el().toggle()); }
  HRESULT STDMETHODCALLTYPE get_ToggleState(int* out) override {
    VESK_OUT(out);
    *out = el().toggleState();
    return S_OK;
  }
};

struct selectionItemFacet final : facet<ISelectionItemProvider> {
  HRESULT STDMETHODCALLTYPE Select() override { return hr(el().select()); }
  HRESULT STDMETHODCALLTYPE AddToSelection() override { return hr(el().addToSelection()); }
  HRESULT STDMETHODCALLTYPE RemoveFromSelection() override { return hr(el().removeFromSelection()); }
  HRESULT STDMETHODCALLTYPE get_IsSelected(BOOL* out) override {
    VESK_OUT(out);
    *out = el().isSelected();
    return S_OK;
  }
  // An item without a container leaves r empty, and the client gets null along with the code that
  // the element returned.
  HRESULT STDMETHODCALLTYPE get_SelectionContainer(IRawElementProviderSimple** out) override {
    VESK_OUT(out);
    uiaRef<uiaElement> r;
    hresult h = el().selectionContainer(r);
    *out = give<IRawElementProviderSimple>(std::move(r), uia_slot::kSimple);
    return hr(h);
  }
};

struct rangeValueFacet final : facet<IRangeValueProvider> {
  HRESULT STDMETHODCALLTYPE SetValue(double v) override { return hr(el().setRangeValue(v)); }
  HRESULT STDMETHODCALLTYPE get_Value(double* out) override {
    VESK_OUT(out);
    *out = el().rangeValue();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) override {
    VESK_OUT(out);
    *out = el().rangeReadOnly();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Maximum(double* out) override {
    VESK_OUT(out);
    *out = el().n.Max;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Minimum(double* out) override {
    VESK_OUT(out);
    *out = el().n.Min;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_LargeChange(double* out) override {
    VESK_OUT(out);
    *out = el().largeChange();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SmallChange(double* out) override {
    VESK_OUT(out);
    *out = el().smallChange();
    return S_OK;
  }
};

struct valueFacet final : facet<IValueProvider> {
  HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR v) override {
    // The client's text ends at its first zero unit. The cast is between two 16-bit character
    // types, as wchar_t on Windows holds UTF-16.
    return hr(el().setValue(wstr(reinterpret_cast<const char16_t*>(v))));
  }
  HRESULT STDMETHODCALLTYPE get_Value(BSTR* out) override {
    VESK_OUT(out);
    *out = uiaBstr(el().n.Value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) override {
    VESK_OUT(out);
    *out = el().valueReadOnly();
    return S_OK;
  }
};

struct expandFacet final : facet<IExpandCollapseProvider> {
  HRESULT STDMETHODCALLTYPE Expand() override { return hr(el().expand()); }
  HRESULT STDMETHODCALLTYPE Collapse() override { return hr(el().collapse()); }
  HRESULT STDMETHODCALLTYPE get_ExpandCollapseState(int* out) override {
    VESK_OUT(out);
    *out = el().expandCollapseState();
    return S_OK;
  }
};

struct selectionFacet final : facet<ISelectionProvider> {
  HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** out) override {
    VESK_OUT(out);
    *out = nullptr;
    std::vector<uiaRef<uiaElement>> list;
    hresult h = el().getSelection(list);
    // On failure the array stays null and the elements gathered so far are released when list goes
    // out of scope.
    if (h != kS_OK) return hr(h);
    *out = elementArray(list);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanSelectMultiple(BOOL* out) override {
    VESK_OUT(out);
    // BOOL is an int, so it cannot bind to the bool reference the element fills. The false set
    // here is what the client reads if the call fails without writing.
    bool b = false;
    hresult h = el().canSelectMultiple(b);
    *out = b;
    return hr(h);
  }
  HRESULT STDMETHODCALLTYPE get_IsSelectionRequired(BOOL* out) override {
    VESK_OUT(out);
    *out = FALSE;
    return S_OK;
  }
};

struct scrollFacet final : facet<IScrollItemProvider> {
  HRESULT STDMETHODCALLTYPE ScrollIntoView() override { return hr(el().scrollIntoView()); }
};

struct overrideFacet final : facet<IRawElementProviderHwndOverride> {
  HRESULT STDMETHODCALLTYPE GetOverrideProviderForHwnd(HWND, IRawElementProviderSimple** out) override {
    VESK_OUT(out);
    *out = nullptr;
    VESK_LIVE();
    // No embedded web view of this build stands in for a child window.
    return S_OK;
  }
};

struct textFacet final : facet<ITextProvider> {
  // Shared body of the two methods that return several ranges. The member pointer selects which
  // element method fills the list, and rangeArray then passes ownership to the array.
  HRESULT ranges(hresult (uiaElement::*fn)(std::vector<uiaRef<uiaTextRange>>&), SAFEARRAY** out) {
    VESK_OUT(out);
    *out = nullptr;
    std::vector<uiaRef<uiaTextRange>> list;
    hresult h = (el().*fn)(list);
    if (h != kS_OK) return hr(h);
    *out = rangeArray(list);
    return S_OK;
  }
  // Shared body of the methods that return a single range, defined after comRange because it needs
  // comRange::out.
  HRESULT one(hresult (uiaElement::*fn)(uiaRef<uiaTextRange>&), ITextRangeProvider** out);
  HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** out) override { return ranges(&uiaElement::textSelection, out); }
  HRESULT STDMETHODCALLTYPE GetVisibleRanges(SAFEARRAY** out) override {
    return ranges(&uiaElement::visibleRanges, out);
  }
  HRESULT STDMETHODCALLTYPE RangeFromChild(IRawElementProviderSimple*, ITextRangeProvider** out) override {
    return one(&uiaElement::rangeFromChild, out);
  }
  HRESULT STDMETHODCALLTYPE RangeFromPoint(UiaPoint, ITextRangeProvider** out) override {
    return one(&uiaElement::rangeFromPoint, out);
  }
  HRESULT STDMETHODCALLTYPE get_DocumentRange(ITextRangeProvider** out) override {
    return one(&uiaElement::documentRange, out);
  }
  HRESULT STDMETHODCALLTYPE get_SupportedTextSelection(int* out) override {
    VESK_OUT(out);
    *out = el().supportedTextSelection();
    return S_OK;
  }
};

struct gridFacet final : facet<IGridProvider> {
  HRESULT STDMETHODCALLTYPE GetItem(int row, int column, IRawElementProviderSimple** out) override {
    VESK_OUT(out);
    // A cell that cannot be found leaves r empty, so the client gets null and the code from
    // getItem tells it why.
    uiaRef<uiaElement> r;
    hresult h = el().getItem(row, column, r);
    *out = give<IRawElementProviderSimple>(std::move(r), uia_slot::kSimple);
    return hr(h);
  }
  HRESULT STDMETHODCALLTYPE get_RowCount(int* out) override {
    VESK_OUT(out);
    int32_t v = 0;
    hresult h = el().gridRowCount(v);
    *out = v;
    return hr(h);
  }
  HRESULT STDMETHODCALLTYPE get_ColumnCount(int* out) override {
    VESK_OUT(out);
    int32_t v = 0;
    hresult h = el().gridColumnCount(v);
    *out = v;
    return hr(h);
  }
};

struct gridItemFacet final : facet<IGridItemProvider> {
  // Shared body of the four position getters. The output is written even when the element fails,
  // and is then 0 unless the element stored something else.
  HRESULT get(hresult (uiaElement::*fn)(int32_t&) const, int* out) {
    VESK_OUT(out);
    int32_t v = 0;
    hresult h = (el().*fn)(v);
    *out = v;
    return hr(h);
  }
  HRESULT STDMETHODCALLTYPE get_Row(int* out) override { return get(&uiaElement::itemRow, out); }
  HRESULT STDMETHODCALLTYPE get_Column(int* out) override { return get(&uiaElement::itemColumn, out); }
  HRESULT STDMETHODCALLTYPE get_RowSpan(int* out) override { return get(&uiaElement::itemRowSpan, out); }
  HRESULT STDMETHODCALLTYPE get_ColumnSpan(int* out) override { return get(&uiaElement::itemColumnSpan, out); }
  HRESULT STDMETHODCALLTYPE get_ContainingGrid(IRawElementProviderSimple** out) override {
    VESK_OUT(out);
    uiaRef<uiaElement> r;
    hresult h = el().containingGrid(r);
    *out = give<IRawElementProviderSimple>(std::move(r), uia_slot::kSimple);
    return hr(h);
  }
};

// Shared by the four header getters of tables and table cells. The output is null until the list
// is complete, so a failure hands out no partial array.
HRESULT headerArray(uiaElement& e, hresult (uiaElement::*fn)(std::vector<uiaRef<uiaElement>>&) const,
                    SAFEARRAY** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  std::vector<uiaRef<uiaElement>> list;
  hresult h = (e.*fn)(list);
  if (h != kS_OK) return hr(h);
  *out = elementArray(list);
  return S_OK;
}

struct tableFacet final : facet<ITableProvider> {
  HRESULT STDMETHODCALLTYPE GetRowHeaders(SAFEARRAY** out) override {
    return headerArray(el(), &uiaElement::rowHeaders, out);
  }
  HRESULT STDMETHODCALLTYPE GetColumnHeaders(SAFEARRAY** out) override {
    return headerArray(el(), &uiaElement::columnHeaders, out);
  }
  HRESULT STDMETHODCALLTYPE get_RowOrColumnMajor(int* out) override {
    // The result is written before the dead test, so the client's variable has a defined value
    // even when the call reports a missing element.
    VESK_OUT(out);
    *out = 0;
    VESK_LIVE();
    return S_OK;
  }
};

struct tableItemFacet final : facet<ITableItemProvider> {
  HRESULT STDMETHODCALLTYPE GetRowHeaderItems(SAFEARRAY** out) override {
    return headerArray(el(), &uiaElement::rowHeaderItems, out);
  }
  HRESULT STDMETHODCALLTYPE GetColumnHeaderItems(SAFEARRAY** out) override {
    return headerArray(el(), &uiaElement::columnHeaderItems, out);
  }
};

// An element together with its 17 interface objects in one allocation. The facets are members, so
// they live exactly as long as the element, and a reference taken through one of them keeps the
// others valid too.
class comElement final : public uiaElement {
 public:
  // Ties the facets to this element before any pointer to them can leave. A new facet must be
  // added here as well as to slot() and the identifier table, or its first call would go through a
  // null pointer.
  comElement() {
    s0.e = s1.e = s2.e = s3.e = s4.e = s5.e = s6.e = s7.e = s8.e = s9.e = s10.e = s11.e = s12.e = s13.e = s14.e =
        s15.e = s16.e = this;
  }
  // The cast to the interface type comes before the conversion to void pointer, because callers
  // turn the result straight back into that interface. An index outside 0 to 16 gives null.
  void* slot(int i) {
    switch (i) {
      case 0: return static_cast<IRawElementProviderSimple*>(&s0);
      case 1: return static_cast<IRawElementProviderFragment*>(&s1);
      case 2: return static_cast<IRawElementProviderFragmentRoot*>(&s2);
      case 3: return static_cast<IInvokeProvider*>(&s3);
      case 4: return static_cast<IToggleProvider*>(&s4);
      case 5: return static_cast<ISelectionItemProvider*>(&s5);
      case 6: return static_cast<IRangeValueProvider*>(&s6);
      case 7: return static_cast<IValueProvider*>(&s7);
      case 8: return static_cast<IExpandCollapseProvider*>(&s8);
      case 9: return static_cast<ISelectionProvider*>(&s9);
      case 10: return static_cast<IScrollItemProvider*>(&s10);
      case 11: return static_cast<IRawElementProviderHwndOverride*>(&s11);
      case 12: return static_cast<ITextProvider*>(&s12);
      case 13: return static_cast<IGridProvider*>(&s13);
      case 14: return static_cast<IGridItemProvider*>(&s14);
      case 15: return static_cast<ITableProvider*>(&s15);
      case 16: return static_cast<ITableItemProvider*>(&s16);
      default: return nullptr;
    }
  }
  // Answers QueryInterface for all facets, which makes the element look like a single COM object.
  // An interface counts as present only if supports() agrees, so the same class serves buttons,
  // tables and text alike.
  HRESULT query(REFIID iid, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    // COM clients compare IUnknown pointers to tell whether two interfaces belong to one object.
    // The answer must therefore be the same slot each time, whichever facet was asked, and it does
    // not depend on supports().
    if (sameGUID(iid, kUnknownIID)) {
      *out = slot(0);
    } else {
      for (int i = 0; i < kUiaSlots; i++) {
        if (sameGUID(iid, kSlotIIDs[i]) && supports(i)) {
          *out = slot(i);
          break;
        }
      }
    }
    if (*out == nullptr) return E_NOINTERFACE;
    // One reference for the pointer just handed out, added after the null test so that a refused
    // interface leaves the count alone.
    addRef();
    return S_OK;
  }

  simpleFacet s0;
  fragmentFacet s1;
  rootFacet s2;
  invokeFacet s3;
  toggleFacet s4;
  selectionItemFacet s5;
  rangeValueFacet s6;
  valueFacet s7;
  expandFacet s8;
  selectionFacet s9;
  scrollFacet s10;
  overrideFacet s11;
  textFacet s12;
  gridFacet s13;
  gridItemFacet s14;
  tableFacet s15;
  tableItemFacet s16;
};

template <class I>
HRESULT STDMETHODCALLTYPE facet<I>::QueryInterface(REFIID iid, void** out) {
  return e->query(iid, out);
}
template <class I>
ULONG STDMETHODCALLTYPE facet<I>::AddRef() {
  // The count is that of the element, so the number returned covers references held through any of
  // its interfaces.
  e->addRef();
  return static_cast<ULONG>(e->refs);
}
template <class I>
ULONG STDMETHODCALLTYPE facet<I>::Release() {
  // The remaining count is computed before release(), since that call may delete the element and
  // this facet with it. With refs at 1, left is 0, the element goes, and 0 is returned without
  // touching a member again.
  int32_t left = e->refs - 1;
  e->release();
  return static_cast<ULONG>(left);
}
template <class I>
uiaElement& facet<I>::el() {
  return *e;
}

HRESULT STDMETHODCALLTYPE simpleFacet::get_HostRawElementProvider(IRawElementProviderSimple** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  uiaElement& x = el();
  // Only a live root in a tree with a host is tied directly to a window. Other elements ask the
  // page they show, if there is one, and otherwise return S_OK with null, meaning that no window
  // stands behind them.
  if (!x.root || x.dead || !x.tree || !x.tree->host) {
    if (IRawElementProviderSimple* web = pageProvider(x)) {
      HRESULT h = web->get_HostRawElementProvider(out);
      web->Release();
      return h;
    }
    return S_OK;
  }
  auto fn = uiaCoreProcs().hostProviderFromHwnd;
  // Without the service's function the root reports no host provider rather than an error.
  if (!fn) return S_OK;
  // Elements of this layer live only in trees of a surface window.
  return fn(static_cast<uiaWindow*>(x.tree->host)->hwnd(), out);
}

// ---- text ranges ----

std::unordered_set<const ITextRangeProvider*>& comRanges() {
  // Allocated once and not destroyed, so a range that is released late during process exit can
  // still remove itself.
  static auto* set = new std::unordered_set<const ITextRangeProvider*>;
  return *set;
}

// One text range as a COM object. The plain methods of uiaTextRange do the work, and the
// capitalised ones adapt arguments and results. The class has two bases at different addresses, so
// pointers must be converted through comRange and not through void. Constructor and destructor
// keep comRanges equal to the set of ranges that exist.
class comRange final : public uiaTextRange, public ITextRangeProvider {
 public:
  comRange() { comRanges().insert(this); }
  ~comRange() override { comRanges().erase(this); }

  // Finds the range behind an interface pointer that a client passed in. The pointer could belong
  // to another implementation, where the downcast would be undefined, so it must first be found in
  // the set of existing ranges. Null and foreign pointers give null. The lookup compares addresses
  // and does not call into the object.
  static uiaTextRange* of(ITextRangeProvider* p) {
    if (p == nullptr || comRanges().count(p) == 0) return nullptr;
    return static_cast<comRange*>(p);
  }
  // Hands a range to the client together with its reference. The downcast holds because ranges are
  // created by makeRange, which makes this class.
  static ITextRangeProvider* out(uiaRef<uiaTextRange> r) {
    if (!r) return nullptr;
    return static_cast<comRange*>(r.leak());
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** o) override {
    if (!o) return E_INVALIDARG;
    *o = nullptr;
    // IUnknown and the range interface lead to the same pointer, which keeps the object's COM
    // identity stable.
    if (!sameGUID(iid, kUnknownIID) && !sameGUID(iid, kTextRangeIID)) return E_NOINTERFACE;
    *o = static_cast<ITextRangeProvider*>(this);
    addRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    addRef();
    return static_cast<ULONG>(refs);
  }
  ULONG STDMETHODCALLTYPE Release() override {
    // Taken before release(), which may delete this object.
    int32_t left = refs - 1;
    release();
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE Clone(ITextRangeProvider** o) override {
    VESK_OUT(o);
    uiaRef<uiaTextRange> r;
    clone(r);
    *o = out(std::move(r));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Compare(ITextRangeProvider* other, BOOL* o) override {
    VESK_OUT(o);
    *o = compare(of(other));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CompareEndpoints(int endpoint, ITextRangeProvider* other, int other_endpoint,
                                             int* o) override {
    VESK_OUT(o);
    int32_t v = 0;
    hresult h = compareEndpoints(endpoint, of(other), other_endpoint, v);
    *o = v;
    return hr(h);
  }
  HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(int unit) override { return hr(expandToEnclosingUnit(unit)); }
  HRESULT STDMETHODCALLTYPE FindAttribute(int attribute, VARIANT value, BOOL backward,
                                          ITextRangeProvider** o) override {
    VESK_OUT(o);
    uiaRef<uiaTextRange> r;
    // BOOL may hold any nonzero number for true, so it is compared with FALSE instead of TRUE.
    hresult h = findAttribute(attribute, fromVariant(value), backward != FALSE, r);
    *o = out(std::move(r));
    return hr(h);
  }
  HRESULT STDMETHODCALLTYPE FindText(BSTR text, BOOL backward, BOOL ignore_case, ITextRangeProvider** o) override {
    VESK_OUT(o);
    uiaRef<uiaTextRange> r;
    std::u16string_view units;
    // The length comes from the BSTR itself, so zero units inside the text are kept. A null BSTR
    // is a valid empty string and leaves the view empty.
    if (text) units = {reinterpret_cast<const char16_t*>(text), SysStringLenFn()(text)};
    std::string s;
    for (char32_t c : utf16Decode({units.data(), units.size()})) {
      // A surrogate without its partner has no valid UTF-8 form, so a lone 0xD83D, for example, is
      // searched for as U+FFFD. Proper pairs have already been joined by the decoder and lie above
      // this range.
      if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
      AppendUTF8(s, c);
    }
    hresult h = findText(s, backward != FALSE, ignore_case != FALSE, r);
    *o = out(std::move(r));
    return hr(h);
  }
  HRESULT STDMETHODCALLTYPE GetAttributeValue(int attribute, VARIANT* o) override {
    VESK_OUT(o);
    // Set first, so that a failing attribute lookup leaves a VARIANT the client can clear.
    o->vt = VT_EMPTY;
    uiaValue v;
    hresult h = attributeValue(attribute, v);
    if (h != kS_OK) return hr(h);
    toVariant(v, o);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY** o) override {
    VESK_OUT(o);
    *o = nullptr;
    std::vector<double> rects;
    hresult h = boundingRectangles(rects);
    if (h != kS_OK) return hr(h);
    SAFEARRAY* a = SafeArrayCreateVectorFn()(VT_R8, 0, static_cast<ULONG>(rects.size()));
    for (LONG i = 0; a && i < static_cast<LONG>(rects.size()); i++) {
      // VT_R8 elements are copied from the address given, so the vector may go away afterwards.
      SafeArrayPutElementFn()(a, &i, &rects[static_cast<size_t>(i)]);
    }
    *o = a;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetEnclosingElement(IRawElementProviderSimple** o) override {
    VESK_OUT(o);
    uiaRef<uiaElement> r;
    enclosingElement(r);
    *o = give<IRawElementProviderSimple>(std::move(r), uia_slot::kSimple);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetText(int max_length, BSTR* o) override {
    VESK_OUT(o);
    *o = nullptr;
    std::u16string units;
    // The limit is applied here, before zero units are removed, so the client can receive fewer
    // units than it asked for.
    hresult h = getText(max_length, units);
    if (h != kS_OK) return hr(h);
    // Inner NULs of the text go, as in every other string handed out.
    std::u16string clean;
    clean.reserve(units.size());
    for (char16_t c : units) {
      if (c != 0) clean.push_back(c);
    }
    *o = SysAllocStringLenFn()(reinterpret_cast<const OLECHAR*>(clean.data()), static_cast<UINT>(clean.size()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Move(int unit, int count, int* moved) override {
    VESK_OUT(moved);
    // Counts the units actually moved. It stays 0 if the move fails without storing a number, so
    // the client does not read an unset variable.
    int32_t m = 0;
    hresult h = move(unit, count, m);
    *moved = m;
    return hr(h);
  }
  HRESULT STDMETHODCALLTYPE MoveEndpointByUnit(int endpoint, int unit, int count, int* moved) override {
    VESK_OUT(moved);
    int32_t m = 0;
    hresult h = moveEndpointByUnit(endpoint, unit, count, m);
    *moved = m;
    return hr(h);
  }
  HRESULT STDMETHODCALLTYPE MoveEndpointByRange(int endpoint, ITextRangeProvider* other, int other_endpoint) override {
    return hr(moveEndpointByRange(endpoint, of(other), other_endpoint));
  }
  HRESULT STDMETHODCALLTYPE Select() override { return hr(select()); }
  HRESULT STDMETHODCALLTYPE AddToSelection() override { return hr(addToSelection()); }
  HRESULT STDMETHODCALLTYPE RemoveFromSelection() override { return hr(removeFromSelection()); }
  HRESULT STDMETHODCALLTYPE ScrollIntoView(BOOL) override { return hr(scrollIntoView()); }
  HRESULT STDMETHODCALLTYPE GetChildren(SAFEARRAY** o) override {
    VESK_OUT(o);
    *o = SafeArrayCreateVectorFn()(VT_UNKNOWN, 0, 0);
    return S_OK;
  }
};

SAFEARRAY* rangeArray(std::vector<uiaRef<uiaTextRange>>& list) {
  SAFEARRAY* a = SafeArrayCreateVectorFn()(VT_UNKNOWN, 0, static_cast<ULONG>(list.size()));
  for (LONG i = 0; a && i < static_cast<LONG>(list.size()); i++) {
    // The list holds the plain base type, and the downcast relies on makeRange being the source of
    // ranges.
    auto* r = static_cast<comRange*>(list[static_cast<size_t>(i)].get());
    // The parameter is a void pointer, so the explicit cast matters: it moves the address to the
    // ITextRangeProvider part. Passing r itself would make the array call AddRef through the
    // method table of the other base. The array adds its own reference here, which is why the list
    // can be cleared afterwards.
    SafeArrayPutElementFn()(a, &i, static_cast<ITextRangeProvider*>(r));
  }
  // The array holds the only references.
  list.clear();
  return a;
}

HRESULT textFacet::one(hresult (uiaElement::*fn)(uiaRef<uiaTextRange>&), ITextRangeProvider** out) {
  VESK_OUT(out);
  // Stays empty when the element finds no range or fails, and the client then gets null with the
  // element's code.
  uiaRef<uiaTextRange> r;
  hresult h = (el().*fn)(r);
  *out = comRange::out(std::move(r));
  return hr(h);
}

// The window's provider gets these two functions as its factories. The downcasts in uiaSlotPointer
// and comRange depend on that, so an element or range of another class must not enter the tree.
uiaElement* makeElement() { return new comElement; }
uiaTextRange* makeRange() { return new comRange; }

#undef VESK_OUT
#undef VESK_LIVE

}  // namespace

// The index is not checked, so slot must be from 0 to kUiaSlots - 1.
const GUID& uiaSlotIID(int slot) { return kSlotIIDs[slot]; }
const GUID& textRangeIID() { return kTextRangeIID; }
const GUID& unknownIID() { return kUnknownIID; }

// Can be changed at run time. It is read again on each get_ProviderOptions call that no page
// answers.
int32_t uiaProviderOptions = kUiaProviderOptions;
// The default asks the service whether any client listens, and says no if the function could not
// be found. It can be replaced, and uiaWindow::listening treats an empty function as no.
std::function<bool()> clientsListening = [] {
  auto fn = uiaCoreProcs().clientsAreListening;
  return fn != nullptr && fn() != 0;
};

// Adds no reference. The caller must hold one for as long as it uses the pointer, or take one
// before handing it out.
void* uiaSlotPointer(uiaElement* e, int slot) { return static_cast<comElement*>(e)->slot(slot); }

// The reverse of uiaSlotPointer, also without a new reference. It depends on the memory layout of
// facet and works for slot pointers only: a text range or a foreign provider has something else at
// that position.
uiaElement* uiaOf(void* iface) {
  // Every slot's object starts with its table pointer followed by its element.
  return static_cast<facet<IUnknown>*>(static_cast<IUnknown*>(iface))->e;
}

// The allocation copies the units and stores their count, so the local string may go. The caller
// owns the result, or passes it on to the client.
BSTR uiaBstr(std::string_view s) {
  std::u16string units = u16(s);
  return SysAllocStringLenFn()(reinterpret_cast<const OLECHAR*>(units.data()), static_cast<UINT>(units.size()));
}

namespace {

// As uiaBstr, converting in |units|, whose room is kept between calls.
BSTR bstrIn(std::u16string& units, std::string_view s) {
  units.clear();
  for (size_t i = 0; i < s.size();) {
    // Starts at 1, and the decoder sets it to the number of bytes it used. The loop advances by
    // that number, so a four-byte character moves i by 4.
    int w = 1;
    int cp = DecodeUTF8(s, i, &w);
    i += static_cast<size_t>(w);
    // A negative code point marks bytes that are not valid UTF-8. They become U+FFFD, so damaged
    // text still yields a string.
    char32_t c = cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp);
    // Zero characters are dropped, because many readers of a BSTR would take the first one as its
    // end.
    if (c == 0) continue;
    if (c >= 0x10000) {
      // Splits a character above 0xFFFF into a surrogate pair. U+1F600 becomes 0xF600, whose upper
      // bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
      c -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
  }
  return SysAllocStringLenFn()(reinterpret_cast<const OLECHAR*>(units.data()), static_cast<UINT>(units.size()));
}

// The VARIANT of a changed value, texts converted in the window's buffer.
void changedVariant(const uiaValue& v, VARIANT* out, std::u16string& units) {
  // Text is the one kind that needs a conversion buffer, so the rest goes through toVariant.
  // Either way the caller must clear the result.
  if (v.kind == uiaValue::Text) {
    out->vt = VT_BSTR;
    out->bstrVal = bstrIn(units, v.text);
    return;
  }
  toVariant(v, out);
}

}  // namespace

// Overwrites out without freeing what it held, so it must not be given a VARIANT that still owns
// something. Strings and arrays in the result belong to the caller. A kind without a case below
// stays VT_EMPTY.
void toVariant(const uiaValue& v, VARIANT* out) {
  out->vt = VT_EMPTY;
  switch (v.kind) {
    case uiaValue::Text:
      out->vt = VT_BSTR;
      out->bstrVal = uiaBstr(v.text);
      break;
    case uiaValue::Bool:
      out->vt = VT_BOOL;
      // VARIANT_TRUE is -1, with all 16 bits set, so storing a plain true, which is 1, would fail
      // a client's comparison with it.
      out->boolVal = v.b ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case uiaValue::Int:
      out->vt = VT_I4;
      out->lVal = v.i;
      break;
    case uiaValue::Double:
      out->vt = VT_R8;
      out->dblVal = v.d;
      break;
    case uiaValue::Elements:
      out->vt = VT_ARRAY | VT_UNKNOWN;
      out->parray = elementArray(v.elements);
      break;
    case uiaValue::NotSupported:
    case uiaValue::Mixed: {
      // These two answers are special objects that the service defines and clients recognise by
      // their pointer. If the function is absent or fails, the value stays VT_EMPTY.
      auto fn = v.kind == uiaValue::Mixed ? uiaCoreProcs().reservedMixed : uiaCoreProcs().reservedNotSupported;
      IUnknown* u = nullptr;
      if (fn && SUCCEEDED(fn(&u)) && u) {
        out->vt = VT_UNKNOWN;
        out->punkVal = u;
      }
      break;
    }
    default:
      break;
  }
}

// Reads the four types that toVariant writes for plain values. Other types, such as arrays or
// by-reference variants, become a default value. The VARIANT remains the caller's, and nothing in
// it is freed.
uiaValue fromVariant(const VARIANT& v) {
  switch (v.vt) {
    case VT_BSTR: {
      std::u16string_view units;
      if (v.bstrVal) units = {reinterpret_cast<const char16_t*>(v.bstrVal), SysStringLenFn()(v.bstrVal)};
      return uiaValue::ofText(fromUnits(units));
    }
    case VT_BOOL:
      // Compares with zero instead of VARIANT_TRUE, so a client that sends 1 is understood as well
      // as one that sends -1.
      return uiaValue::ofBool(v.boolVal != 0);
    case VT_I4:
      return uiaValue::ofInt(v.lVal);
    case VT_R8:
      return uiaValue::ofDouble(v.dblVal);
    default:
      return {};
  }
}

// ---- the surface window ----

uiaWindow::uiaWindow(HWND hwnd, sendFn send, void* ctx)
    : hwnd_(hwnd), send_(send), ctx_(ctx), provider_(this, makeElement, makeRange) {}

// Clearing the shared flag first tells a getObject call further up the stack that its window
// object is gone. destroy() does nothing if it has already run.
uiaWindow::~uiaWindow() {
  *alive_ = false;
  destroy();
}

// The second part of the pair says whether the request was answered. With false, the first part
// has no meaning and the message is left to the caller.
std::pair<LRESULT, bool> uiaWindow::getObject(WPARAM wparam, LPARAM lparam, bool closed) {
  // The object id is the low 32 bits of lparam, read as signed. 0xFFFFFFFC therefore becomes -4,
  // the value of OBJID_CLIENT, whether or not the upper half was sign-extended.
  const auto id = static_cast<int32_t>(static_cast<DWORD>(lparam));
  if (!uiaSurface::answers(id) || closed || destroyed_) return {0, false};
  auto fn = uiaCoreProcs().returnRawElementProvider;
  if (!fn) return {0, false};
  // This copy of the pointer keeps the flag readable even if accessRoot leads to the deletion of
  // the window object. It is tested first after that call, because destroyed_ is a member and may
  // be read only while the object exists.
  std::shared_ptr<bool> alive = alive_;
  HWND hwnd = hwnd_;
  uiaRef<uiaElement> root(provider_.accessRoot());
  // The engine may have closed the window while it built its first tree.
  if (!*alive || destroyed_ || root->dead) return {0, false};
  // The local reference keeps the root alive while the service takes its own.
  return {fn(hwnd, wparam, lparam, uiaPtr(root.get())), true};
}

// May be called repeatedly, and the destructor calls it too. The flag is set before anything else,
// so a call that comes back in during teardown returns at once, and getObject stops answering.
void uiaWindow::destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (provider_.tree()) {
    // A call with zero parameters and a null provider tells UI Automation to drop what it holds
    // for this window. It runs before destroyAccess, while the tree still exists, and is skipped
    // if no tree was ever built.
    if (auto fn = uiaCoreProcs().returnRawElementProvider) fn(hwnd_, 0, 0, nullptr);
  }
  provider_.destroyAccess();
}

// Function and context are copied to locals and no member is read after the call, so the receiver
// may delete the window. Without a receiver the answer is false.
bool uiaWindow::send(const platform::SurfaceEvent& e) {
  // This object may be gone when the call returns.
  sendFn fn = send_;
  void* ctx = ctx_;
  return fn ? fn(ctx, e) : false;
}

double uiaWindow::dpi() {
  // The scale is taken from the top-level window that contains this one. If no such ancestor is
  // found, the window itself is used.
  HWND top = GetAncestorFn()(hwnd_, GA_ROOT);
  return static_cast<double>(dpiOf(top ? top : hwnd_));
}

std::array<double, 2> uiaWindow::origin() {
  // The client area's corner (0, 0) turned into screen coordinates, so a client area starting at
  // 300, 200 on the screen gives 300 and 200.
  POINT pt{0, 0};
  ClientToScreenFn()(hwnd_, &pt);
  return {static_cast<double>(pt.x), static_cast<double>(pt.y)};
}

void uiaWindow::focusWindow() { SetFocusFn()(hwnd_); }

uiaPage* uiaWindow::page(const platform::AccessNode& n) { return uiaPageOf ? uiaPageOf(n) : nullptr; }

// Empty until something is assigned. Until then uiaWindow::page returns null for every node.
std::function<uiaPage*(const platform::AccessNode&)> uiaPageOf;

bool uiaWindow::listening() { return clientsListening && clientsListening(); }

// Reports a property change with its old and new value. The event takes the VARIANTs by value and
// does not free them, so both are cleared here after the call. Clearing is what releases their
// strings, arrays and object references.
void uiaWindow::propertyChanged(uiaElement& e, int32_t id, const uiaValue& old_value, const uiaValue& new_value) {
  auto fn = uiaCoreProcs().raisePropertyChanged;
  if (!fn) return;
  VARIANT a, b;
  // Both calls can use the same buffer, because the BSTR made by the first is already a separate
  // copy. Each call sets the type of its VARIANT, so a and b need no initialisation.
  changedVariant(old_value, &a, units_);
  changedVariant(new_value, &b, units_);
  fn(uiaPtr(&e), id, a, b);
  VariantClearFn()(&a);
  VariantClearFn()(&b);
}

void uiaWindow::automationEvent(uiaElement& e, int32_t id) {
  if (auto fn = uiaCoreProcs().raiseEvent) fn(uiaPtr(&e), id);
}

void uiaWindow::structureChanged(uiaElement& e, int32_t change, std::span<const int32_t> runtime_id) {
  auto fn = uiaCoreProcs().raiseStructureChanged;
  if (!fn) return;
  // At most three numbers of the id are passed on, the length that GetRuntimeId reports. A longer
  // span is cut, and an empty one is sent as a null pointer with count 0.
  int ids[3] = {0, 0, 0};
  size_t n = std::min<size_t>(runtime_id.size(), 3);
  for (size_t i = 0; i < n; i++) ids[i] = runtime_id[i];
  fn(uiaPtr(&e), change, n ? ids : nullptr, static_cast<int>(n));
}

// The older WinEvent form of the focus notice, for clients that do not use UI Automation events.
// It names the window's client area as a whole, not the focused element.
void uiaWindow::focusWinEvent() { NotifyWinEventFn()(EVENT_OBJECT_FOCUS, hwnd_, OBJID_CLIENT, CHILDID_SELF); }

void uiaWindow::disconnected(uiaElement& e) {
  // Asks the service to release the references its clients hold on this element, so a removed
  // element is not kept alive by them.
  if (auto fn = uiaCoreProcs().disconnectProvider) fn(uiaPtr(&e));
}

}  // namespace vesk::windows
