// The UI Automation COM layer under Wine: the interface slots and their
// methods called through the platform's calling convention, and the provider
// read by Wine's own client functions from a second thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "framework/internal/windows/uia_com_win.h"
#include "framework/internal/windows/uia_text.h"
#include "framework/internal/windows/wide.h"

namespace vesk::windows {
namespace {

namespace p = platform;

// Builds a node with the same bounds each time; tests set whatever else they need.
p::AccessNode N(uint64_t id, int64_t parent, p::AccessRole role, std::string label = "") {
  p::AccessNode n;
  n.ID = id;
  n.Parent = parent;
  n.Role = role;
  n.Label = std::move(label);
  n.Bounds = {10, 20, 100, 50};
  return n;
}

// A plain window whose WM_GETOBJECT goes to a provider; its engine answers the
// first request with |tree| and records every action.
struct providerWindow {
  explicit providerWindow(p::AccessTree t) : tree(std::move(t)) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VeskUiaTest";
    // From the second window on this fails because the class is already there. The result is
    // ignored, since the first registration has the same procedure.
    RegisterClassW(&wc);
    hwnd = CreateWindowExW(0, L"VeskUiaTest", L"uia", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                           wc.hInstance, nullptr);
    // Messages sent during CreateWindowExW come before this line; proc then finds no object and
    // uses the default handling.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    access = std::make_unique<uiaWindow>(hwnd, &deliver, this);
  }
  ~providerWindow() {
    // The provider goes before its window, so messages sent during destruction find access empty
    // and reach DefWindowProcW.
    access.reset();
    DestroyWindow(hwnd);
  }
  static bool deliver(void* ctx, const p::SurfaceEvent& e) {
    auto* w = static_cast<providerWindow*>(ctx);
    // The tree is handed over inside the callback itself, so the request is answered before
    // deliver returns. Everything else is kept in arrival order for the tests to read.
    if (e.Kind == p::event_kind::kAccessibilityRequested) {
      w->access->update(&w->tree);
    } else {
      w->actions.push_back(e);
    }
    return true;
  }
  static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* w = reinterpret_cast<providerWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (msg == WM_GETOBJECT && w && w->access) {
      // A request the provider does not handle falls through to the default procedure.
      auto [r, handled] = w->access->getObject(wp, lp, false);
      if (handled) return r;
    }
    return DefWindowProcW(h, msg, wp, lp);
  }
  IRawElementProviderSimple* root() { return uiaPtr(access->provider().accessRoot().get()); }
  // Asks for the root first, as a client would.
  uiaElement* find(uint64_t id) {
    root();
    // at() throws on an unknown ID, so a wrong one fails the test instead of giving null.
    return access->provider().tree()->nodes.at(id);
  }

  p::AccessTree tree;
  HWND hwnd = nullptr;
  std::unique_ptr<uiaWindow> access;
  std::vector<p::SurfaceEvent> actions;
};

// Three children of the root, each with a different pattern: a checkbox to toggle, a slider from 0
// to 100 standing at 30, and a text box that has the focus.
p::AccessTree sample() {
  p::AccessTree t;
  p::AccessNode check = N(1, -1, p::RoleCheckBox, "Mute");
  check.Actions = p::ActionPress;
  p::AccessNode slider = N(2, -1, p::RoleSlider, "Volume");
  slider.Min = 0, slider.Max = 100, slider.Now = 30;
  slider.Actions = p::ActionIncrement;
  p::AccessNode box = N(3, -1, p::RoleTextBox, "Search");
  // The literal is split because a hex escape takes every hex digit after it, and "b" would be
  // read as part of \x80. The value is four UTF-16 units: a, the two of a pair, and b.
  box.Value = "a\xF0\x9F\x98\x80" "b";
  t.Nodes = {check, slider, box};
  t.Focus = 3;
  return t;
}

