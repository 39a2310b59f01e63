// The UI Automation provider of a surface, without COM: the element tree that
// mirrors the surface's access tree, the elements' properties and patterns, the
// grid and table walks, text ranges, and the change notifications of each tree
// update. The COM layer (uia_com_win.cpp) maps every call here one to one onto
// the provider interfaces; the Linux tests drive the same calls through a test
// client (uia_testing.h).
//
// Ownership: elements and ranges carry one intrusive, non-atomic reference
// count. The tree holds one reference on each element of its current tree and
// drops it at disconnection; an element holds its tree, so a client that keeps
// an element after the surface went away keeps only memory, never the surface.
//
// Lifetime across actions: pattern methods deliver their request synchronously
// through uiaHost::send, inside which the UI engine may close the window and so
// destroy the tree's surface. Every such method keeps its element and tree alive
// across the call and touches no surface state after it.
//
// THREAD-SAFETY: UI thread only (the thread of the surface window).
#ifndef FRAMEWORK_INTERNAL_WINDOWS_UIA_MODEL_H_
#define FRAMEWORK_INTERNAL_WINDOWS_UIA_MODEL_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/internal/platform/access.h"
#include "framework/internal/platform/surface_event.h"

namespace vesk::windows {

using hresult = int32_t;
inline constexpr hresult kS_OK = 0;
inline constexpr hresult kE_INVALIDARG = static_cast<int32_t>(0x80070057);
inline constexpr hresult kE_NOINTERFACE = static_cast<int32_t>(0x80004002);
inline constexpr hresult kE_NOTIMPL = static_cast<int32_t>(0x80004001);
inline constexpr hresult kUIA_E_ELEMENTNOTAVAILABLE = static_cast<int32_t>(0x80040201);
inline constexpr hresult kUIA_E_ELEMENTNOTENABLED = static_cast<int32_t>(0x80040200);
inline constexpr hresult kUIA_E_INVALIDOPERATION = static_cast<int32_t>(0x80131509);

// The provider options every element declares: server side, COM threading.
inline constexpr int32_t kUiaProviderOptions = 0x22;
inline constexpr int kUiaSlots = 17;

// Slots of an element's interfaces, in the order of its interface table.
namespace uia_slot {
inline constexpr int kSimple = 0, kFragment = 1, kFragmentRoot = 2, kInvoke = 3, kToggle = 4,
                     kSelectionItem = 5, kRangeValue = 6, kValue = 7, kExpandCollapse = 8,
                     kSelection = 9, kScrollItem = 10, kHwndOverride = 11, kText = 12, kGrid = 13,
                     kGridItem = 14, kTable = 15, kTableItem = 16;
}

class uiaElement;
class uiaTree;
class uiaTextRange;

// An intrusive reference: adopt takes over a reference already counted, the
// constructor from a raw pointer adds one.
template <class T>
class uiaRef {
 public:
  uiaRef() = default;
  explicit uiaRef(T* p) : p_(p) {
    if (p_) p_->addRef();
  }
  static uiaRef adopt(T* p) {
    uiaRef r;
    r.p_ = p;
    return r;
  }
  uiaRef(const uiaRef& o) : uiaRef(o.p_) {}
  uiaRef(uiaRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  uiaRef& operator=(uiaRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~uiaRef() {
    if (p_) p_->release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Gives up the reference without releasing it.
  T* leak() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_ = nullptr;
};

// A property or attribute value: the VARIANT forms the provider answers.
struct uiaValue {
  enum Kind : uint8_t { Empty, Text, Bool, Int, Double, Elements, NotSupported, Mixed };
  Kind kind = Empty;
  std::string text;
  bool b = false;
  int32_t i = 0;
  double d = 0;
  std::vector<uiaRef<uiaElement>> elements;

  static uiaValue ofText(std::string s) {
    uiaValue v;
    v.kind = Text;
    v.text = std::move(s);
    return v;
  }
  static uiaValue ofBool(bool x) {
    uiaValue v;
    v.kind = Bool;
    v.b = x;
    return v;
  }
  static uiaValue ofInt(int32_t x) {
    uiaValue v;
    v.kind = Int;
    v.i = x;
    return v;
  }
  static uiaValue ofDouble(double x) {
    uiaValue v;
    v.kind = Double;
    v.d = x;
    return v;
  }
};
// Same kind and value; doubles bit for bit, element lists by identity.
bool sameValue(const uiaValue& a, const uiaValue& b);

struct uiaRect {
  double left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const uiaRect&, const uiaRect&) = default;
};

// A web view shown by an access node, as the provider sees it. The platform's
// own embedded views answer through the COM layer; elsewhere none is live.
class uiaPage {
 public:
  virtual ~uiaPage() = default;
  // Moves the keyboard focus into the view.
  virtual void moveFocus() = 0;
  // The view's own provider (an IUnknown of the platform), or null.
  virtual void* provider() { return nullptr; }
};

// What the provider needs of its surface, and where its notifications go.
class uiaHost {
 public:
  virtual ~uiaHost() = default;
  // Delivers |e| to the UI engine synchronously; may destroy the surface.
  virtual bool send(const platform::SurfaceEvent& e) = 0;
  // Dots per inch of the surface's top-level window.
  virtual double dpi() = 0;
  // The surface window's client origin in screen pixels.
  virtual std::array<double, 2> origin() = 0;
  // Gives the keyboard focus to the surface window.
  virtual void focusWindow() = 0;
  // Whether any UI Automation client listens.
  virtual bool listening() = 0;
  // The live embedded web view a node shows; none by default.
  virtual uiaPage* page(const platform::AccessNode& n) {
    (void)n;
    return nullptr;
  }

  // Notifications, raised only while listening (disconnection always).
  virtual void propertyChanged(uiaElement& e, int32_t id, const uiaValue& old_value, const uiaValue& new_value) = 0;
  virtual void automationEvent(uiaElement& e, int32_t id) = 0;
  // |runtime_id| is empty for the root.
  virtual void structureChanged(uiaElement& e, int32_t change, std::span<const int32_t> runtime_id) = 0;
  virtual void focusWinEvent() = 0;
  virtual void disconnected(uiaElement& e) = 0;
};

// Places of rows (with their row index) and cells (with their column).
struct gridPlace {
  uiaElement* e = nullptr;
  int64_t at = 0;
};

class uiaElement {
 public:
  uiaElement() = default;
  virtual ~uiaElement() = default;
  uiaElement(const uiaElement&) = delete;
  uiaElement& operator=(const uiaElement&) = delete;

  void addRef() { ++refs; }
  // Frees the element when the count reaches 0.
  void release();

  bool supports(int slot) const;
  std::optional<std::array<int32_t, 3>> runtimeID() const;
  uiaRect screenRect() const;
  // The live web view of the node, or null.
  uiaPage* page() const;

  // IRawElementProviderSimple.
  int32_t providerOptions() const { return kUiaProviderOptions; }
  // The slot of |pattern_id| when supported, else -1.
  hresult patternSlot(int32_t pattern_id, int* slot) const;
  hresult getPropertyValue(int32_t id, uiaValue& out) const;
  void property(int32_t id, uiaValue& out) const;

  // IRawElementProviderFragment.
  hresult navigate(int32_t direction, uiaRef<uiaElement>& out) const;
  hresult getRuntimeId(std::optional<std::array<int32_t, 3>>& out) const;
  hresult boundingRectangle(uiaRect& out) const;
  hresult setFocus();
  hresult fragmentRoot(uiaRef<uiaElement>& out) const;
  // IRawElementProviderFragmentRoot.
  hresult elementFromPoint(double x, double y, uiaRef<uiaElement>& out) const;
  hresult getFocus(uiaRef<uiaElement>& out) const;

  // Patterns. Getters marked "no check" in their comment answer for dead
  // elements too, from the last node copy.
  hresult act(uint8_t code, const std::string& text = {});
  hresult invoke() { return dead ? kUIA_E_ELEMENTNOTAVAILABLE : act(platform::ActPress); }
  hresult toggle() { return dead ? kUIA_E_ELEMENTNOTAVAILABLE : act(platform::ActPress); }
  int32_t toggleState() const;  // no check
  hresult select();
  hresult addToSelection();
  hresult removeFromSelection() { return kUIA_E_INVALIDOPERATION; }
  bool isSelected() const { return n.States & platform::StateChecked; }  // no check
  hresult selectionContainer(uiaRef<uiaElement>& out) const;
  hresult setRangeValue(double v);
  double rangeValue() const;   // no check
  bool rangeReadOnly() const;  // no check
  double largeChange() const;  // no check
  double smallChange() const;  // no check
  hresult setValue(const std::string& text);
  bool valueReadOnly() const;  // no check
  hresult expand() { return expandOrCollapse(true); }
  hresult collapse() { return expandOrCollapse(false); }
  int32_t expandCollapseState() const;  // no check
  hresult getSelection(std::vector<uiaRef<uiaElement>>& out) const;
  hresult canSelectMultiple(bool& out) const;
  hresult scrollIntoView() { return dead ? kUIA_E_ELEMENTNOTAVAILABLE : act(platform::ActScrollIntoView); }

  uiaElement* container() const;
  std::vector<uiaElement*> chosen() const;

  // Grids and tables.
  std::vector<gridPlace> rows(int64_t* leading) const;
  std::vector<gridPlace> cells() const;
  int64_t rowCount() const;
  int64_t colCount() const;
  std::pair<int64_t, int64_t> place() const;
  uiaElement* grid() const;
  uiaElement* row() const;
  hresult getItem(int32_t row, int32_t column, uiaRef<uiaElement>& out) const;
  hresult gridRowCount(int32_t& out) const;
  hresult gridColumnCount(int32_t& out) const;
  hresult itemRow(int32_t& out) const;
  hresult itemColumn(int32_t& out) const;
  hresult itemRowSpan(int32_t& out) const;
  hresult itemColumnSpan(int32_t& out) const;
  hresult containingGrid(uiaRef<uiaElement>& out) const;
  hresult rowHeaders(std::vector<uiaRef<uiaElement>>& out) const;
  hresult columnHeaders(std::vector<uiaRef<uiaElement>>& out) const;
  hresult rowHeaderItems(std::vector<uiaRef<uiaElement>>& out) const;
  hresult columnHeaderItems(std::vector<uiaRef<uiaElement>>& out) const;

  // Text.
  hresult textSelection(std::vector<uiaRef<uiaTextRange>>& out);
  hresult visibleRanges(std::vector<uiaRef<uiaTextRange>>& out);
  hresult rangeFromChild(uiaRef<uiaTextRange>& out);
  hresult rangeFromPoint(uiaRef<uiaTextRange>& out);
  hresult documentRange(uiaRef<uiaTextRange>& out);
  int32_t supportedTextSelection() const { return 1; }
  hresult selectText(int64_t from, int64_t to);
  // The code points of the node's value, decoded again when it changed.
  const std::vector<char32_t>& runes();

  int32_t refs = 1;
  std::shared_ptr<uiaTree> tree;
  bool root = false;
  bool dead = false;
  platform::AccessNode n;
  std::vector<char32_t> textRunes;
  std::string runesOf;
  bool runesMade = false;
  uiaElement* parent = nullptr;
  std::vector<uiaElement*> children;
  std::vector<uiaElement*> oldChildren;

 private:
  hresult expandOrCollapse(bool expand);
  void notifyChanges(const platform::AccessNode& old);
  friend class uiaTree;
};

class uiaTree : public std::enable_shared_from_this<uiaTree> {
 public:
  using elementMaker = uiaElement* (*)();
  using rangeMaker = uiaTextRange* (*)();
  // A tree with its root element. The makers build the elements and ranges
  // (the COM layer's own classes); they outlive the host.
  static std::shared_ptr<uiaTree> create(uiaHost* host, elementMaker make_element = nullptr,
                                         rangeMaker make_range = nullptr);
  ~uiaTree();

  // Applies a new access tree; a tree whose Parent links or IDs are broken is
  // refused whole (the previous one stays) and answered false.
  bool update(const platform::AccessTree& t);
  // The surface went away: every element is disconnected and the host dropped.
  void destroy();
  uiaElement* at(double x, double y) const;
  // Elements of |ids| found in the tree, in that order; none found gives an
  // empty list.
  std::vector<uiaRef<uiaElement>> elementsOf(const std::vector<uint64_t>& ids) const;

  uiaHost* host = nullptr;  // null once destroyed
  elementMaker makeElement = nullptr;
  rangeMaker makeRange = nullptr;
  uiaElement* root = nullptr;
  std::unordered_map<uint64_t, uiaElement*> nodes;
  std::vector<uiaElement*> order;
  uint64_t focus = 0;
  bool quiet = false;
  std::string announced, alerted;
  bool refusedLogged = false;

 private:
  uiaTree() = default;
  bool sameShape(const std::vector<platform::AccessNode>& ns) const;
  void structure(uiaElement* e);
  // What an update tells after its notifications.
  struct toldFacts {
    uint64_t focus = 0;
    bool announced = false, alerted = false;
  };
  void told(const toldFacts& facts, bool on);
  void disconnect(uiaElement* e);

  std::unordered_map<uint64_t, uiaElement*> spareNodes_;
  std::vector<uiaElement*> spareOrder_;
  std::vector<platform::AccessNode> prev_;
  std::vector<bool> fresh_;
  platform::AccessTree announcerTree_;
  std::vector<uiaElement*> added_, removed_;
};

// Whether |t| can be applied: every Parent is -1 or an earlier index and no ID
// repeats. |why| gets the reason of a refusal.
bool validAccessTree(const platform::AccessTree& t, std::string* why);

// The added and removed children between two lists, by identity.
void childChanges(const std::vector<uiaElement*>& old_children, const std::vector<uiaElement*>& new_children,
                  std::vector<uiaElement*>& added, std::vector<uiaElement*>& removed);

// Property tables.
int32_t uiaControlType(platform::AccessRole role);
std::string_view ariaRole(platform::AccessRole role);
std::string_view landmarkName(platform::AccessRole role);
std::string ariaProperties(const platform::AccessNode& n);
// The slot of a pattern id, or -1.
int uiaPatternSlot(int32_t pattern_id);

// A surface's provider: the tree made on the first request, fed by the
// surface's accessibility updates and destroyed with the window.
class uiaSurface {
 public:
  explicit uiaSurface(uiaHost* host, uiaTree::elementMaker make_element = nullptr,
                      uiaTree::rangeMaker make_range = nullptr)
      : host_(host), makeElement_(make_element), makeRange_(make_range) {}
  ~uiaSurface() { destroyAccess(); }
  // Whether a WM_GETOBJECT with |object_id| is answered with the root.
  static bool answers(int32_t object_id);
  // Creates the tree on first use; asks the engine for its first tree while
  // the tree is empty. The reference keeps the root also when the engine
  // closed the window meanwhile (the root is then dead).
  uiaRef<uiaElement> accessRoot();
  void updateAccessibility(const platform::AccessTree* t);
  void destroyAccess();
  uiaTree* tree() const { return tree_.get(); }

 private:
  uiaHost* host_;
  uiaTree::elementMaker makeElement_;
  uiaTree::rangeMaker makeRange_;
  std::shared_ptr<uiaTree> tree_;
};

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_UIA_MODEL_H_
