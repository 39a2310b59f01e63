#include "framework/internal/windows/menu.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

namespace vesk::windows {

uint16_t menuTable::takeId() {
  // One full cycle at most: with every id live the item is built without one.
  for (uint32_t tries = 0; tries < kMaxCommand; ++tries) {
    uint16_t id = static_cast<uint16_t>(next + 1);
    if (id == 0 || id > kMaxCommand) id = 1;
    next = id;
    if (!entries.contains(id)) return id;
  }
  return 0;
}

uintptr_t menuTable::addLook(menuLook look) {
  const uintptr_t id = ++nextLook;
  looks.emplace(id, std::move(look));
  return id;
}

menuLook* menuTable::look(uintptr_t id) {
  auto it = looks.find(id);
  return it == looks.end() ? nullptr : &it->second;
}

std::vector<uintptr_t> menuTable::drop(int64_t owner) {
  std::vector<uintptr_t> gone;
  if (owner == 0) return gone;
  std::erase_if(entries, [owner](const auto& e) { return e.second.owner == owner; });
  std::erase_if(looks, [owner](const auto& l) { return l.second.owner == owner; });
  for (auto it = bitmaps.begin(); it != bitmaps.end();) {
    if (it->second == owner) {
      gone.push_back(it->first);
      it = bitmaps.erase(it);
    } else {
      ++it;
    }
  }
  return gone;
}

uintptr_t menuTable::addBitmap(int64_t owner, const platform::MenuIcon& icon, int64_t dpi, uint32_t rgb) {
  if (!service) return 0;
  const uintptr_t bmp = service(icon, dpi, rgb);
  if (bmp != 0) bitmaps[bmp] = owner;
  return bmp;
}

namespace {

std::string doubleAmpersands(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

bool visibleNonSeparatorWithIcon(const platform::MenuItem& it) {
  return it.Visible && it.Type != kItemSeparator && it.Icon.has_value();
}

}  // namespace

std::string menuLabel(const platform::MenuItem& item) {
  std::string s = item.Label;
  if (!item.Subtitle.empty()) s += " \u2014 " + doubleAmpersands(item.Subtitle);
  if (!item.Badge.empty()) s += "  " + doubleAmpersands(item.Badge);
  return s;
}

menuHandle buildMenu(menuTable& table, menuSystem& sys, const platform::Menu& menu, const buildParams& p) {
  const menuHandle h = sys.create(p.bar);
  const bool owner_drawn = !p.bar && p.build >= 22000;
  bool column = false, icons = false;
  for (const auto& it : menu.Items) {
    if (!it.Visible) continue;
    if (it.Type == kItemCheckbox || it.Type == kItemRadio || it.Checked) column = true;
    if (visibleNonSeparatorWithIcon(it)) icons = true;
  }
  const bool item_bitmaps = icons && !p.bar && !owner_drawn;
  const uint32_t tint = item_bitmaps && p.textColor ? p.textColor() : 0;

  struct pending {
    menuLook look;
    uint32_t type = 0;
    uint16_t entry = 0;  // the entry that keeps the look, 0 for none
  };
  std::vector<pending> made;
  int64_t pos = 0;
  for (const auto& it : menu.Items) {
    if (!it.Visible) continue;
    if (it.Type == kItemSeparator) {
      sys.append(h, kMfSeparator, 0, "");
      if (owner_drawn) {
        pending d;
        d.look.separator = true;
        d.look.pos = pos;
        d.type = kMftSeparator;
        made.push_back(std::move(d));
      }
      ++pos;
      continue;
    }
    const std::string label = menuLabel(it);
    if (it.Submenu) {
      buildParams sub = p;
      sub.bar = false;
      const menuHandle child = buildMenu(table, sys, *it.Submenu, sub);
      sys.append(h, kMfPopup | (it.Enabled ? 0 : kMfGrayed), child, label);
      if (item_bitmaps && it.Icon) {
        if (auto bmp = table.addBitmap(p.owner, *it.Icon, p.dpi, tint); bmp != 0)
          sys.setItemBitmap(h, static_cast<uintptr_t>(pos), true, bmp);
      }
      if (owner_drawn) {
        pending d;
        d.look.label = label;
        d.look.submenu = true;
        d.look.icon = it.Icon;
        d.look.pos = pos;
        made.push_back(std::move(d));
      }
      ++pos;
      continue;
    }
    const uint16_t id = table.takeId();
    if (id == 0) {
      // Every command id is live: the item shows greyed and runs nothing.
      sys.append(h, kMfGrayed, 0, label);
      if (owner_drawn) {
        pending d;
        d.look.label = label;
        d.look.radio = it.Type == kItemRadio;
        d.look.icon = it.Icon;
        d.look.pos = pos;
        made.push_back(std::move(d));
      }
      ++pos;
      continue;
    }
    menuEntry e;
    e.uid = it.ID;
    e.role = it.Role;
    e.owner = p.owner;
    e.menu = h;
    e.radio = it.Type == kItemRadio;
    e.disabled = !it.Enabled;
    e.icon = it.Icon;
    e.dpi = p.bar ? 0 : p.dpi;
    std::string text = label;
    if (!it.Accelerator.empty() && p.parse) {
      if (auto a = p.parse(it.Accelerator); a && !a->Key.empty()) {
        e.accel = acceleratorText(a->Modifiers, a->Key);
        text += "\t" + e.accel;
        if (auto vk = virtualKey(a->Key); vk && p.accels != nullptr) (*p.accels)[{*vk, a->Modifiers}] = id;
      }
    }
    table.entries[id] = e;
    sys.append(h, (it.Enabled ? 0 : kMfGrayed) | (it.Checked ? kMfChecked : 0), id, text);
    if (item_bitmaps && it.Icon) {
      if (auto bmp = table.addBitmap(p.owner, *it.Icon, p.dpi, tint); bmp != 0) {
        sys.setItemBitmap(h, id, false, bmp);
        table.entries[id].bmp = bmp;
      }
    }
    if (owner_drawn) {
      pending d;
      d.look.label = label;
      d.look.accel = e.accel;
      d.look.radio = e.radio;
      d.look.icon = it.Icon;
      d.look.pos = pos;
      d.type = e.radio ? kMftRadioCheck : 0;
      d.entry = id;
      made.push_back(std::move(d));
    } else if (e.radio) {
      sys.setItemInfo(h, id, text, it.Enabled, it.Checked, true, false);
    }
    ++pos;
  }
  for (size_t i = 0; i < made.size(); ++i) {
    auto& d = made[i];
    d.look.owner = p.owner;
    d.look.column = column;
    d.look.icons = icons;
    d.look.menu = h;
    d.look.first = i == 0;
    d.look.last = i + 1 == made.size();
    const int64_t at = d.look.pos;
    const uintptr_t look_id = table.addLook(std::move(d.look));
    if (d.entry != 0) table.entries[d.entry].look = look_id;
    sys.ownerDraw(h, at, d.type, look_id);
  }
  return h;
}

std::vector<uintptr_t> iconColumn(menuTable& table, menuHandle menu) {
  std::vector<uintptr_t> changed;
  for (auto& [id, look] : table.looks) {
    if (look.menu != menu || look.icons) continue;
    look.icons = true;
    changed.push_back(id);
  }
  return changed;
}

void updateEntries(menuTable& table, menuSystem& sys, const platform::MenuItem& item,
                   const std::function<uint32_t()>& textColor, const std::function<void(uintptr_t)>& deleteBitmap,
                   const std::function<void(menuHandle, uintptr_t)>& registerLook) {
  const std::string label = menuLabel(item);
  for (auto& [id, e] : table.entries) {
    if (e.uid != item.ID) continue;
    std::string text = label;
    if (!e.accel.empty()) text += "\t" + e.accel;
    if (auto* look = table.look(e.look)) {
      look->label = label;
      look->icon = item.Icon;
      if (item.Icon && !look->icons) {
        for (uintptr_t changed : iconColumn(table, e.menu)) {
          if (registerLook) registerLook(e.menu, changed);
        }
      }
    } else if (item.Icon.has_value() != e.icon.has_value() ||
               (item.Icon && e.icon && item.Icon->PNG != e.icon->PNG) || (item.Icon && e.icon && item.Icon->Template != e.icon->Template)) {
      if (e.dpi != 0) {
        if (e.bmp != 0 && table.bitmaps.erase(e.bmp) > 0 && deleteBitmap) deleteBitmap(e.bmp);
        e.bmp = 0;
        if (item.Icon) e.bmp = table.addBitmap(e.owner, *item.Icon, e.dpi, textColor ? textColor() : 0);
        sys.setItemBitmap(e.menu, id, false, e.bmp);
      }
    }
    e.icon = item.Icon;
    e.disabled = !item.Enabled;
    sys.setItemInfo(e.menu, id, text, item.Enabled, item.Checked, e.radio, e.look != 0);
  }
}

std::string acceleratorText(uint8_t mods, std::string_view key) {
  std::string out;
  constexpr std::array<std::pair<uint8_t, const char*>, 4> kOrder{
      {{accelerator::kCtrl, "Ctrl"}, {accelerator::kAlt, "Alt"}, {accelerator::kShift, "Shift"}, {accelerator::kCmd, "Win"}}};
  for (const auto& [bit, name] : kOrder) {
    if ((mods & bit) == 0) continue;
    out += name;
    out += '+';
  }
  if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') {
    out += static_cast<char>(key[0] - 'a' + 'A');
  } else {
    out += key;
  }
  return out;
}

std::optional<uint32_t> virtualKey(std::string_view key) {
  struct row {
    std::string_view name;
    uint32_t code;
  };
  static constexpr row kCodes[] = {
      {"Enter", 0x0D},         {"Tab", 0x09},           {"Space", 0x20},        {"Backspace", 0x08},
      {"Delete", 0x2E},        {"Insert", 0x2D},        {"Escape", 0x1B},       {"Up", 0x26},
      {"Down", 0x28},          {"Left", 0x25},          {"Right", 0x27},        {"Home", 0x24},
      {"End", 0x23},           {"PageUp", 0x21},        {"PageDown", 0x22},     {"VolumeUp", 0xAF},
      {"VolumeDown", 0xAE},    {"VolumeMute", 0xAD},    {"MediaNextTrack", 0xB0}, {"MediaPreviousTrack", 0xB1},
      {"MediaStop", 0xB2},     {"MediaPlayPause", 0xB3}, {"PrintScreen", 0x2C}, {"NumDec", 0x6E},
      {"NumAdd", 0x6B},        {"NumSub", 0x6D},        {"NumMult", 0x6A},      {"NumDiv", 0x6F},
      {"CapsLock", 0x14},      {"NumLock", 0x90},       {"ScrollLock", 0x91},   {",", 0xBC},
      {"-", 0xBD},             {".", 0xBE},             {"=", 0xBB},            {"+", 0xBB},
      {";", 0xBA},             {"/", 0xBF},             {"`", 0xC0},            {"[", 0xDB},
      {"\\", 0xDC},            {"]", 0xDD},             {"'", 0xDE},
  };
  static_assert(std::size(kCodes) == 43);
  for (const auto& r : kCodes) {
    if (r.name == key) return r.code;
  }
  if (key.size() == 1) {
    const char c = key[0];
    if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a' + 'A');
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c);
    return std::nullopt;
  }
  if (key.size() >= 2 && key[0] == 'F') {
    uint32_t n = 0;
    for (char c : key.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<uint32_t>(c - '0');
      if (n > 24) return std::nullopt;
    }
    if (n >= 1) return 111 + n;
    return std::nullopt;
  }
  if (key.size() == 4 && key.starts_with("Num") && key[3] >= '0' && key[3] <= '9')
    return 96 + static_cast<uint32_t>(key[3] - '0');
  return std::nullopt;
}

