// The render tree and its compiler. The compiler turns an annotated element
// tree into small, resolved nodes: every node carries its own matrix, group
// opacity, clip path and mask, and at most one piece of content. Uses are
// expanded, nested viewports become matrices plus clip rectangles, paint
// references become gradients and percentages become user units.
//
// Nodes and every definition live in an arena owned by the document's data and
// are linked by const pointers; after the compile nothing changes, so any
// number of threads may read the tree.
#ifndef FRAMEWORK_INTERNAL_SVG_COMPILE_H_
#define FRAMEWORK_INTERNAL_SVG_COMPILE_H_

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/internal/svg/dom.h"
#include "framework/internal/svg/geom.h"
#include "framework/internal/svg/style.h"

namespace vesk::svg {

struct clipDef;
struct maskDef;
struct gradient;
struct textNode;  // SVG text; compiled by the text hook
struct node;
struct shape;
struct compiler;
struct renderer;
struct layer;

// Elements that may still be compiled in one pass; every use expansion pays again.
inline constexpr int kBudget = 131'072;
// Path points and text that may be compiled in one pass. Uses and markers
// compile their content again at every expansion, and the element budget
// counts a path of a million points as one element, so a few hundred
// kilobytes could otherwise compile into gigabytes. A text run costs
// kRunBulk and the bytes of its font family, each of its characters one more.
// A shape or text past it is left out.
inline constexpr int64_t kBulkBudget = int64_t{1} << 22;
inline constexpr int64_t kRunBulk = 16;
// Bytes of declarations, attributes, character data and looked-up ids that
// one pass may read, each declaration, attribute and child counting one more.
// Each expansion of an element reads them again, however little they compile
// to: path data of blanks, a text of collapsed white space, a style of a
// hundred thousand declarations or a group of a hundred thousand unknown
// elements cost milliseconds at each of the budget's expansions. An element
// past it is left out.
inline constexpr int64_t kReadBudget = int64_t{1} << 26;

// Work that may still be done. A spend that would overdraw it fails and
// leaves it empty, so what comes after is left out too.
struct allowance {
  int64_t left;

  bool spend(int64_t n) {
    if (left < n) {
      left = 0;
      return false;
    }
    left -= n;
    return true;
  }
  bool empty() const { return left <= 0; }
};
// Nested reference expansions (uses, markers, masks, clip paths). Each costs
// stack frames in the compiler and the renderer, so deeper content is left
// out like content past the budget.
inline constexpr int kMaxNesting = 64;
// Render-tree depth; deeper nodes are left out.
inline constexpr int kMaxTreeDepth = 512;

struct paint {
  enum Kind : uint8_t { kNone = 0, kColor = 1, kCurrent = 2, kGradient = 3 };
  uint8_t kind = kNone;
  rgba color;
  const gradient* grad = nullptr;
};

struct shape {
  svg::path path;
  paint fill;
  paint stroke;
  double fillOpacity = 1;
  double strokeOpacity = 1;
  bool evenOdd = false;
  double width = 1;
  double miter = 4;
  uint8_t cap = 0;
  uint8_t join = 0;
  // Null for a solid stroke. Shared with the style it came from: a long list
  // inherited from the root was copied into every shape below it.
  std::shared_ptr<const std::vector<double>> dashes;
  double dashOffset = 0;
  bool strokeFirst = false;
};

struct node {
  matrix m;
  double opacity = 1;
  const clipDef* clip = nullptr;
  const maskDef* mask = nullptr;
  const svg::shape* shape = nullptr;
  const textNode* text = nullptr;
  std::vector<const node*> kids;
  box bbox;
  bool hasBox = false;
  // The content paints at most one shape with one paint (or one isolated
  // piece), so group opacity can be folded into that paint.
  bool single = false;
  // Seen from the parent the node draws as one piece.
  bool flat = false;
};

struct stop {
  double offset = 0;
  rgba color;
  bool current = false;
  double opacity = 1;
};

// The colour stops of one gradient element. Every gradient that takes its
// stops from that element through "href" shares the one list: a copy per
// gradient let a few hundred kilobytes of gradients naming one element of
// many stops compile into gigabytes.
class stopList {
 public:
  stopList() = default;
  stopList(std::vector<stop> v) : v_(std::make_shared<const std::vector<stop>>(std::move(v))) {}
  stopList(std::initializer_list<stop> l) : stopList(std::vector<stop>(l)) {}

  size_t size() const { return v_ ? v_->size() : 0; }
  bool empty() const { return size() == 0; }
  const stop& operator[](size_t i) const { return (*v_)[i]; }

 private:
  std::shared_ptr<const std::vector<stop>> v_;
};

struct gradient {
  bool radial = false;
  bool bbox = true;
  matrix m;
  uint8_t spread = 0;  // 0 pad, 1 reflect, 2 repeat
  double x1 = 0, y1 = 0, x2 = 1, y2 = 0;
  double cx = 0.5, cy = 0.5, r = 0.5;
  double fx = 0.5, fy = 0.5, fr = 0;
  stopList stops;

