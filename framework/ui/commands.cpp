// Routing of named edit commands from menus and the platform to the focused
// element, and the record of the keyboard modifiers.
#include "framework/ui/engine.h"
#include "framework/ui/textselect.h"

namespace vesk::ui {

namespace {

// A text node inside a scope (and not selectable by itself) gives its commands
// to the scope; only complete scopes that are switched on take them.
commander* scopeAround(engine& e, nodeID id) {
  selScope* s = scopeOfText(e, id);
  return s && s->made && !s->off ? s : nullptr;
}
commander* ownScope(engine& e, nodeID id) {
  selScope* s = scopeOn(e, id);
  return s && s->made && !s->off ? s : nullptr;
}

}  // namespace

commander* engine::commanderOf(nodeID id) {
  if (id == 0 || id >= ext.size() || !ext[id]) return nullptr;
  if (commander* c = scopeAround(*this, id)) return c;
  if (commander* c = ownScope(*this, id)) return c;
  return dynamic_cast<commander*>(ext[id]->widget.get());
}

bool engine::command(const std::string& name, bool run) {
  commander* c = commanderOf(focused);
  if (!c) return false;
  // A paste reads the clipboard, and the read may run the window's loop: the
  // node can be removed and recycled before the command returns.
  const std::shared_ptr<Widget> keep = ext[focused]->widget;
  bool done = false;
  if (run) {
    handle([&] { done = c->Command(name, true); });
  } else {
    done = c->Command(name, false);
  }
  if (!done && name == "pasteAndMatchStyle") return command("paste", run);
  return done;
}

void engine::takeCommands() {
  if (events.count(platform::event_kind::kEditCommand)) return;
  events[platform::event_kind::kEditCommand] = [this](const platform::SurfaceEvent& ev) {
    return command(ev.Text, true);
  };
  events[platform::event_kind::kEditCommandEnabled] = [this](const platform::SurfaceEvent& ev) {
    return command(ev.Text, false);
  };
}

void engine::setMods(uint8_t bits) {
  if (bits == mods) return;
  mods = bits;
  if (modsSig) handle([this] { modsSig->Set(modsSig->Peek() + 1); });
}

}  // namespace vesk::ui