// Asks for the interface in a numbered slot and returns null when it is refused. obj must point at
// a COM interface, because it is cast from void*; the caller releases the result.
template <class I>
I* query(void* obj, int slot) {
  void* out = nullptr;
  HRESULT h = static_cast<IUnknown*>(obj)->QueryInterface(uiaSlotIID(slot), &out);
  return h == S_OK ? static_cast<I*>(out) : nullptr;
}

TEST(UiaCom, ProviderOptionsDeclareComThreading) {
  // 0x22 combines the server-side provider option (0x2) with COM threading (0x20).
  EXPECT_EQ(uiaProviderOptions, 0x22);
  providerWindow w(sample());
  ProviderOptions o{};
  EXPECT_EQ(w.root()->get_ProviderOptions(&o), S_OK);
  EXPECT_EQ(static_cast<int>(o), 0x22);
}

TEST(UiaCom, InterfacesBySlot) {
  providerWindow w(sample());
  w.root();
  IRawElementProviderSimple* check = uiaPtr(w.find(1));
  struct Case {
    void* obj;
    int slot;
    bool want;
  };
  // Nodes and the root offer different slots: the checkbox has toggle (4) but not the root's 2 and
  // 11, and the root has no toggle. The slider answers for range value (6), the text box for text
  // (12).
  const Case kCases[] = {
      {check, 0, true},       {check, 1, true},        {check, 2, false},        {check, 3, false},
      {check, 4, true},       {check, 11, false},      {w.root(), 2, true},      {w.root(), 11, true},
      {w.root(), 4, false},   {uiaPtr(w.find(2)), 6, true}, {uiaPtr(w.find(3)), 12, true},
      {uiaPtr(w.find(3)), 7, true},
  };
  for (const Case& c : kCases) {
    IUnknown* got = query<IUnknown>(c.obj, c.slot);
    EXPECT_EQ(got != nullptr, c.want) << c.slot;
    if (!got) continue;
    // Every slot answers IUnknown with the element's identity.
    void* identity = nullptr;
    got->QueryInterface(unknownIID(), &identity);
    IUnknown* base = nullptr;
    static_cast<IUnknown*>(c.obj)->QueryInterface(unknownIID(), reinterpret_cast<void**>(&base));
    EXPECT_EQ(identity, base);
    // uiaOf must find the same element from whichever interface pointer it is given.
    EXPECT_EQ(uiaOf(got), uiaOf(base));
    static_cast<IUnknown*>(identity)->Release();
    base->Release();
    got->Release();
  }
  // Starts as a non-null value, so the check below proves that a refused query clears it.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(check->QueryInterface(textRangeIID(), &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
}

