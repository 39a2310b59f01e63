/*
 * Shows toasts from a list signal held by one toaster per engine. AddToast finds or makes the
 * toaster, whose layer renders the newest entries, while add and close replace the list as a whole
 * and then call timers() to bring the countdowns in line with it. Hover and button focus only set
 * flags; timers() turns them into a pause for all toasts at once. Callbacks hold entries weakly
 * and look the toaster up again when they run.
 */
#include "framework/ui/toast.h"

#include <algorithm>
#include <charconv>

#include "framework/internal/platform/surface_event.h"
#include "framework/internal/reactive/owner.h"
#include "framework/style/options.h"
#include "framework/ui/button.h"
#include "framework/ui/control.h"
#include "framework/ui/text_node.h"
#include "framework/ui/theme.h"

namespace vesk::ui {

namespace {

using namespace std::chrono_literals;

// A value for Element::Role, separate from the colour roles below, although kInverseText is also
// 20.
constexpr uint8_t kRoleStatus = 20;
constexpr uint8_t kAccentText = 11, kDanger = 12, kInverse = 19, kInverseText = 20;
// Far beyond any toast, and far from the clock's end: a huge timeout waits
// this long instead of overflowing the deadline.
constexpr std::chrono::nanoseconds kLongest = std::chrono::hours(24 * 365 * 100);

// Translucent white lightens whatever lies beneath, so the same button style works on both the
// normal and the error background.
style::Color white(uint8_t alpha) {
  style::Color c;
  c.R = c.G = c.B = 255;
  c.A = alpha;
  c.set = true;
  return c;
}

style::BoxShadow dropShadow() {
  style::BoxShadow s;
  s.Y = 4;
  s.Blur = 16;
  s.Color.A = 51;
  s.Color.set = true;
  return s;
}

}  // namespace

toaster::toaster(engine* en, const Context& ctx) : e(en), c(ctx), list(reactive::NewSignal<toastList>({})) {
  l.flags = kLayerFullWindow | kLayerTopmost;
}

toaster* toasterOf(engine& e) { return dynamic_cast<toaster*>(e.toasts.get()); }

void toaster::row(const std::shared_ptr<toastEntry>& en) {
  const Toast& t = en->t;
  const bool error = t.Type == "error";
  Element r = Row();
  r.Style({style::Direction(style::Axis::Row), style::Align(style::Alignment::Center), style::Gap(12),
           style::Padding(8, 14), style::Radius(8), style::MaxWidth(480),
           style::Background(roleColor(error ? kDanger : kInverse)),
           style::TextColor(roleColor(error ? kAccentText : kInverseText)), style::Shadow(dropShadow())});
  r.Role(kRoleStatus).Label(t.Title);
  std::weak_ptr<toastEntry> weak = en;
  engine* eng = e;
  // A row pushed out of the newest three, or closed, takes its focused button
  // with it, and a removed node hears no focus change: the pause ends here.
  reactive::OnCleanup([eng, weak] {
    auto entry = weak.lock();
    if (!entry || !entry->focused) return;
    // A row pushed out of view still has its entry in the list, so timers() would keep reading
    // this flag as a pause.
    entry->focused = false;
    if (auto self = toasterOf(*eng)) self->timers();
  });
  r.Children([&] {
    Column()
        .Style({style::Grow(1), style::Gap(2), style::MinWidth(0)})
        .Children([&] {
          Text(t.Title).Style({style::FontWeight(500)});
          if (!t.Description.empty()) Text(t.Description).Style({style::Opacity(0.75)});
        });
    if (t.Action.empty()) return;
    Button(t.Action)
        .Style({style::Background(white(38)), style::BorderColor(white(77)),
                style::TextColor(roleColor(kInverseText)), style::Hover(style::Background(white(64))),
                style::Pressed(style::Background(white(77)))})
        .OnClick([eng, weak] {
          auto self = toasterOf(*eng);
          auto entry = weak.lock();
          if (!self || !entry) return;
          auto action = entry->t.OnAction;
          // Closing comes first, so OnClose runs before OnAction and the action sees a list
          // without this toast.
          self->close(entry);
          if (action) action();
        })
        .OnFocus([eng, weak](bool on) {
          auto self = toasterOf(*eng);
          auto entry = weak.lock();
          if (!self || !entry) return;
          entry->focused = on;
          self->timers();
        })
        .OnKey([eng, weak](const KeyEvent& ev) {
          // Escape with a modifier is left for others. Plain Escape is answered with true even
          // when the entry is already gone.
          if (ev.Key != platform::key::kEscape || ev.Mods != 0) return false;
          auto self = toasterOf(*eng);
          auto entry = weak.lock();
          if (self && entry) self->close(entry);
          return true;
        });
  });
}

std::string toaster::add(const Toast& t) {
  toastList next = list.Peek();
  auto en = std::make_shared<toastEntry>();
  en->t = t;
  if (en->t.ID.empty()) {
    // The largest 64-bit count has 20 digits, so it fits. The first toast without an ID becomes
    // "toast-1".
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, ++made);
    en->t.ID = "toast-" + std::string(buf, res.ptr);
  }
  // The cap leaves negative timeouts alone, and a negative |left| is what keeps a toast open until
  // it is closed.
  en->left = t.Timeout == 0ns ? std::chrono::nanoseconds(4s) : std::min(t.Timeout, kLongest);
  auto same = std::find_if(next.begin(), next.end(), [&](const auto& o) { return o->t.ID == en->t.ID; });
  if (same != next.end()) {
    // A replaced toast loses its countdown without OnClose being called. The new entry takes its
    // place in the order and starts with its own full timeout.
    if (auto cn = std::move((*same)->cancel)) cn();
    (*same)->cancel = nullptr;
    *same = en;
  } else {
    next.push_back(en);
  }
  list.Set(std::move(next));
  // Must follow list.Set, since timers() reads the list: it starts the new countdown, or leaves it
  // stopped during a pause.
  timers();
  std::string said = t.Title;
  if (!t.Description.empty()) said += ". " + t.Description;
  if (!said.empty()) {
    e->announcing.push_back(said);
    if (e->root) e->mark(e->root, kDirtyAccess);
  }
  return en->t.ID;
}

