// Turning style options into layers of a node: runs of constants become one
// constant layer, each changing option a bound layer, in the order written.
#include "framework/ui/apply_style.h"

#include <fmt/format.h>

#include <cstring>

#include "framework/base/misuse.h"
#include "framework/internal/styleattr/attr.h"
#include "framework/ui/cstyle.h"
#include "framework/ui/element.h"

namespace vesk::ui {

namespace {

using styleattr::Attr;
using styleattr::Bundle;

// The cast is unchecked, so look at the kind first. State options carry their sub-style as a
// bundle in p as well, which is why decode and resolved call this for KindState too.
const Bundle* bundleOf(const Attr& a) { return static_cast<const Bundle*>(a.p.get()); }

// Tests run left to right: an empty attribute has no op, and p may be read as a bundle only once
// the kind is known. Parts are filled when a bundle holds options that change, so true here means
// the bundle has no single constant record.
bool hasParts(const Attr& a) { return a.op && a.op->Kind == styleattr::KindBundle && !bundleOf(a)->Parts.empty(); }

// A constant bundle's own options, decoded into a zeroed |r|.
void decodeConsts(styleTable& t, cstyle& r, const Bundle& b) {
  // With a decoder installed the options are written straight into |r|; otherwise the bundle's
  // resolved record is merged. With neither, |r| stays zeroed.
  if (auto fn = styleattr::ConstsDecoder()) {
    fn(raw(r), b.Consts, t);
  } else if (const styleattr::Record* s = b.Resolved()) {
    t.merge(r, typed(*s));
  }
}

void mergeBundle(styleTable& t, cstyle& r, const Bundle& b) {
  if (const styleattr::Record* s = b.Resolved()) t.merge(r, typed(*s));
}

[[noreturn]] void notConstant(const Attr& a) {
  throw Misuse(fmt::format("ui: {} in a style that is constant", describeAttr(a)));
}

// The record gets a bare pointer without a reference, so the attribute must stay alive until the
// record is interned. The unit is marked even for a null payload, so an explicit "none" still
// overrides an earlier layer.
void storePayload(styleattr::Record& r, const Attr& a) {
  styleattr::StoreAt(r, a.op->Off, a.p.get());
  styleattr::MarkSet(r, a.op->Unit);
}

// Any nonzero value is stored as 1. Zero still marks the unit, which keeps "set to false" distinct
// from "not set".
void decodeNatural(styleattr::Record& r, const Attr& a) {
  styleattr::StoreAt<uint8_t>(r, a.op->Off, a.a != 0 ? 1 : 0);
  styleattr::MarkSet(r, a.op->Unit);
}

// The element's side of the options' Bind functions: each option gets a bound
// layer whose binding recomputes the layer's style when what it read changes.
class styleHost final : public uiHost {
 public:
  explicit styleHost(engine& e) : e_(e) {}
  engine& owner() override { return e_; }
  void BindEval(uint32_t node, uint32_t gen, const Attr& a) override { bind(node, gen, a, styleattr::KindBound); }
  void BindWhen(uint32_t node, uint32_t gen, const Attr& a) override { bind(node, gen, a, styleattr::KindWhen); }
  void BindDynamic(uint32_t node, uint32_t gen, const Attr& a) override {
    bind(node, gen, a, styleattr::KindDynamic);
  }

 private:
  // Outlives single runs of a binding: whether it has run before, and the two table entries
  // dynamicID alternates between while the node has just this layer.
  struct boundState {
    bool ran = false;
    uint32_t slots[2] = {0, 0};
  };