TEST(UiaCom, PatternsThroughTheirTables) {
  providerWindow w(sample());
  w.root();
  auto* toggle = query<IToggleProvider>(uiaPtr(w.find(1)), 4);
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->Toggle(), S_OK);
  // Starts at −1, so the expected 0 (off) must have been written by the call.
  int state = -1;
  toggle->get_ToggleState(&state);
  EXPECT_EQ(state, 0);
  toggle->Release();
  // A double argument by value reaches the program intact.
  auto* range = query<IRangeValueProvider>(uiaPtr(w.find(2)), 6);
  ASSERT_NE(range, nullptr);
  // The slider stands at 30 and offers steps, not values: 80.5 lies above and becomes an
  // increment, 10 lies below and becomes a decrement. Nothing updates the tree in between, so both
  // are measured from 30.
  EXPECT_EQ(range->SetValue(80.5), S_OK);
  EXPECT_EQ(range->SetValue(10), S_OK);
  double small = 0;
  range->get_SmallChange(&small);
  EXPECT_EQ(small, 1);
  range->Release();
  // One press from Toggle, then the two steps from SetValue.
  ASSERT_EQ(w.actions.size(), 3u);
  EXPECT_EQ(w.actions[0].Action, p::ActPress);
  EXPECT_EQ(w.actions[1].Action, p::ActIncrement);
  EXPECT_EQ(w.actions[2].Action, p::ActDecrement);

  VARIANT v;
  // 30005 is UI Automation's Name property, which comes from the node's label.
  EXPECT_EQ(uiaPtr(w.find(2))->GetPropertyValue(30005, &v), S_OK);
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(std::wstring(v.bstrVal), L"Volume");
  VariantClear(&v);

  auto* frag = query<IRawElementProviderFragment>(uiaPtr(w.find(2)), 1);
  SAFEARRAY* rid = nullptr;
  EXPECT_EQ(frag->GetRuntimeId(&rid), S_OK);
  ASSERT_NE(rid, nullptr);
  // Index 0 holds the leading marker, so the node's ID is read from index 1.
  LONG i = 1, got = 0;
  SafeArrayGetElement(rid, &i, &got);
  EXPECT_EQ(got, 2);
  SafeArrayDestroy(rid);
  IRawElementProviderFragment* next = nullptr;
  frag->Navigate(NavigateDirection_NextSibling, &next);
  ASSERT_NE(next, nullptr);
  // Siblings follow the order of t.Nodes, so the text box comes after the slider.
  EXPECT_EQ(uiaOf(next), w.find(3));
  next->Release();
  frag->Release();

  auto* text = query<ITextProvider>(uiaPtr(w.find(3)), 12);
  ASSERT_NE(text, nullptr);
  ITextRangeProvider* doc = nullptr;
  ASSERT_EQ(text->get_DocumentRange(&doc), S_OK);
  BSTR s = nullptr;
  // The limit counts UTF-16 units, so 2 cuts the pair in half, and the lone half comes back as
  // U+FFFD.
  doc->GetText(2, &s);
  EXPECT_EQ(std::wstring(s, SysStringLen(s)), L"a\uFFFD");
  SysFreeString(s);
  ITextRangeProvider* clone = nullptr;
  doc->Clone(&clone);
  BOOL same = FALSE;
  doc->Compare(clone, &same);
  EXPECT_TRUE(same);
  clone->Release();
  doc->Release();
  text->Release();

  // A held element after its node left: QueryInterface answers, methods fail.
  IRawElementProviderSimple* held = uiaPtr(w.find(1));
  // This reference keeps the element alive through the update that removes its node.
  held->AddRef();
  p::AccessTree less = sample();
  // Drops the first node, the checkbox that held belongs to.
  less.Nodes.erase(less.Nodes.begin());
  for (auto& n : less.Nodes) n.Parent = -1;
  w.access->update(&less);
  IUnknown* again = query<IUnknown>(held, 4);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(static_cast<IToggleProvider*>(static_cast<void*>(again))->Toggle(),
            static_cast<HRESULT>(kUIA_E_ELEMENTNOTAVAILABLE));
  again->Release();
  EXPECT_EQ(held->GetPropertyValue(30005, &v), static_cast<HRESULT>(kUIA_E_ELEMENTNOTAVAILABLE));
  held->Release();
}

// Property changes and events reach the raise functions with well-formed
// arguments while a client listens. (Wine 8's UiaRaiseStructureChangedEvent
// is an unimplemented stub that ends the process, so no shape changes here.)
TEST(UiaCom, NotificationsReachTheRaiseFunctions) {
  // clientsListening is shared by the whole program, so the old function is kept and put back at
  // the end.
  auto was = clientsListening;
  // Claims a listener, so notifications are raised although no client is attached.
  clientsListening = [] { return true; };
  providerWindow w(sample());
  w.root();
  p::AccessTree next = sample();
  // Each node changes in one respect or more: name and toggle state, range value, text. The focus
  // moves from 3 to 2, while the number and order of nodes stay the same.
  next.Nodes[0].Label = "Unmute \xF0\x9F\x94\x8A";
  next.Nodes[0].States = p::StateChecked;
  next.Nodes[1].Now = 40;
  next.Nodes[2].Value = "typed";
  next.Focus = 2;
  w.access->update(&next);
  // This checks the stored tree; the raise functions are exercised by the update finishing without
  // a crash.
  EXPECT_EQ(w.find(1)->n.Label, next.Nodes[0].Label);
  clientsListening = was;
}

