// The primary selection: the focused editor's selected text is published as it
// changes, and a middle press on an editor pastes what another program (or
// this one) published. An element without a selection never takes the
// selection away from the one that owns it; the owner clears it itself.
//
// Without a surface that keeps a primary selection every step is a no-op and a
// middle press continues as an ordinary press.
#include "framework/ui/engine.h"

namespace vesk::ui {

platform::PrimarySelectionSurface* engine::primarySelection() {
  auto* p = dynamic_cast<primarySelectionHost*>(h);
  return p ? p->primarySelection() : nullptr;
}

void engine::updatePrimary(Widget* editor, const platform::TextInputState& s) {
  platform::PrimarySelectionSurface* surface = primarySelection();
  if (!surface) return;
  // This system's editors are its own text editors, never a client editor of
  // an outside text-input client, so no client selection joins the key.
  primaryKeyRec k{focused, s.Text, s.Start, s.End, 0, 0, false};
  if (!primaryStale && k == primaryKey) return;
  primaryStale = false;
  primaryKey = std::move(k);
  auto* src = dynamic_cast<primaryTextSource*>(editor);
  if (!src || !focused || focused >= nodes.size()) return;
  const std::string text = src->primarySelectionText(s);
  publishPrimary(surface, {slot, serial, focused, nodes[focused].gen}, text);
}

void engine::publishPrimary(platform::PrimarySelectionSurface* surface, const primaryRef& source,
                            const std::string& text) {
  if (!surface) return;
  const bool same = source == primarySource;
  if (same && text == primaryText) return;
  if (text.empty() && !same) return;
  primarySource = source;
  primaryText = text;
  surface->SetPrimarySelection(text);
}

bool engine::pastePrimary(nodeID target, nodeID focusTarget, bool keepFocus, float x, float y) {
  platform::PrimarySelectionSurface* surface = primarySelection();
  if (!surface || !target || target >= nodes.size() || (nodes[target].flags & kRetired)) return false;
  std::shared_ptr<Widget> w = ext[target] ? ext[target]->widget : nullptr;
  auto* t = dynamic_cast<primaryPasteTarget*>(w.get());
  if (!t) return false;
  auto local = [&] {
    const scene::PointF u = unposed(target, x, y);
    const scene::Rect box = absRect(target);
    return scene::PointF{u.X - box.X, u.Y - box.Y};
  };
  scene::PointF at = local();
  bool can = false;
  handle([&] { can = t->canPastePrimary(at.X, at.Y); });
  if (!can) return false;
  const uint32_t gen = nodes[target].gen;
  // Another program's text: it reaches the editor only through the editor's
  // own paste, which cleans and limits it.
  const std::string text = surface->ReadPrimarySelection();
  if (text.empty() || closed || closing || !alive(target, gen) || disabledUp(target)) return false;
  if (!keepFocus) {
    nodeID top = target;
    while (nodes[top].parent) top = nodes[top].parent;
    bool layerKeeps = false;
    for (const layer& l : layers) {
      if (l.open && l.root == top && (l.flags & kLayerNoFocusOnPress)) layerKeeps = true;
    }
    if (!layerKeeps) setFocus(focusTarget, false);
  }
  if (alive(target, gen)) {
    at = local();
    handle([&] {
      if (t->canPastePrimary(at.X, at.Y)) t->pastePrimary(text, at.X, at.Y);
    });
  }
  primaryStale = true;
  return true;
}

}  // namespace vesk::ui