  // The layer is added before the binding first runs, so its place follows the written order
  // whatever the value is. The functions capture the engine's slot and serial instead of a
  // pointer; a binding that runs after its window is gone gets null from engineAt and does
  // nothing.
  void bind(uint32_t node, uint32_t gen, const Attr& a, uint8_t kind) {
    engine& e = e_;
    uint32_t layer = e.addLayer(node, true);
    uint32_t s = e.slot, ser = e.serial;
    auto st = std::make_shared<boundState>();
    reactive::Bind(
        [s, ser, node, gen, a, layer, kind, st]() -> uint32_t {
          engine* en = engineAt(s, ser);
          if (!en) return 0;
          styleTable& t = en->styles;
          uint32_t id = 0;
          const bool many = en->alive(node, gen) && en->nodes[node].styled == 3;
          if (kind == styleattr::KindWhen) {
            auto* w = static_cast<const styleattr::WhenRecord*>(a.p.get());
            // A false condition leaves id at 0, so the layer adds nothing to the node.
            if (styleattr::Read<bool>(w->Src, w->Cond.get())) id = bundleID(t, *w->Then);
          } else if (kind == styleattr::KindDynamic) {
            const Attr cur = styleattr::Read<Attr>(a.a, a.p.get());
            uint32_t prev = en->boundStyle(node, gen, layer);
            if (many && (st->slots[0] != 0 || st->slots[1] != 0)) {
              // The node had this one layer until now, so the slot entry it showed
              // is still its merged style: rewritten in place, it would change
              // under an id the node already has and nothing would be restyled.
              if (prev == st->slots[0] || prev == st->slots[1]) prev = 0;
              st->slots[0] = st->slots[1] = 0;
            }
            id = dynamicID(t, cur, prev, many, many ? nullptr : st->slots);
          } else {
            // Each take needs its give on every path out, including a throw from the application's
            // function; otherwise the scratch record stays taken for good.
            cstyle& r = t.take();
            r = cstyle{};
            try {
              a.op->Eval(raw(r), a);  // runs the application's function, which may throw
            } catch (...) {
              t.give();
              throw;
            }
            uint32_t cur = en->boundStyle(node, gen, layer);
            // With several layers the node shows a merged style, so this layer's own entry can be
            // rewritten. With one layer its id is the node's style: an equal value keeps the id
            // and causes no restyle, while a changed value needs a new id to be noticed.
            if (many) {
              id = t.own(cur, r);
            } else if (cur && t.valid(cur) && styleTable::equal(t.get(cur), r)) {
              id = cur;
            } else {
              id = t.fresh(r);  // left for the sweep when the element is gone
            }
            t.give();
          }
          return setBound(*en, node, gen, layer, id, std::exchange(st->ran, true));
        },
        [s, ser, node, gen](uint32_t style_id) {
          engine* en = engineAt(s, ser);
          if (en && en->alive(node, gen)) en->setStyle(node, style_id);
        });
  }

  // The node style that should now apply; during a flush a node with several
  // layers queues its change so the layers merge once.
  static uint32_t setBound(engine& e, uint32_t node, uint32_t gen, uint32_t layer, uint32_t id, bool ran_before) {
    if (!e.alive(node, gen)) return 0;
    // Returning the node's present style makes the binding's second function apply nothing new
    // until the queued layers are merged. The first run, and a run outside a flush, sets its layer
    // at once.
    if (ran_before && e.nodes[node].styled == 3 && reactive::Flushing()) {
      e.queueLayer(node, layer, id);
      return e.nodes[node].style;
    }
    return e.setLayer(node, layer, id);
  }