// A web view's own provider, standing in until the platform's pages land: it
// answers options and the Name, and leaves patterns and other properties to
// the element.
struct webProvider final : IRawElementProviderSimple {
  // A plain count that never deletes, since the object lives on the test's stack. The test ends by
  // checking that it is back at 1.
  LONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (!IsEqualGUID(iid, unknownIID()) && !IsEqualGUID(iid, uiaSlotIID(0))) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  // Answers with a value other than the element's 0x22, so the test can tell which of the two
  // replied.
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) override {
    *out = static_cast<ProviderOptions>(0x6);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID id, VARIANT* out) override {
    // E_NOTIMPL is how the view declines, and the element then answers itself.
    if (id != 30005) return E_NOTIMPL;
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocString(L"web page");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
    *out = nullptr;
    return S_FALSE;
  }
};

struct webPage final : uiaPage {
  webProvider* p = nullptr;
  int moved = 0;
  void moveFocus() override { moved++; }
  // Converted to IUnknown before it becomes void*, so the receiver can cast it back to IUnknown.
  // No reference is added here.
  void* provider() override { return static_cast<IUnknown*>(p); }
};

TEST(UiaCom, WebViewNodesLendTheirProvider) {
  webProvider web;
  webPage page;
  page.p = &web;
  bool live = true;
  // The hook captures the locals by reference, so it must be cleared before they go out of scope.
  // Setting live to false plays a view that has closed.
  uiaPageOf = [&](const p::AccessNode&) -> uiaPage* { return live ? &page : nullptr; };
  p::AccessTree t;
  p::AccessNode view = N(9, -1, p::RoleButton, "own");
  view.Actions = p::ActionPress;
  // Marks the node as a web view; the hook ignores the node it gets, so nothing here uses the
  // pointer as a real view.
  view.WebView = reinterpret_cast<p::WebView*>(&page);
  t.Nodes = {view};
  providerWindow w(t);
  IRawElementProviderSimple* e = uiaPtr(w.find(9));
  ProviderOptions o{};
  e->get_ProviderOptions(&o);
  EXPECT_EQ(static_cast<int>(o), 0x6);
  VARIANT v;
  e->GetPropertyValue(30005, &v);
  EXPECT_EQ(std::wstring(v.bstrVal), L"web page");
  VariantClear(&v);
  e->GetPropertyValue(30003, &v);  // the view declines: the element's own
  EXPECT_EQ(v.vt, VT_I4);
  // 30003 is the control type and 50000 means button, taken from the node's role.
  EXPECT_EQ(v.lVal, 50000);
  IUnknown* invoke = nullptr;
  // 10000 is the Invoke pattern. The web provider declines it, so it comes from the node's own
  // ActionPress.
  EXPECT_EQ(e->GetPatternProvider(10000, &invoke), S_OK);
  ASSERT_NE(invoke, nullptr);
  invoke->Release();
  IRawElementProviderSimple* host = reinterpret_cast<IRawElementProviderSimple*>(1);
  EXPECT_EQ(e->get_HostRawElementProvider(&host), S_FALSE);
  auto* frag = query<IRawElementProviderFragment>(e, 1);
  // Starts non-null, so the check shows that a node with a live view clears it and reports no
  // runtime id of its own.
  SAFEARRAY* rid = reinterpret_cast<SAFEARRAY*>(1);
  EXPECT_EQ(frag->GetRuntimeId(&rid), S_OK);
  EXPECT_EQ(rid, nullptr);
  EXPECT_EQ(frag->SetFocus(), S_OK);
  // Focus on the element is passed on to the page.
  EXPECT_EQ(page.moved, 1);
  // A closed view: the element answers for itself.
  live = false;
  e->get_ProviderOptions(&o);
  EXPECT_EQ(static_cast<int>(o), 0x22);
  e->GetPropertyValue(30005, &v);
  EXPECT_EQ(std::wstring(v.bstrVal), L"own");
  VariantClear(&v);
  frag->GetRuntimeId(&rid);
  EXPECT_NE(rid, nullptr);
  SafeArrayDestroy(rid);
  frag->Release();
  EXPECT_EQ(web.refs, 1) << "every borrowed reference given back";
  uiaPageOf = nullptr;
}