  // The gradient parameter at a point of gradient space; nullopt where the
  // gradient paints nothing.
  std::optional<double> at(double x, double y) const;
  // 256 premultiplied entries for parameters i/255.
  void lut(uint8_t table[256][4], const rgba& current, double opacity) const;
};

struct clipDef {
  bool bbox = false;
  matrix m;
  std::vector<const node*> kids;  // only m, shape (path, evenOdd) and kids count
  const clipDef* clip = nullptr;
};

struct maskDef {
  bool units = true;
  bool content = false;
  box region;
  bool alpha = false;
  std::vector<const node*> kids;
};

struct markerDef {
  point ref;
  double w = 0, h = 0;
  bool userUnits = false;
  bool autoOrient = false;  // "auto"
  bool reverse = false;
  double angle = 0;
  bool clip = false;
  const node* content = nullptr;
  const clipDef* clipRegion = nullptr;

  // One instance at a vertex, or nullptr when it draws nothing.
  const node* at(compiler& c, const struct vertex& v, bool is_start, double stroke_width) const;
};

// One marker position of a path; the directions are not normalised.
struct vertex {
  point p;
  point in;
  point out;
  bool hasIn = false;
  bool hasOut = false;

  double angle() const;  // degrees
};

std::vector<vertex> vertices(const path& p);
point direction(point a, point b, point c);
double parseAngle(std::string_view s);

// Stable storage for everything the render trees point at.
struct arena {
  std::deque<node> nodes;
  std::deque<shape> shapes;
  std::deque<gradient> grads;
  std::deque<clipDef> clips;
  std::deque<maskDef> masks;
  std::deque<markerDef> markers;
  // Shared pointers: their deleter is made where the (here incomplete) type is known.
  std::vector<std::shared_ptr<textNode>> texts;
};

// The document's hooks, so the core compiler and renderer do not depend on the
// text and marker code.
struct extras {
  const textNode* (*text)(compiler& c, const elem& e, const style& st) = nullptr;
  void (*drawText)(renderer& r, const textNode& t, const matrix& m, layer& dst, double opacity) = nullptr;
  std::vector<const node*> (*markers)(compiler& c, const elem& e, const path& p, const style& st,
                                      const shape& s) = nullptr;
};

// The result of compiler::doc.
struct compiled {
  const node* root = nullptr;
  box view;
  aspect par;
  double w = 0, h = 0;
  bool current = false;
};

struct compiler {
  const svg::elem* root = nullptr;
  std::map<std::string, const svg::elem*, std::less<>> ids;
  std::map<const svg::elem*, style> styles;
  std::map<const svg::elem*, const gradient*> grads;
  std::map<const svg::elem*, stopList> stopLists;  // the stops of each gradient element read so far
  std::map<const svg::elem*, const clipDef*> clips;
  std::map<const svg::elem*, const maskDef*> masks;
  std::vector<const svg::elem*> usingStack;  // use targets and markers being expanded
  int budget = kBudget;
  allowance bulk{kBulkBudget};
  allowance reads{kReadBudget};
  double vw = 0, vh = 0;
  // The document's viewport, in which the ancestors of definitions take their style.
  double docW = 0, docH = 0;
  style base;
  bool current = false;
  const shape* ctx = nullptr;
  report* rep = nullptr;
  const extras* ext = nullptr;
  arena* mem = nullptr;
  int nesting = 0;  // reference expansions in progress
  int depth = 0;    // render-tree depth of the element being compiled

  compiler(const svg::elem& root_elem, report* r, const extras* x, arena* a);

  compiled doc();
  node* elem(const svg::elem& e, const style& parent);
  void group(node& n, const svg::elem& e, const style& st);
  void finish(node& n, const style& st);
  std::vector<const node*> viewport(const svg::elem& e, const style& st, double x, double y, double w, double h);
  bool use(node& n, const svg::elem& e, const style& st);
  path shapePath(const svg::elem& e);
  paint resolve(const paintSpec& paint_spec, const style& st);  // the paint operation
  style styleOf(const svg::elem& e, const style& parent);  // the style operation
  // Spends on reads what compiling e reads of it again at each expansion: its
  // declarations, attributes, children and character data. False once spent.
  bool pay(const svg::elem& e);
  const style& domStyle(const svg::elem& e);
  double length(const svg::elem& e, std::string_view name, double ref, double def) const;
  double diag() const;

  const gradient* gradientOf(const svg::elem& e);
  std::vector<stop> stops(const svg::elem& e);
  // stops(e), read once per pass and shared by every gradient that takes them.
  const stopList& stopsOf(const svg::elem& e);
  const clipDef* clipRef(std::string_view id);
  node* clipKid(const svg::elem& e, const style& parent, int kid_depth);
  const maskDef* maskRef(std::string_view id);
  const markerDef* marker(std::string_view id, const shape& s);
  std::vector<const node*> markers(const svg::elem& e, const path& p, const style& st, const shape& s);

  // A clip path of one rectangle (0, 0, w, h) in the user space it is applied in.
  const clipDef* rectClip(double w, double h);
  node* newNode() { return &mem->nodes.emplace_back(); }

 private:
  bool radii(const svg::elem& e, double* rx, double* ry) const;
  // The element with the id, paid from reads; nullptr once they are spent.
  const svg::elem* lookup(std::string_view id);
};

std::string hrefID(const elem& e);
bool isShape(std::string_view name);
// |s| without the white space of attribute values (space, tab, line feed,
// carriage return, form feed) around it.
std::string_view trim(std::string_view s);

}  // namespace vesk::svg

#endif  // FRAMEWORK_INTERNAL_SVG_COMPILE_H_
