// Turning style options into layers of a node: runs of constants become one
// constant layer, each changing option a bound layer, in the order written.
#include <cstring>

#include "framework/internal/styleattr/attr.h"
#include "framework/ui/cstyle.h"
#include "framework/ui/element.h"

namespace vesk::ui {

namespace {

using styleattr::Attr;

const styleattr::Bundle* bundleOf(const Attr& a) { return static_cast<const styleattr::Bundle*>(a.p.get()); }

bool hasParts(const Attr& a) { return a.op && a.op->Kind == styleattr::KindBundle && !bundleOf(a)->Parts.empty(); }

// The element's side of the options' Bind functions.
class styleHost final : public styleattr::Host {
 public:
  explicit styleHost(engine& e) : e_(e) {}
  void BindEval(uint32_t node, uint32_t gen, const Attr& a) override { bind(node, gen, a, false); }
  void BindWhen(uint32_t node, uint32_t gen, const Attr& a) override { bind(node, gen, a, true); }
  // Dynamic options are read whole and interned on each change.
  void BindDynamic(uint32_t node, uint32_t gen, const Attr& a) override { bind(node, gen, a, false, true); }

 private:
  void bind(uint32_t node, uint32_t gen, const Attr& a, bool when, bool dynamic = false) {
    engine& e = e_;
    uint32_t layer = e.addLayer(node, true);
    uint32_t s = e.slot, ser = e.serial;
    auto ran = std::make_shared<bool>(false);
    reactive::Bind(
        [s, ser, node, gen, a, layer, when, dynamic, ran]() -> uint32_t {
          engine* en = engineAt(s, ser);
          if (!en) return 0;
          uint32_t id = 0;
          if (when) {
            auto* w = static_cast<const styleattr::WhenRecord*>(a.p.get());
            if (styleattr::Read<bool>(w->Src, w->Cond.get())) {
              cstyle& r = en->styles.take();
              r = cstyle{};
              en->styles.merge(r, typed(*w->Then->Resolved()));
              id = en->styles.internp(r);
              en->styles.give();
            }
          } else {
            cstyle& r = en->styles.take();
            r = cstyle{};
            if (dynamic) {
              decodeAll(*en, r, a);
              id = en->styles.internp(r);
            } else {
              a.op->Eval(raw(r), a);
              uint32_t cur = en->boundStyle(node, gen, layer);
              bool many = en->alive(node, gen) && en->nodes[node].styled == 3;
              if (many) {
                id = en->styles.own(cur, r);
              } else if (cur && en->styles.valid(cur) && styleTable::equal(en->styles.get(cur), r)) {
                id = cur;
              } else {
                id = en->styles.fresh(r);
              }
            }
            en->styles.give();
          }
          bool before = *ran;
          *ran = true;
          if (!en->alive(node, gen)) return 0;
          if (before && en->nodes[node].styled == 3 && reactive::Flushing()) {
            en->queueLayer(node, layer, id);
            return en->nodes[node].style;
          }
          return en->setLayer(node, layer, id);
        },
        [s, ser, node, gen](uint32_t style_id) {
          engine* en = engineAt(s, ser);
          if (en && en->alive(node, gen)) en->setStyle(node, style_id);
        });
  }

  static void decodeAll(engine& e, cstyle& r, const Attr& a) {
    if (!a.op) return;
    switch (a.op->Kind) {
      case styleattr::KindBundle:
        if (hasParts(a)) {
          for (const Attr& p : bundleOf(a)->Parts) decodeAll(e, r, p);
        } else {
          decodeConstant(e, r, a);
        }
        return;
      case styleattr::KindBound:
        a.op->Eval(raw(r), a);
        return;
      case styleattr::KindWhen: {
        auto* w = static_cast<const styleattr::WhenRecord*>(a.p.get());
        if (styleattr::Read<bool>(w->Src, w->Cond.get())) e.styles.merge(r, typed(*w->Then->Resolved()));
        return;
      }
      case styleattr::KindUI:
        throw Misuse(fmt::format("ui: ui.{} given by s.Dynamic: give it to Style", a.op->Name));
      case styleattr::KindConst:
      case styleattr::KindState:
        decodeConstant(e, r, a);
        return;
      default:
        return;  // a dynamic source's value is read by the option itself
    }
  }