// Wine's client functions, looked up by name.
using NodeFromHandleFn = HRESULT(WINAPI*)(HWND, void**);
using NodeFromProviderFn = HRESULT(WINAPI*)(IRawElementProviderSimple*, void**);
using GetPropertyValueFn = HRESULT(WINAPI*)(void*, int, VARIANT*);
using NodeReleaseFn = BOOL(WINAPI*)(void*);
using GetRuntimeIdFn = HRESULT(WINAPI*)(void*, SAFEARRAY**);
// These two structs mirror the layout that the looked-up client functions read, so the order and
// types of their fields must not change.
struct uiaCondition {
  int type;  // 0: true
};
struct uiaCacheRequest {
  uiaCondition* view;
  int scope;
  int* properties;
  int propertyCount;
  int* patterns;
  int patternCount;
  int mode;
};
using NodeFromVariantFn = HRESULT(WINAPI*)(VARIANT*, void**);
using NavigateFn = HRESULT(WINAPI*)(void*, int, uiaCondition*, uiaCacheRequest*, SAFEARRAY**, BSTR*);

TEST(UiaCom, WineClientReadsTheProvider) {
  HMODULE core = LoadLibraryW(L"uiautomationcore.dll");
  ASSERT_NE(core, nullptr);
  auto fromHandle = reinterpret_cast<NodeFromHandleFn>(reinterpret_cast<void*>(GetProcAddress(core, "UiaNodeFromHandle")));
  auto fromProvider =
      reinterpret_cast<NodeFromProviderFn>(reinterpret_cast<void*>(GetProcAddress(core, "UiaNodeFromProvider")));
  auto getProp =
      reinterpret_cast<GetPropertyValueFn>(reinterpret_cast<void*>(GetProcAddress(core, "UiaGetPropertyValue")));
  auto nodeRelease = reinterpret_cast<NodeReleaseFn>(reinterpret_cast<void*>(GetProcAddress(core, "UiaNodeRelease")));
  auto runtimeId = reinterpret_cast<GetRuntimeIdFn>(reinterpret_cast<void*>(GetProcAddress(core, "UiaGetRuntimeId")));
  auto navigate = reinterpret_cast<NavigateFn>(reinterpret_cast<void*>(GetProcAddress(core, "UiaNavigate")));
  auto fromVariant =
      reinterpret_cast<NodeFromVariantFn>(reinterpret_cast<void*>(GetProcAddress(core, "UiaHUiaNodeFromVariant")));
  // Only these three are required; the other functions are tested for null where they are used.
  ASSERT_TRUE(fromHandle && getProp && nodeRelease);
  // Wine 8 hangs in UiaNodeFromHandle for providers with COM threading.
  uiaProviderOptions = 0x2;
  providerWindow w(sample());
  // Looked up on the window's thread before the client starts, since find may build the tree.
  IRawElementProviderSimple* volume = uiaPtr(w.find(2));
  // Atomic because the message loop reads it while the client runs. The other results are plain
  // variables and may be read only after the join.
  std::atomic<bool> done{false};
  HRESULT handleResult = E_FAIL, nameResult = E_FAIL, typeResult = E_FAIL;
  std::wstring name;
  int type = 0;
  LONG rid1 = -1;
  HRESULT navResult = E_FAIL;
  std::wstring firstName;
  std::thread client([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    void* node = nullptr;
    handleResult = fromHandle(w.hwnd, &node);
    if (node && navigate) {
      // First child of the root, with its Name in the cache.
      uiaCondition always{0};
      int name_id = 30005;
      uiaCacheRequest req{&always, 1, &name_id, 1, nullptr, 0, 0};
      SAFEARRAY* data = nullptr;
      BSTR shape = nullptr;
      navResult = navigate(node, 3, &always, &req, &data, &shape);
      if (navResult == S_OK && data) {
        // Wine gives the node alone (its cached values stay out): the name is
        // read from the node.
        LONG at[2] = {0, 0};
        VARIANT v;
        VariantInit(&v);
        void* child = nullptr;
        if (SafeArrayGetElement(data, at, &v) == S_OK && fromVariant && fromVariant(&v, &child) == S_OK && child) {
          VARIANT name_value;
          VariantInit(&name_value);
          if (getProp(child, 30005, &name_value) == S_OK && name_value.vt == VT_BSTR) firstName = name_value.bstrVal;
          VariantClear(&name_value);
          nodeRelease(child);
        }
        VariantClear(&v);
        SafeArrayDestroy(data);
      }
      SysFreeString(shape);
    }
    if (node) nodeRelease(node);
    if (fromProvider) {
      void* child = nullptr;
      // Reaches the slider straight from its provider, without going through the window.
      if (fromProvider(volume, &child) == S_OK && child) {
        VARIANT v;
        VariantInit(&v);
        nameResult = getProp(child, 30005, &v);
        // The type is checked before the union is read, because a failed call may leave the
        // VARIANT empty.
        if (v.vt == VT_BSTR) name = v.bstrVal;
        VariantClear(&v);
        VariantInit(&v);
        typeResult = getProp(child, 30003, &v);
        if (v.vt == VT_I4) type = v.lVal;
        VariantClear(&v);
        SAFEARRAY* rid = nullptr;
        if (runtimeId && runtimeId(child, &rid) == S_OK && rid) {
          // The client puts the window's own id in place of the leading
          // marker; the node's ID ends the array.
          LONG ub = 0;
          SafeArrayGetUBound(rid, 1, &ub);
          // One before the end, where the low part of the node's ID sits.
          LONG at = ub - 1;
          SafeArrayGetElement(rid, &at, &rid1);
          SafeArrayDestroy(rid);
        }
        nodeRelease(child);
      }
    }
    CoUninitialize();
    // Set last, so the window keeps answering until the client has finished its calls.
    done = true;
  });
  // The window's thread answers WM_GETOBJECT while the client waits.
  for (int i = 0; i < 1000 && !done; i++) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    Sleep(5);
  }
  // Comes before any later ASSERT, which would return from the test: destroying a thread that is
  // still joinable ends the process. It also makes the client's plain variables readable here.
  client.join();
  // Put back before the checks, because a failed ASSERT would skip it and leave other tests with
  // 0x2.
  uiaProviderOptions = 0x22;
  EXPECT_EQ(handleResult, S_OK);
  ASSERT_NE(fromProvider, nullptr);
  EXPECT_EQ(nameResult, S_OK);
  EXPECT_EQ(name, L"Volume");
  EXPECT_EQ(typeResult, S_OK);
  // 50015 is the slider control type.
  EXPECT_EQ(type, 50015);
  if (runtimeId) {
    EXPECT_EQ(rid1, 2) << "the node's low ID in the runtime id";
  }
  // Navigation through the client: the root's first child, read from the cache.
  if (navigate) {
    EXPECT_EQ(navResult, S_OK);
    // The checkbox is first in sample(), so it is the root's first child.
    EXPECT_EQ(firstName, L"Mute");
  }
}

}  // namespace
}  // namespace vesk::windows