uint8_t modifiersFromKeyStates(int16_t ctrl, int16_t alt, int16_t shift, int16_t lwin, int16_t rwin) {
  auto down = [](int16_t s) { return (static_cast<uint16_t>(s) & 0x8000) != 0; };
  uint8_t m = 0;
  if (down(ctrl)) m |= accelerator::kCtrl;
  if (down(alt)) m |= accelerator::kAlt;
  if (down(shift)) m |= accelerator::kShift;
  if (down(lwin) || down(rwin)) m |= accelerator::kCmd;
  return m;
}

bool isEditRole(std::string_view role) {
  static constexpr std::string_view kRoles[] = {"undo",   "redo",   "cut",      "copy", "paste",
                                                "pasteAndMatchStyle", "delete", "selectAll"};
  for (auto r : kRoles) {
    if (r == role) return true;
  }
  return false;
}

std::string jsString(std::string_view s) { return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

std::optional<pageCall> pageEditCall(std::string_view role, const std::function<std::string()>& clipboard) {
  if (role == "pasteAndMatchStyle") {
    nlohmann::json j;
    j["text"] = clipboard ? clipboard() : std::string();
    return pageCall{"Input.insertText", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  }
  static constexpr std::string_view kStandard[] = {"undo", "redo", "cut", "copy", "delete", "selectAll"};
  static constexpr std::pair<std::string_view, std::string_view> kExec[] = {
      {"bold", "bold"},           {"italic", "italic"},          {"underline", "underline"},
      {"strikethrough", "strikeThrough"}, {"alignLeft", "justifyLeft"}, {"alignCenter", "justifyCenter"},
      {"alignRight", "justifyRight"}};
  std::string_view name;
  for (auto s : kStandard) {
    if (s == role) name = s;
  }
  for (const auto& [r, n] : kExec) {
    if (r == role) name = n;
  }
  if (name.empty()) return std::nullopt;
  nlohmann::json j;
  j["expression"] = "document.execCommand(" + jsString(name) + ")";
  j["userGesture"] = true;
  return pageCall{"Runtime.evaluate", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

}  // namespace vesk::windows