  engine& e_;
};

// The id of a list of one to six constants, looked up word for word without
// decoding or hashing a record; false when the list is not all constant.
bool internConstAttrs(engine& e, std::span<const Attr> attrs, uint32_t* out) {
  // The caller guarantees one to six options: attrs[0] is read here, and the cache entry's arrays
  // are filled up to n below.
  const size_t n = attrs.size();
  if (n == 1 && attrs[0].op && attrs[0].op->Kind == styleattr::KindBundle) {
    if (hasParts(attrs[0])) return false;
    *out = bundleID(e.styles, *bundleOf(attrs[0]));
    return true;
  }
  uint64_t h = n * 0x9e3779b97f4a7c15ull;
  for (const Attr& a : attrs) {
    if (!a.op) return false;
    // Constants with a payload, state options and empty attributes fail this test and send the
    // whole list down applyList's general path.
    bool plain = a.op->Kind == styleattr::KindConst && !a.p;
    bool bundle = a.op->Kind == styleattr::KindBundle && !hasParts(a);
    if (!plain && !bundle) return false;
    // Multiplying the running hash before mixing in the next option makes order count, as it must
    // when later options win. The hash merely picks the slot; a hit is decided by comparing the
    // words.
    h = (h * 0xbf58476d1ce4e5b9ull) ^ reinterpret_cast<uintptr_t>(a.op) ^ (a.a * 0x94d049bb133111ebull) ^
        (a.b * 0x517cc1b727220a95ull) ^ reinterpret_cast<uintptr_t>(a.p.get());
    // Folds high bits down, because the slot is chosen by the lowest eight bits.
    h ^= h >> 30;
  }
  auto& cache = e.styles.attrCache;
  if (!cache) cache = std::make_unique<styleTable::attrCacheEntry[]>(256);
  styleTable::attrCacheEntry& slot = cache[h & 0xff];
  // Ids are stored plus one so that 0 can mean an empty slot: style 41 is kept as 42 and handed
  // back as 41.
  if (slot.id != 0 && slot.n == n) {
    bool same = true;
    for (size_t i = 0; i < n && same; i++) {
      const Attr& a = attrs[i];
      same = slot.ops[i] == a.op && slot.a[i] == a.a && slot.b[i] == a.b && slot.p[i].get() == a.p.get();
    }
    if (same) {
      *out = slot.id - 1;
      return true;
    }
  }
  cstyle& r = e.styles.take();
  r = cstyle{};
  for (const Attr& a : attrs) decode(e.styles, r, a);
  uint32_t sid = e.styles.internp(r);
  e.styles.give();
  // Each hash has one slot, so a different list landing here replaces the old one, which is simply
  // decoded again when next used.
  slot = styleTable::attrCacheEntry{};
  slot.n = static_cast<uint8_t>(n);
  slot.id = sid + 1;
  for (size_t i = 0; i < n; i++) {
    slot.ops[i] = attrs[i].op;
    slot.a[i] = attrs[i].a;
    slot.b[i] = attrs[i].b;
    // Holding the bundle keeps its address from being reused by another one, which the pointer
    // comparison above would take for the same bundle.
    slot.p[i] = attrs[i].p;
  }
  *out = sid;
  return true;
}

// For {Width(1), Width(signal), Height(7)} the first constant is collected, the signal flushes it
// as layer one and binds layer two, and the final flush makes Height layer three.
void applyList(engine& e, nodeID id, uint32_t gen, std::span<const Attr> attrs) {
  if (!attrs.empty() && attrs.size() <= 6) {
    uint32_t sid;
    if (internConstAttrs(e, attrs, &sid)) {
      e.setStyle(id, e.setLayer(id, e.addLayer(id, false), sid));
      return;
    }
  }
  // At most one of rec and pending is set. A lone bundle waits in pending so flush can use its
  // remembered id; when another constant follows, record() starts a scratch record and merges the
  // bundle first, keeping the order.
  cstyle* rec = nullptr;
  const Attr* pending = nullptr;
  auto flush = [&] {
    uint32_t sid = 0;
    if (rec) {
      sid = e.styles.internp(*rec);
      e.styles.give();
      rec = nullptr;
    } else if (pending) {
      sid = bundleID(e.styles, *bundleOf(*pending));
      pending = nullptr;
    } else {
      return;
    }
    e.setStyle(id, e.setLayer(id, e.addLayer(id, false), sid));
  };
  auto record = [&]() -> cstyle& {
    if (!rec) {
      rec = &e.styles.take();
      *rec = cstyle{};
      if (pending) {
        mergeBundle(e.styles, *rec, *bundleOf(*pending));
        pending = nullptr;
      }
    }
    return *rec;
  };
  for (const Attr& a : attrs) {
    if (!a.op) continue;
    uint8_t kind = a.op->Kind;
    if (kind == styleattr::KindBundle && hasParts(a)) {
      // Constants collected so far must become a layer before the parts add theirs, or they would
      // end up above options written after them.
      flush();
      applyList(e, id, gen, bundleOf(a)->Parts);
    } else if (kind == styleattr::KindBundle) {
      if (rec || pending) {
        mergeBundle(e.styles, record(), *bundleOf(a));
      } else {
        pending = &a;
      }
    } else if (kind == styleattr::KindConst || kind == styleattr::KindState) {
      decode(e.styles, record(), a);
    } else if (kind >= styleattr::KindBound && kind <= styleattr::KindUI) {
      // Relies on the numbering of the kinds: all from KindBound to KindUI are handled by their
      // op's Bind.
      flush();
      styleHost host(e);
      a.op->Bind(host, id, gen, a);
    }
  }
  flush();
}

}  // namespace

// The unit number is given twice, and both must agree: the value is written at the offset UnitOff
// gives, while the plain number is the unit marked as set.
const styleattr::Op kAnimateOp{"Animate", styleattr::KindConst, 139, 0, styleattr::UnitOff(139), storePayload};
const styleattr::Op kGradientFillOp{"GradientFill", styleattr::KindConst, 68, 0, styleattr::UnitOff(68),
                                    storePayload};
const styleattr::Op kBorderGradientOp{"BorderGradient", styleattr::KindConst, 69, 0, styleattr::UnitOff(69),
                                      storePayload};
const styleattr::Op kNaturalOp{"natural", styleattr::KindConst, 28, 0, styleattr::UnitOff(28), decodeNatural};

// An empty attribute counts as constant because decoding skips it. Unknown kinds count as changing
// and are refused.
bool constant(const Attr& a) {
  if (!a.op) return true;
  switch (a.op->Kind) {
    case styleattr::KindConst:
    case styleattr::KindState:
      return true;
    case styleattr::KindBundle:
      return !hasParts(a);
    default:
      return false;
  }
}

// Needs a non-null op. notConstant meets this, since constant accepts empty attributes and never
// leads there with one.
std::string describeAttr(const Attr& a) {
  if (hasParts(a)) return "a bundle of attributes that change";
  if (a.op->Kind == styleattr::KindBound) return fmt::format("s.{} given a function, signal or memo", a.op->Name);
  if (a.op->Kind == styleattr::KindUI) return fmt::format("ui.{}", a.op->Name);
  return fmt::format("s.{}", a.op->Name);
}

// Expects an attribute that constant accepts. For a bundle it merges just the resolved record and
// does not look at Parts.
void decode(styleTable& t, cstyle& r, const Attr& a) {
  if (!a.op) return;
  switch (a.op->Kind) {
    case styleattr::KindBundle:
      mergeBundle(t, r, *bundleOf(a));
      return;
    case styleattr::KindState: {
      // The sub-style at the option's place joins the bundle's record.
      auto* at = reinterpret_cast<unsigned char*>(&r) + a.op->Off;
      const styleattr::Record* cur;
      // The field holds a pointer to a sub-style record, null until a state option sets it.
      // Joining instead of overwriting lets a second Hover in a list add to the first.
      std::memcpy(&cur, at, sizeof(cur));
      const styleattr::Record* joined = t.Join(cur, bundleOf(a)->Resolved());
      std::memcpy(at, &joined, sizeof(joined));
      r.MarkSet(a.op->Unit);
      return;
    }
    default:
      // Options with a word size have their value words copied directly; others go through their
      // Decode function, and an op with neither changes nothing.
      if (a.op->WordSize) {
        styleattr::putWordsSized(raw(r), a, a.op->WordSize);
      } else if (a.op->Decode) {
        a.op->Decode(raw(r), a);
      }
  }
}

// The check comes before |r| is touched by this option, but earlier options of the list are
// already in it, so callers drop the record on a throw.
void decodeConst(styleTable& t, cstyle& r, const Attr& a) {
  if (!constant(a)) notConstant(a);
  decode(t, r, a);
}

void decodeAll(styleTable& t, cstyle& r, const Attr& a) {
  if (!a.op) return;
  switch (a.op->Kind) {
    case styleattr::KindBundle:
      if (hasParts(a)) {
        for (const Attr& p : bundleOf(a)->Parts) decodeAll(t, r, p);
      } else {
        decode(t, r, a);
      }
      return;
    case styleattr::KindBound:
      a.op->Eval(raw(r), a);
      return;
    case styleattr::KindWhen: {
      auto* w = static_cast<const styleattr::WhenRecord*>(a.p.get());
      if (styleattr::Read<bool>(w->Src, w->Cond.get())) mergeBundle(t, r, *w->Then);
      return;
    }
    case styleattr::KindDynamic:
      // The value read may itself be a bundle with changing parts or another Dynamic, hence the
      // recursion.
      decodeAll(t, r, styleattr::Read<Attr>(a.a, a.p.get()));
      return;
    case styleattr::KindUI:
      throw Misuse(fmt::format("ui: ui.{} given by s.Dynamic: give it to Style", a.op->Name));
    case styleattr::KindConst:
    case styleattr::KindState:
      decode(t, r, a);
      return;
    default:
      return;
  }
}

// Cache packs the table's serial in the high 32 bits and the id in the low 32: serial 3 with id 17
// is 0x300000011. Tables sharing a bundle overwrite each other's entry, which costs another intern
// but never yields a foreign id. The id is also checked with valid, since an entry may have gone
// since.
uint32_t bundleID(styleTable& t, const Bundle& b) {
  const uint32_t serial = static_cast<uint32_t>(t.serial());
  const uint64_t c = b.Cache.load(std::memory_order_acquire);
  if (c >> 32 == serial && t.valid(static_cast<uint32_t>(c))) return static_cast<uint32_t>(c);
  cstyle& r = t.take();
  // A ready style is copied, and a bundle with neither style nor constants gives the zeroed
  // record. Only constants without a ready style need decoding.
  if (const styleattr::Record* s = b.Style(); s || b.Consts.empty()) {
    r = s ? typed(*s) : cstyle{};
  } else {
    r = cstyle{};
    decodeConsts(t, r, b);
  }
  const uint32_t id = t.internp(r);
  t.give();
  b.Cache.store(uint64_t{serial} << 32 | id, std::memory_order_release);
  return id;
}

uint32_t styleID(styleTable& t, std::span<const Attr> attrs) {
  if (attrs.size() == 1 && attrs[0].op && attrs[0].op->Kind == styleattr::KindBundle && !hasParts(attrs[0])) {
    return bundleID(t, *bundleOf(attrs[0]));
  }
  return with(t, 0, attrs);
}

// Works on a copy, so entry |id| keeps its value: {Width 10, Height 5} with Width 30 yields an id
// for {30, 5}. An id of 0 or one no longer valid starts from an empty record.
uint32_t with(styleTable& t, uint32_t id, std::span<const Attr> attrs) {
  cstyle& r = t.take();
  r = id != 0 && t.valid(id) ? t.get(id) : cstyle{};
  try {
    for (const Attr& a : attrs) decodeConst(t, r, a);
  } catch (...) {
    t.give();
    throw;
  }
  const uint32_t out = t.internp(r);
  t.give();
  return out;
}

cstyle resolveAttrs(styleTable& t, std::span<const Attr> attrs) {
  cstyle& r = t.take();
  r = cstyle{};
  try {
    for (const Attr& a : attrs) decodeConst(t, r, a);
  } catch (...) {
    t.give();
    throw;
  }
  // Copied before give, after which the scratch record may be handed out again. Payload pointers
  // in the copy are bare, so the attributes must outlive it.
  cstyle out = r;
  t.give();
  return out;
}

// Follows the same steps as decode, with a joiner in place of the table, so a change to one
// belongs in both. Joined sub-styles are kept in c.made while c.r points at them; the two must
// stay together.
styleattr::Compiled resolved(std::span<const Attr> attrs) {
  styleattr::Compiled c;
  styleattr::FreshJoiner j(&c.made);
  for (const Attr& a : attrs) {
    if (!a.op) continue;
    if (!constant(a)) notConstant(a);
    switch (a.op->Kind) {
      case styleattr::KindBundle:
        if (const styleattr::Record* s = bundleOf(a)->Resolved()) styleattr::Merge(c.r, *s, j);
        break;
      case styleattr::KindState: {
        const styleattr::Record* cur = styleattr::LoadAt<const styleattr::Record*>(c.r, a.op->Off);
        styleattr::StoreAt(c.r, a.op->Off, j.Join(cur, bundleOf(a)->Resolved()));
        styleattr::MarkSet(c.r, a.op->Unit);
        break;
      }
      default:
        if (a.op->WordSize) {
          styleattr::putWordsSized(c.r, a, a.op->WordSize);
        } else if (a.op->Decode) {
          a.op->Decode(c.r, a);
        }
    }
  }
  return c;
}

uint32_t dynamicID(styleTable& t, const Attr& a, uint32_t prev, bool owned, uint32_t* slots) {
  cstyle& r = t.take();
  r = cstyle{};
  uint32_t id = 0;
  if (a.op && a.op->Kind == styleattr::KindBundle && !hasParts(a)) {
    const Bundle& b = *bundleOf(a);
    // The exchange turns Cache from 0 to 1 on first sight and the bundle goes into a slot. On the
    // next sight it fails, and bundleID interns the bundle and replaces the mark. The exchange is
    // tested last, so bundles without constants or with a ready style are never marked.
    uint64_t unseen = 0;
    // A bundle seen before is worth interning; the first time it goes into one
    // of the binding's own entries.
    if (b.Consts.empty() || b.Style() || !b.Cache.compare_exchange_strong(unseen, 1, std::memory_order_acq_rel)) {
      // bundleID takes a scratch record itself, so this one goes back first.
      t.give();
      return bundleID(t, b);
    }
    decodeConsts(t, r, b);
    if (owned || !slots) {
      id = t.own(prev, r);
    } else {
      // Picks the slot that is not on screen: with slots {7, 9}, prev 7 selects 9 and prev 9
      // selects 7. The test for 0 keeps an unused slot from matching a layer that shows nothing.
      const int k = prev != 0 && prev == slots[0] ? 1 : 0;
      id = t.renew(slots[k], r, prev);
      // Zero means the slot could not be renewed. An equal value then keeps |prev|, avoiding a
      // restyle; anything else gets a new owned entry.
      if (id == 0) {
        t.canonStates(r);
        if (prev != 0 && t.valid(prev) && styleTable::equal(t.get(prev), r)) {
          id = prev;
        } else {
          id = t.own(0, r);
        }
      }
      // |prev| is not stored when kept: it may be an interned id or the other slot's entry, and
      // recording it here would put the entry on screen in line for rewriting.
      if (id != prev) slots[k] = id;
    }
  } else {
    try {
      // Plain options and bundles with changing parts are evaluated here, inside the binding's
      // run, so whatever they read makes it run again.
      decodeAll(t, r, a);
    } catch (...) {
      t.give();
      throw;
    }
    id = t.internp(r);
  }
  t.give();
  return id;
}

Element Element::baseStyle(std::initializer_list<styleattr::Attr> attrs) const {
  if (!node()) return *this;
  // styleID throws on a changing option before setBase is reached, so a refused list leaves the
  // old base in place.
  eng()->setBase(id, styleID(eng()->styles, std::span<const styleattr::Attr>(attrs.begin(), attrs.size())));
  return *this;
}

Element Element::Style(std::initializer_list<styleattr::Attr> attrs) const {
  if (!node()) return *this;
  // The list's array lasts only for the calling expression. That is enough, because bindings copy
  // the attributes they need.
  applyList(*eng(), id, gen, std::span<const styleattr::Attr>(attrs.begin(), attrs.size()));
  return *this;
}

}  // namespace vesk::ui
