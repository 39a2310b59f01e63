// A UI Automation client for tests on any platform: it plays the surface side
// (the host of the provider) and the client side (asks for the root, walks,
// reads properties, calls patterns) and records every notification in order.
// Attach it to a headless surface to drive a real UI engine: the surface's
// accessibility updates feed the provider and its actions go back to the
// engine through the content connection.
//
// THREAD-SAFETY: the test's (UI) thread only.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_UIA_TESTING_H_
#define FRAMEWORK_INTERNAL_WINDOWS_UIA_TESTING_H_

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/internal/windows/uia_model.h"
#include "framework/internal/windows/uia_text.h"

namespace vesk::windows::testing {

// "#5" for the element of node 5, "root" for the root.
inline std::string Name(const uiaElement* e) {
  if (e == nullptr) return "null";
  if (e->root) return "root";
  return fmt::format("#{}", static_cast<int64_t>(e->n.ID));
}

inline std::string Show(const uiaValue& v) {
  switch (v.kind) {
    case uiaValue::Empty: return "empty";
    case uiaValue::Text: return "\"" + v.text + "\"";
    case uiaValue::Bool: return v.b ? "true" : "false";
    case uiaValue::Int: return std::to_string(v.i);
    case uiaValue::Double: return fmt::format("{}", v.d);
    case uiaValue::Elements: {
      std::string s = "[";
      for (size_t i = 0; i < v.elements.size(); i++) {
        if (i) s += ' ';
        s += Name(v.elements[i].get());
      }
      return s + "]";
    }
    case uiaValue::NotSupported: return "notsupported";
    case uiaValue::Mixed: return "mixed";
  }
  return "?";
}

class Client : public uiaHost {
 public:
  Client() : provider(std::make_unique<uiaSurface>(this)) {}
  ~Client() override { provider.reset(); }

  // Where actions and the accessibility request go (the surface's send).
  std::function<bool(const platform::SurfaceEvent&)> deliver;
  double dpiValue = 96;
  std::array<double, 2> originValue{0, 0};
  bool listeningOn = true;
  int listenAsks = 0, focusCalls = 0, sinkCalls = 0;
  // Every notification, in order: "prop #3 30005 \"a\" \"b\"", "event #3 20005",
  // "structure #3 0 3,3,0", "winevent focus", "disconnect #3".
  std::vector<std::string> log;
  std::vector<platform::SurfaceEvent> sent;
  std::function<uiaPage*(const platform::AccessNode&)> pageOf;
  std::unique_ptr<uiaSurface> provider;

  // The WM_GETOBJECT path without the message.
  uiaRef<uiaElement> Root() { return provider->accessRoot(); }
  uiaTree* Tree() { return provider->tree(); }
  // Feeds a tree as the surface's UpdateAccessibility does.
  void Update(const platform::AccessTree& t) { provider->updateAccessibility(&t); }
  void Destroy() { provider->destroyAccess(); }

  // The element of node |id| (through the map, as a client would find it by
  // walking), or null.
  uiaRef<uiaElement> Find(uint64_t id) {
    if (!Tree()) return {};
    auto it = Tree()->nodes.find(id);
    return it == Tree()->nodes.end() ? uiaRef<uiaElement>() : uiaRef<uiaElement>(it->second);
  }
  uiaValue Prop(const uiaRef<uiaElement>& e, int32_t id) {
    uiaValue v;
    e->getPropertyValue(id, v);
    return v;
  }
  std::string Nav(const uiaRef<uiaElement>& e, int32_t dir) {
    uiaRef<uiaElement> out;
    hresult h = e->navigate(dir, out);
    return h == kS_OK ? Name(out.get()) : fmt::format("{:#x}", static_cast<uint32_t>(h));
  }
  // Names of the children, walked with first child and next sibling.
  std::string Kids(const uiaRef<uiaElement>& e) {
    std::string s;
    uiaRef<uiaElement> c;
    e->navigate(3, c);
    for (int guard = 0; c && guard < 10000; guard++) {
      if (!s.empty()) s += ' ';
      s += Name(c.get());
      uiaRef<uiaElement> nx;
      c->navigate(1, nx);
      c = nx;
    }
    return s;
  }
  std::vector<std::string> TakeLog() {
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }

  // uiaHost
  bool send(const platform::SurfaceEvent& e) override {
    sent.push_back(e);
    return deliver ? deliver(e) : false;
  }
  double dpi() override { return dpiValue; }
  std::array<double, 2> origin() override { return originValue; }
  void focusWindow() override { focusCalls++; }
  bool listening() override {
    listenAsks++;
    return listeningOn;
  }
  uiaPage* page(const platform::AccessNode& n) override { return pageOf ? pageOf(n) : nullptr; }
  void propertyChanged(uiaElement& e, int32_t id, const uiaValue& a, const uiaValue& b) override {
    sinkCalls++;
    log.push_back(fmt::format("prop {} {} {} {}", Name(&e), id, Show(a), Show(b)));
  }
  void automationEvent(uiaElement& e, int32_t id) override {
    sinkCalls++;
    log.push_back(fmt::format("event {} {}", Name(&e), id));
  }
  void structureChanged(uiaElement& e, int32_t change, std::span<const int32_t> rid) override {
    sinkCalls++;
    std::string ids;
    for (size_t i = 0; i < rid.size(); i++) {
      if (i) ids += ',';
      ids += std::to_string(rid[i]);
    }
    log.push_back(fmt::format("structure {} {} {}", Name(&e), change, ids));
  }
  void focusWinEvent() override {
    sinkCalls++;
    log.push_back("winevent focus");
  }
  void disconnected(uiaElement& e) override { log.push_back("disconnect " + Name(&e)); }
};

}  // namespace vesk::windows::testing

#endif  // FRAMEWORK_INTERNAL_WINDOWS_UIA_TESTING_H_
