// Dialogs as clients of the layer stack: a full-window modal layer whose
// dismissal can be refused by the application without closing and reopening.
#include "framework/ui/dialog.h"

#include <memory>

#include "framework/base/misuse.h"
#include "framework/ui/apply_style.h"
#include "framework/ui/cstyle.h"
#include "framework/ui/engine.h"

namespace vesk::ui {

namespace {

style::Color role(uint8_t r) {
  style::Color c;
  c.token = r;
  c.set = true;
  c.A = 255;
  return c;
}

style::Color black(uint8_t alpha) {
  style::Color c;
  c.A = alpha;
  c.set = true;
  return c;
}

// Presence is recorded twice: one flag inside Edges covers the four sides together, while the mask
// has a bit for each side, units 8 to 11. Both are written here.
void pad(cstyle& s, float v) {
  s.Padding.Top = s.Padding.Right = s.Padding.Bottom = s.Padding.Left = v;
  s.Padding.set = true;
  for (int u = 8; u <= 11; u++) s.MarkSet(u);
}

// Without |styled| only the centring remains. Value-initialising the record zeroes its filler
// bytes, which interning needs because records compare as plain bytes. Alpha 102 of 255 dims the
// window by 40%.
cstyle backdropStyle(bool styled) {
  cstyle s{};
  s.Align = style::Alignment::Center;
  s.Justify = style::Alignment::Center;
  s.MarkSet(31);
  s.MarkSet(32);
  if (styled) {
    pad(s, 24);
    s.Background = black(102);
    s.MarkSet(57);
  }
  return s;
}

cstyle panelStyle() {
  cstyle s{};
  s.MinWidth = style::Length(280);
  s.MaxWidth = style::Length(560);
  s.MarkSet(4);
  s.MarkSet(6);
  pad(s, 20);
  s.Gap = 12;
  s.MarkSet(18);
  s.Radius = 12;
  s.MarkSet(66);
  s.Background = role(1);
  s.MarkSet(57);
  s.BorderWidth = 1;
  s.MarkSet(58);
  s.BorderColor = role(5);
  s.MarkSet(65);
  s.Shadow.Y = 12;
  s.Shadow.Blur = 40;
  s.Shadow.Color = black(64);
  s.MarkSet(70);
  return s;
}

}  // namespace

void dialog(const Context& c, reactive::Signal<bool> open, uint32_t flags, bool styled,
            std::function<void(Element, Element)> content) {
  engine* e = c.e;
  if (!e || !c.parent) throw Misuse(madeOutside("Dialog"));
  auto l = std::make_shared<layer>();
  // Kept until the declaring scope goes; registered first, so it outlives the
  // layer's own clean-up.
  reactive::OnCleanup([l] {});
  // Holds the layer's condition true during a dismissal. |open| goes false, Flush runs the
  // application's effects, and then |refusing| falls: if an effect has set |open| true again, the
  // condition never turned false and the layer stays; otherwise it closes now.
  auto refusing = reactive::NewSignal<bool>(false);
  l->flags = flags;
  l->dismiss = [open, refusing] {
    refusing.Set(true);
    // A destructor lowers the flag so that an effect throwing out of Flush cannot leave the dialog
    // stuck open.
    struct reset {
      reactive::Signal<bool> r;
      ~reset() { r.Set(false); }
    } back{refusing};
    open.Set(false);
    reactive::Flush();
  };
  layer* lp = l.get();
  const uint32_t slot = c.slot, serial = c.serial;
  ShowLayer(
      c, [open, refusing] { return open.Get() || refusing.Get(); }, *l,
      [lp, slot, serial, styled, content](Element backdrop) {
        // The builder can run long after the declaration, so it finds the engine by slot and
        // serial instead of keeping a pointer.
        engine* en = engineAt(slot, serial);
        if (!en) return;
        const nodeID panel = en->alloc(kBox);
        en->insert(backdrop.id, panel, 0);
        cstyle bs = backdropStyle(styled);
        en->setBase(backdrop.id, en->styles.internp(bs));
        if (styled) {
          cstyle ps = panelStyle();
          en->setBase(panel, en->styles.internp(ps));
        }
        lp->panel = panel;
        Context pc{en, panel, 0, slot, serial};
        contextScope in(&pc);
        if (content) content(backdrop, Element(en, panel));
        // A panel that fades or slides in takes its backdrop along, fading
        // only, so the dimming never pops in ahead of the panel.
        if (en->motion && en->alive(panel, en->nodes[panel].gen)) {
          // Read after |content| has run, because that is where the panel receives its enter and
          // exit look. The fade is added on top of |bs|, so centring and dimming are kept.
          if (auto [fade, ok] = en->motion->fadeWith(en->style(panel)); ok) {
            decodeAll(en->styles, bs, fade);
            en->setBase(backdrop.id, en->styles.internp(bs));
          }
        }
      });
}

void Dialog(reactive::Signal<bool> open, std::function<void(Element)> content) {
  Context* c = currentContext();
  if (!c || !c->e || !c->parent) throw Misuse(madeOutside("Dialog"));
  // Bit 0x1 of the flags makes the layer modal for engine::shortcutHeld, which holds back
  // shortcuts declared beneath it.
  dialog(*c, open, 0x17, true, [content](Element, Element panel) {
    panel.Role(13);
    if (content) content(panel);
  });
}

}  // namespace vesk::ui