void toaster::close(const std::shared_ptr<toastEntry>& en) {
  const toastList& now = list.Peek();
  // Makes closing twice harmless: an entry that is no longer listed returns here, so OnClose runs
  // once. The caller must hold its own reference to the entry, because the Set below drops the
  // list's.
  if (std::find(now.begin(), now.end(), en) == now.end()) return;
  if (auto cn = std::move(en->cancel)) cn();
  en->cancel = nullptr;
  toastList next;
  next.reserve(now.size());
  for (const auto& o : now) {
    if (o != en) next.push_back(o);
  }
  list.Set(std::move(next));
  if (en->t.OnClose) en->t.OnClose();
  // Closing a toast whose button had focus can end the pause, so the remaining countdowns are
  // checked again.
  timers();
}

// Safe to call after any change, as entries already in the right state are skipped. For example, a
// 4 s toast hovered after 1.5 s has its timer cancelled and |left| set to 2.5 s; when the pointer
// leaves, a new timer is scheduled for those 2.5 s.
void toaster::timers() {
  const toastList entries = list.Peek();
  bool paused = hover;
  for (const auto& en : entries) paused = paused || en->focused;
  const Time now = e->h ? e->h->now() : Time{};
  engine* eng = e;
  for (const auto& en : entries) {
    if (en->left < 0ns) continue;
    if (paused && en->cancel) {
      auto cn = std::move(en->cancel);
      // A moved-from std::function has an unspecified value, and an empty |cancel| is what marks
      // the entry as stopped.
      en->cancel = nullptr;
      cn();
      // Clamped at zero because a negative rest would mean the toast never closes by itself.
      en->left = std::max(en->left - std::chrono::duration_cast<std::chrono::nanoseconds>(now - en->since),
                          std::chrono::nanoseconds(0));
    } else if (!paused && !en->cancel) {
      en->since = now;
      std::weak_ptr<toastEntry> weak = en;
      en->cancel = e->schedule(en->left, [eng, weak] {
        auto entry = weak.lock();
        if (!entry) return;
        // This timer is spent, so close() must not try to cancel it.
        entry->cancel = nullptr;
        if (auto self = toasterOf(*eng)) self->close(entry);
      });
    }
  }
}

std::string AddToast(const Context& c, const Toast& t) {
  // Through the engine table: a context kept past its window finds nothing.
  engine* e = c.e ? engineAt(c.slot, c.serial) : nullptr;
  if (!e || e->closed) return "";
  toaster* ts = toasterOf(*e);
  if (!ts) {
    auto made = std::make_shared<toaster>(e, c);
    // Stored before the layer is pushed, because the layer's callbacks find the toaster through
    // the engine.
    e->toasts = made;
    ts = made.get();
    reactive::Signal<toastList> list = ts->list;
    engine* eng = e;
    e->pushLayer(ts->l, [eng, list](Element root) {
      root.baseStyle({style::Justify(style::Alignment::End), style::Align(style::Alignment::Center),
                      style::Padding(16)});
      Column()
          .Style({style::Gap(8), style::Align(style::Alignment::Center)})
          .OnHover([eng](bool in) {
            if (auto self = toasterOf(*eng)) {
              self->hover = in;
              self->timers();
            }
          })
          .Children([&] {
            For([list] {
                  const toastList& all = list.Get();
                  // With five toasts this starts at index 2 and shows the last three. Rows are
                  // keyed by entry, so toasts that stay keep their row and a replacement gets a
                  // new one.
                  const size_t from = all.size() > 3 ? all.size() - 3 : 0;
                  return toastList(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
                },
                [](const std::shared_ptr<toastEntry>& en) { return en; },
                [eng](const std::shared_ptr<toastEntry>& en) {
                  if (auto self = toasterOf(*eng)) self->row(en);
                });
          });
    });
  }
  return ts->add(t);
}

}  // namespace vesk::ui
