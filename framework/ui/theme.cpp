/*
 * Builds the light and dark palettes, derives new themes from existing ones and turns colour
 * tokens into concrete colours. Resolving is mutual recursion: a role number leads to a field,
 * which may itself hold a token, and a shared depth count stops cycles. Derivations change a copy
 * and return it as const, so holders of the old theme are unaffected. Applying preferences also
 * records the theme before and after, which the next application uses to undo the earlier one
 * first.
 */
#include "framework/ui/theme.h"

#include <cmath>

namespace vesk::ui {

namespace {

style::Color hex(const char* h) { return style::Hex(h); }
style::Color withAlpha(style::Color c, uint8_t a) {
  c.A = a;
  return c;
}

// The alpha (base / 255) * a / 255, rounded, clamped.
uint8_t scaledAlpha(uint8_t base, uint8_t a) {
  // Base 102 with a = 128 gives about 0.2008, which is 51.2 of 255 and is stored as 51.
  double f = (base / 255.0) * a / 255.0;
  if (f <= 0) return 0;
  if (f >= 1) return 255;
  return static_cast<uint8_t>(f * 255 + 0.5);
}

// Derives the colours that depend on the accent. It reads the channels directly, so callers
// resolve tokens first; transparency in the accent is dropped.
void setAccent(Theme& t, style::Color c) {
  c.A = 255;
  t.Accent = c;
  const style::Color white = hex("#ffffff"), black = hex("#000000");
  if (t.Dark) {
    t.AccentHover = c.Mix(white, 0.2f);
    t.AccentPressed = c.Mix(black, 0.15f);
    t.Selection = withAlpha(c, 102);
    t.Focus = withAlpha(t.AccentHover, 153);
  } else {
    t.AccentHover = c.Mix(black, 0.12f);
    t.AccentPressed = c.Mix(black, 0.25f);
    t.Selection = withAlpha(c, 64);
    t.Focus = withAlpha(c, 140);
  }
  // Brightness from 0 to 255 picks the text colour: #2563eb gives 95 and white text, #f59e0b gives
  // 167 and dark text.
  int luma = (299 * c.R + 587 * c.G + 114 * c.B) / 1000;
  t.AccentText = luma > 165 ? hex("#18181b") : white;
}

bool sameBytes(const style::Color& a, const style::Color& b) {
  return a.R == b.R && a.G == b.G && a.B == b.B && a.A == b.A && a.token == b.token &&
         a.set == b.set && a.wide[0] == b.wide[0] && a.wide[1] == b.wide[1] && a.wide[2] == b.wide[2];
}

// Puts back each field that still holds the value preferences gave it. A field changed since, for
// example by WithAccent, differs from f.to and stays. Any further field that WithPreferences
// adjusts needs a line here too, or the adjustment would pile up.
void unfollow(Theme& t, const followedTheme& f) {
  auto back = [](style::Color& now, const style::Color& to, const style::Color& from) {
    if (sameBytes(now, to)) now = from;
  };
  back(t.Accent, f.to.Accent, f.from.Accent);
  back(t.AccentHover, f.to.AccentHover, f.from.AccentHover);
  back(t.AccentPressed, f.to.AccentPressed, f.from.AccentPressed);
  back(t.AccentText, f.to.AccentText, f.from.AccentText);
  back(t.Selection, f.to.Selection, f.from.Selection);
  back(t.Focus, f.to.Focus, f.from.Focus);
  back(t.Border, f.to.Border, f.from.Border);
  back(t.BorderStrong, f.to.BorderStrong, f.from.BorderStrong);
  back(t.TextMuted, f.to.TextMuted, f.from.TextMuted);
  back(t.Scrollbar, f.to.Scrollbar, f.from.Scrollbar);
  if (t.FontSize == f.to.FontSize) t.FontSize = f.from.FontSize;
}

// How deep a chain of tokens naming tokens is followed before it counts as a
// cycle and gives the zero colour.
constexpr int kResolveDepth = 8;

}  // namespace

style::Color Theme::token(int role, int depth) const {
  // Without this test, Border holding token 18 while BorderStrong is unset would recurse without
  // end, since that path never reaches the depth check in resolve. Roles 1 to 17 return their
  // field as it stands, possibly still a token.
  if (role >= 18 && role <= 20 && depth >= kResolveDepth) return style::Color{};
  const int next = depth + 1;
  switch (role) {
    case 1: return Background;
    case 2: return Surface;
    case 3: return SurfaceHover;
    case 4: return SurfacePressed;
    case 5: return Border;
    case 6: return Text;
    case 7: return TextMuted;
    case 8: return Accent;
    case 9: return AccentHover;
    case 10: return AccentPressed;
    case 11: return AccentText;
    case 12: return Danger;
    case 13: return Warning;
    case 14: return Success;
    case 15: return Selection;
    case 16: return Focus;
    case 17: return Scrollbar;
    case 18:
      return BorderStrong.IsSet() ? resolve(BorderStrong, next)
                                  : resolve(Border, next).Mix(resolve(Text, next), 0.25f);
    case 19: return Inverse.IsSet() ? resolve(Inverse, next) : resolve(Text, next);
    case 20: return InverseText.IsSet() ? resolve(InverseText, next) : resolve(Background, next);
    default: return style::Color{};
  }
}

style::Color Theme::resolve(const style::Color& c, int depth) const {
  style::Color base;
  if (c.token >= 1 && c.token <= 31) {
    base = token(c.token, depth);
  } else if (c.token >= 32) {
    style::Color light, dark;
    if (!c.Pair(&light, &dark)) return c;
    base = Dark ? dark : light;
  } else {
    return c;
  }
  if (base.token != 0) {
    style::Color l, d;
    // A number above 31 counts as a token only if it splits into a light and dark pair; otherwise
    // base is used as it is.
    bool named = (base.token <= 31) || base.Pair(&l, &d);
    if (named) {
      if (depth >= kResolveDepth) return style::Color{};
      base = resolve(base, depth + 1);
    }
  }
  // The token's own alpha scales the resolved one: 128 on a colour with alpha 64 gives 32.
  if (c.A == 255) return base;
  base.A = scaledAlpha(base.A, c.A);
  return base;
}

std::shared_ptr<const Theme> Theme::WithAccent(const style::Color& c) const {
  Theme t = *this;
  if (c.IsSet()) setAccent(t, resolve(c));
  return std::make_shared<const Theme>(std::move(t));
}

std::shared_ptr<const Theme> Theme::WithPreferences(const Preferences& p) const {
  Theme t = *this;
  if (followed) {
    unfollow(t, *followed);
    // Cleared so that the record made below does not keep a chain of earlier records alive.
    t.followed = nullptr;
  }
  Theme from = t;
  Theme out = t;
  if (p.Accent.IsSet()) setAccent(out, t.resolve(p.Accent));
  if (p.HighContrast) {
    // High contrast mixes from t, the theme without preferences, so the result does not depend on
    // the accent set above.
    style::Color text = t.resolve(t.Text);
    out.Border = t.resolve(t.Border).Mix(text, 0.45f);
    out.BorderStrong = t.token(18).Mix(text, 0.45f);
    out.TextMuted = t.resolve(t.TextMuted).Mix(text, 0.4f);
    out.Focus.A = 255;
    style::Color sb = t.resolve(t.Scrollbar);
    // An alpha of 82 becomes 131; from 160 upwards it is capped at 255.
    double a = std::min(255.0, sb.A * 1.6);
    sb.A = static_cast<uint8_t>(a + 0.5 > 255 ? 255 : a + 0.5);
    out.Scrollbar = sb;
  }
  // FontSize was restored above, so 14 at scale 1.5 gives 21 on a repeated call too, not 31.5.
  if (p.TextScale > 0 && p.TextScale != 1) out.FontSize *= p.TextScale;
  auto rec = std::make_shared<followedTheme>();
  rec->from = from;
  // Copied before out.followed is set; the record therefore holds no pointer to itself, which
  // would keep it from being freed.
  rec->to = out;
  out.followed = rec;
  return std::make_shared<const Theme>(std::move(out));
}

// BorderStrong, Inverse and InverseText stay unset, so roles 18 to 20 are derived from Border,
// Text and Background.
std::shared_ptr<const Theme> LightTheme() {
  Theme t;
  t.Background = hex("#ffffff");
  t.Surface = hex("#f4f4f5");
  t.SurfaceHover = hex("#e9e9ec");
  t.SurfacePressed = hex("#dddde1");
  t.Border = hex("#d9d9de");
  t.Text = hex("#18181b");
  t.TextMuted = hex("#71717a");
  t.Accent = hex("#2563eb");
  t.AccentHover = hex("#1d4ed8");
  t.AccentPressed = hex("#1e40af");
  t.AccentText = hex("#ffffff");
  t.InactiveAccent = hex("#71717a");
  t.Danger = hex("#dc2626");
  t.Warning = hex("#d97706");
  t.Success = hex("#16a34a");
  t.Selection = withAlpha(hex("#2563eb"), 64);
  t.Focus = withAlpha(hex("#2563eb"), 140);
  t.Scrollbar = withAlpha(hex("#000000"), 82);
  t.FocusRingWidth = 2;
  t.FocusRingOffset = 1;
  t.Radius = 6;
  t.FontSize = 14;
  t.Spacing = 4;
  return std::make_shared<const Theme>(std::move(t));
}

std::shared_ptr<const Theme> DarkTheme() {
  Theme t;
  // Selects the dark half of colour pairs in resolve and the dark branch of setAccent.
  t.Dark = true;
  t.Background = hex("#18181b");
  t.Surface = hex("#27272a");
  t.SurfaceHover = hex("#323236");
  t.SurfacePressed = hex("#3c3c41");
  t.Border = hex("#3f3f46");
  t.Text = hex("#f4f4f5");
  t.TextMuted = hex("#a1a1aa");
  t.Accent = hex("#3b82f6");
  t.AccentHover = hex("#60a5fa");
  t.AccentPressed = hex("#2563eb");
  t.AccentText = hex("#ffffff");
  t.InactiveAccent = hex("#71717a");
  t.Danger = hex("#ef4444");
  t.Warning = hex("#f59e0b");
  t.Success = hex("#22c55e");
  t.Selection = withAlpha(hex("#3b82f6"), 102);
  t.Focus = withAlpha(hex("#60a5fa"), 153);
  t.Scrollbar = withAlpha(hex("#ffffff"), 89);
  t.FocusRingWidth = 2;
  t.FocusRingOffset = 1;
  t.Radius = 6;
  t.FontSize = 14;
  t.Spacing = 4;
  return std::make_shared<const Theme>(std::move(t));
}

std::shared_ptr<const Theme> dimmed(const Theme& t) {
  Theme d = t;
  style::Color in = t.resolve(t.InactiveAccent);
  d.Accent = d.AccentHover = d.AccentPressed = in;
  style::Color sel = in;
  // Keeps the strength of the selection, 64 in the light theme, and changes only its hue.
  sel.A = t.resolve(t.Selection).A;
  d.Selection = sel;
  return std::make_shared<const Theme>(std::move(d));
}

}  // namespace vesk::ui
