// Arbitrary access trees and arbitrary client call sequences against the
// provider, through the test client: broken links, repeated IDs, odd text,
// huge indexes and counts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/internal/windows/uia_testing.h"

namespace {

namespace p = vesk::platform;
using namespace vesk::windows;

// Turns the fuzzer's bytes into access trees and client calls, and aborts when the provider's tree
// loses its internal consistency. The reader hands out bytes in order and yields zero once they
// run out, so any input decodes to a complete tree or call. The entry point decodes a first tree,
// serves it when the provider asks for one, then spends the remaining bytes on calls against the
// elements and ranges it has collected. Those references outlive tree updates, so calls also reach
// elements that have left the tree.
struct reader {
  const uint8_t* d;
  size_t n, i = 0;
  bool more() const { return i < n; }
  uint8_t u8() { return i < n ? d[i++] : 0; }
  // The low three bits pick the class and the rest the size: 44 has low bits 4, so it gives 5 - 4
  // = 1. Small results span -4 to 27. Exhausted input reads as INT64_MAX.
  int64_t i64() {
    uint8_t k = u8();
    switch (k & 7) {
      case 0: return INT64_MAX;
      case 1: return INT64_MIN;
      case 2: return -1;
      case 3: return static_cast<int64_t>(k >> 3) * 1000;
      default: return (k >> 3) - 4;
    }
  }
  // Half of the byte values give an extreme; the others give -16 to 47, as 70 does with 17 - 16 =
  // 1.
  int32_t i32() {
    uint8_t k = u8();
    switch (k & 3) {
      case 0: return INT32_MAX;
      case 1: return INT32_MIN;
      default: return (k >> 2) - 16;
    }
  }
  // NaN comes first, so exhausted input gives NaN; finite results run from -20 to 169 in steps of
  // 3.
  double f64() {
    uint8_t k = u8();
    switch (k & 3) {
      case 0: return __builtin_nan("");
      case 1: return k & 4 ? __builtin_inf() : -__builtin_inf();
      default: return (k >> 2) * 3.0 - 20;
    }
  }
  // Up to 11 raw bytes, so NULs and malformed UTF-8 both occur.
  std::string text() {
    size_t len = u8() % 12;
    std::string s;
    for (size_t k = 0; k < len; k++) s.push_back(static_cast<char>(u8()));
    return s;
  }
};

// Builds up to 23 nodes, and possibly none. Fields are drawn independently, so minimums above
// maximums and reversed selections or text runs are expected input for the provider.
p::AccessTree tree(reader& r) {
  p::AccessTree t;
  size_t count = r.u8() % 24;
  const uint64_t base = r.u8() % 8;
  for (size_t k = 0; k < count; k++) {
    p::AccessNode n;
    // Mostly unique IDs from a small range, so that elements carry over
    // between trees; now and then an announcer ID or a repeat.
    uint8_t id = r.u8();
    // With base 3, the node at index 2 normally gets ID 5; a byte of 240 to 249 gives it 3, the
    // usual ID of the first node, and 250 or more counts down from the largest uint64_t.
    n.ID = id >= 250 ? ~uint64_t{0} - (id - 250) : id >= 240 ? base : base + k;
    // The result lies between -1 and k - 1, so a parent precedes its child unless the next line
    // replaces it with a self, forward or out-of-range link.
    n.Parent = static_cast<int64_t>(r.u8() % (k + 1)) - 1;
    if (r.u8() == 0xFF) n.Parent = r.i64();
    n.Role = r.u8() % 66;
    n.States = static_cast<uint32_t>(r.u8()) << (r.u8() % 16);
    n.Actions = r.u8();
    n.Label = r.text();
    n.Value = r.text();
    n.Bounds = {static_cast<float>(r.u8()), static_cast<float>(r.u8()), static_cast<float>(r.u8()),
                static_cast<float>(r.u8())};
    n.Min = r.f64();
    n.Max = r.f64();
    n.Now = r.f64();
    n.SelStart = r.i64();
    n.SelEnd = r.i64();
    n.RowIndex = r.i64();
    n.ColIndex = r.i64();
    n.RowSpan = r.i64();
    n.ColSpan = r.i64();
    n.PosInSet = r.i64();
    n.SetSize = r.i64();
    n.RowCount = r.u8() & 1 ? r.i64() : 0;
    n.HasPopup = static_cast<p::AccessPopup>(r.u8() % 8);
    n.Level = r.i64();
    // IDs of 0 to 31 can name nodes that the tree does not have; the focus below can miss in the
    // same way.
    if (r.u8() & 1) n.Controls = {r.u8() % 32u, r.u8() % 32u};
    size_t runs = r.u8() % 4;
    for (size_t j = 0; j < runs; j++) {
      p::AccessTextRun run;
      run.Start = r.i64();
      run.End = r.i64();
      run.Size = static_cast<float>(r.f64());
      run.Color = {r.u8(), 0, 0, r.u8()};
      n.TextRuns.push_back(run);
    }
    t.Nodes.push_back(std::move(n));
  }
  t.Focus = r.u8() % 34;
  if (r.u8() & 1) t.Announcements = {r.text()};
  if (r.u8() & 1) t.Alerts = {r.text()};
  return t;
}

// Must hold after every update. Even a top-level element needs a parent that lists it among its
// children.
void check(testing::Client& c) {
  uiaTree* t = c.Tree();
  if (!t) return;
  for (uiaElement* e : t->order) {
    auto it = t->nodes.find(e->n.ID);
    if (it == t->nodes.end() || it->second != e || e->dead) std::abort();
    if (!e->parent || std::find(e->parent->children.begin(), e->parent->children.end(), e) == e->parent->children.end()) {
      std::abort();
    }
  }
  // Each ordered element was found in the map above, so differing sizes mean a map entry missing
  // from the order or an element listed twice.
  if (t->nodes.size() != t->order.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reader r{data, size};
  testing::Client c;
  c.listeningOn = r.u8() & 1;
  p::AccessTree first = tree(r);
  // The request is answered inside the delivery itself, so the provider's tree is filled in while
  // its own call is still running. Other events are accepted and dropped, so actions never alter
  // the tree.
  c.deliver = [&](const p::SurfaceEvent& e) {
    if (e.Kind == p::event_kind::kAccessibilityRequested) c.Update(first);
    return true;
  };
  // Entry 0 is the root and is never erased, which keeps the modulo by held.size() valid. Both
  // vectors are declared after the client, so their references are released before it is
  // destroyed.
  std::vector<uiaRef<uiaElement>> held{c.Root()};
  std::vector<uiaRef<uiaTextRange>> ranges;
  check(c);
  for (int steps = 0; r.more() && steps < 200; steps++) {
    uint8_t op = r.u8();
    uiaElement* e = held[r.u8() % held.size()].get();
    uiaRef<uiaElement> out;
    uiaValue v;
    switch (op % 16) {
      case 0:
        c.Update(tree(r));
        check(c);
        break;
      case 1:
        e->navigate(r.i32(), out);
        break;
      case 2:
        e->getPropertyValue(30000 + r.u8() % 180, v);
        break;
      case 3:
        e->elementFromPoint(r.f64(), r.f64(), out);
        break;
      case 4: {
        int slot;
        e->patternSlot(10000 + r.u8() % 20, &slot);
        break;
      }
      case 5:
        switch (r.u8() % 8) {
          case 0: e->invoke(); break;
          case 1: e->select(); break;
          case 2: e->setRangeValue(r.f64()); break;
          case 3: e->setValue(r.text()); break;
          case 4: e->expand(); break;
          case 5: e->collapse(); break;
          case 6: e->setFocus(); break;
          default: e->scrollIntoView(); break;
        }
        break;
      case 6: {
        int32_t x;
        e->getItem(r.i32(), r.i32(), out);
        e->gridRowCount(x);
        e->gridColumnCount(x);
        e->itemRow(x);
        e->itemColumn(x);
        std::vector<uiaRef<uiaElement>> hs;
        e->rowHeaderItems(hs);
        e->columnHeaderItems(hs);
        break;
      }
      case 7: {
        uiaRef<uiaTextRange> tr;
        e->documentRange(tr);
        // Only non-null ranges are stored, so the range calls below can dereference their picks
        // unchecked.
        if (tr) ranges.push_back(tr);
        break;
      }
      case 8:
      case 9:
      case 10: {
        if (ranges.empty()) break;
        uiaTextRange* tr = ranges[r.u8() % ranges.size()].get();
        // Both picks may be the same range, which covers comparing a range with itself and moving
        // it to its own endpoint.
        uiaTextRange* other = ranges[r.u8() % ranges.size()].get();
        int32_t moved;
        std::u16string s;
        uiaRef<uiaTextRange> found;
        switch (r.u8() % 10) {
          case 0: tr->move(r.i32(), r.i32(), moved); break;
          case 1: tr->moveEndpointByUnit(r.i32(), r.i32(), r.i32(), moved); break;
          case 2: tr->expandToEnclosingUnit(r.i32()); break;
          case 3: tr->getText(r.i32(), s); break;
          case 4: tr->attributeValue(40000 + r.u8() % 40, v); break;
          case 5: tr->findText(r.text(), r.u8() & 1, r.u8() & 1, found); break;
          case 6: tr->findAttribute(40000 + r.u8() % 40, uiaValue::ofInt(r.i32()), r.u8() & 1, found); break;
          case 7: tr->compareEndpoints(r.i32(), other, r.i32(), moved); break;
          case 8: tr->moveEndpointByRange(r.i32(), other, r.i32()); break;
          default: tr->select(); break;
        }
        // tr points at the range object rather than the vector's slot, so it stays usable when
        // this push reallocates.
        if (found) ranges.push_back(found);
        if (tr->start > tr->end && !tr->e->dead) {
          // Guarded calls leave a clamped range.
          if (op % 16 == 8) std::abort();
        }
        break;
      }
      case 11:
        if (c.Tree() && !c.Tree()->order.empty()) {
          held.emplace_back(c.Tree()->order[r.u8() % c.Tree()->order.size()]);
        }
        break;
      case 12:
        // Skips entry 0: with three held, the offset is 1 or 2.
        if (held.size() > 1) held.erase(held.begin() + 1 + r.u8() % (held.size() - 1));
        break;
      case 13:
        if (!ranges.empty()) ranges.erase(ranges.begin() + r.u8() % ranges.size());
        break;
      case 14:
        // The extra byte makes destruction rare, so most sequences keep a live tree; later steps
        // still call into the held elements and ranges.
        if (r.u8() == 0x42) c.Destroy();
        break;
      default:
        c.Root();
        break;
    }
  }
  return 0;
}