 public:
  static void decodeConstant(engine& e, cstyle& r, const Attr& a) {
    if (!a.op) return;
    switch (a.op->Kind) {
      case styleattr::KindBundle:
        e.styles.merge(r, typed(*bundleOf(a)->Resolved()));
        return;
      case styleattr::KindState: {
        // The sub-style at the option's place joins the bundle's record.
        auto* base = reinterpret_cast<unsigned char*>(&r) + a.op->Off;
        const styleattr::Record* cur;
        std::memcpy(&cur, base, sizeof(cur));
        const styleattr::Record* joined = e.styles.Join(cur, bundleOf(a)->Resolved());
        std::memcpy(base, &joined, sizeof(joined));
        r.MarkSet(a.op->Unit);
        return;
      }
      default:
        if (a.op->WordSize) {
          styleattr::PutWords(raw(r), a);
        } else {
          a.op->Decode(raw(r), a);
        }
    }
  }

 private:
  engine& e_;
};

// The id of a list of one to six constants, looked up word for word without
// decoding or hashing a record; false when the list is not all constant.
bool internConstAttrs(engine& e, std::span<const Attr> attrs, uint32_t* out) {
  const size_t n = attrs.size();
  uint64_t h = n * 0x9e3779b97f4a7c15ull;
  for (const Attr& a : attrs) {
    if (!a.op) return false;
    bool plain = a.op->Kind == styleattr::KindConst && !a.p;
    bool bundle = a.op->Kind == styleattr::KindBundle && !hasParts(a);
    if (!plain && !bundle) return false;
    h = (h * 0xbf58476d1ce4e5b9ull) ^ reinterpret_cast<uintptr_t>(a.op) ^ (a.a * 0x94d049bb133111ebull) ^
        (a.b * 0x517cc1b727220a95ull) ^ reinterpret_cast<uintptr_t>(a.p.get());
    h ^= h >> 30;
  }
  auto& cache = e.styles.attrCache;
  if (!cache) cache = std::make_unique<styleTable::attrCacheEntry[]>(256);
  styleTable::attrCacheEntry& slot = cache[h & 0xff];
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
  for (const Attr& a : attrs) styleHost::decodeConstant(e, r, a);
  uint32_t sid = e.styles.internp(r);
  e.styles.give();
  slot = styleTable::attrCacheEntry{};
  slot.n = static_cast<uint8_t>(n);
  slot.id = sid + 1;
  for (size_t i = 0; i < n; i++) {
    slot.ops[i] = attrs[i].op;
    slot.a[i] = attrs[i].a;
    slot.b[i] = attrs[i].b;
    slot.p[i] = attrs[i].p;
  }
  *out = sid;
  return true;
}

void applyList(engine& e, nodeID id, uint32_t gen, std::span<const Attr> attrs) {
  if (!attrs.empty() && attrs.size() <= 6) {
    uint32_t sid;
    if (internConstAttrs(e, attrs, &sid)) {
      e.setStyle(id, e.setLayer(id, e.addLayer(id, false), sid));
      return;
    }
  }
  cstyle* rec = nullptr;
  const Attr* pending = nullptr;
  auto flush = [&] {
    uint32_t sid = 0;
    if (rec) {
      sid = e.styles.internp(*rec);
      e.styles.give();
      rec = nullptr;
    } else if (pending) {
      cstyle& r = e.styles.take();
      r = cstyle{};
      e.styles.merge(r, typed(*bundleOf(*pending)->Resolved()));
      sid = e.styles.internp(r);
      e.styles.give();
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
        e.styles.merge(*rec, typed(*bundleOf(*pending)->Resolved()));
        pending = nullptr;
      }
    }
    return *rec;
  };
  for (const Attr& a : attrs) {
    if (!a.op) continue;
    uint8_t kind = a.op->Kind;
    if (kind == styleattr::KindBundle && hasParts(a)) {
      flush();
      applyList(e, id, gen, bundleOf(a)->Parts);
    } else if (kind == styleattr::KindBundle) {
      if (rec || pending) {
        e.styles.merge(record(), typed(*bundleOf(a)->Resolved()));
      } else {
        pending = &a;
      }
    } else if (kind == styleattr::KindConst || kind == styleattr::KindState) {
      styleHost::decodeConstant(e, record(), a);
    } else if (kind >= styleattr::KindBound && kind <= styleattr::KindUI) {
      flush();
      styleHost host(e);
      a.op->Bind(host, id, gen, a);
    }
  }
  flush();
}

}  // namespace

Element Element::Style(std::initializer_list<styleattr::Attr> attrs) const {
  if (!node()) return *this;
  applyList(*eng(), id, gen, std::span<const styleattr::Attr>(attrs.begin(), attrs.size()));
  return *this;
}

}  // namespace vesk::ui
