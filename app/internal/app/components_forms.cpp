// The form controls: the search field, the text input and the select. One
// look: a hairline field that turns to the page colour with an accent border
// and glow while it has focus or its list is open, fading in 120 ms.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/themes.h"
#include "framework/style/options.h"
#include "framework/ui/button.h"
#include "framework/ui/control.h"
#include "framework/ui/image_element.h"
#include "framework/ui/input.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/motion_live_attrs.h"
#include "framework/ui/select.h"
#include "framework/ui/text_input.h"
#include "framework/ui/text_node.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;

namespace {

// The focused look with a glow of the accent at |glow|.
s::Attr focusedLook(float glow) {
  const colorTokens& c = appColors();
  // The glow is a shadow with no offset and no blur, spread 3 past the edge, so it reads as a ring
  // around the field. The border keeps the width it has in restingLook, so gaining focus changes
  // colours and the ring but moves nothing in the layout.
  return s::Of(s::Background(c.bg), s::BorderWidth(0.5f), s::BorderColor(scaledAlpha(c.accent, 0.6f)),
               s::Shadow(s::BoxShadow{0, 0, 0, 3, scaledAlpha(c.accent, glow), false, {}}));
}

s::Attr restingLook() {
  const colorTokens& c = appColors();
  // Sets the same properties as focusedLook, so whichever look is picked replaces the other in
  // full. The shadow is given with zero spread and a transparent colour rather than left out.
  return s::Of(s::Background(c.hoverBg), s::BorderWidth(0.5f), s::BorderColor(c.border),
               s::Shadow(s::BoxShadow{0, 0, 0, 0, transparentColor(), false, {}}));
}

}  // namespace

// Two pieces of state drive the field: focused picks the look of the surrounding row, and has_text
// decides both the right padding and whether the clear button exists. The row draws the field; the
// input inside it has no frame of its own.
void App::styledSearchField(Signal<std::string> value, const std::string& placeholder, const std::string& label,
                            Element* input_ref, std::function<void()> on_submit, std::function<void()> on_clear) {
  auto focused = vesk::ui::NewSignal(false);
  // The padding and the clear button depend on this yes or no rather than on the text itself:
  // going from "a" to "ab" leaves it true, and only the step to or from an empty string matters to
  // them.
  auto has_text = vesk::reactive::NewMemo([value] { return !value.Get().empty(); });
  const colorTokens& c = appColors();
  vesk::ui::Row()
      .Style({s::Width(s::Percent(100)), s::Height(32), s::Radius(9), s::Align(s::Alignment::Stretch),
              s::Dynamic([focused] { return focused.Get() ? focusedLook(0.24f) : restingLook(); }),
              vesk::ui::Animate(tables().colorTransition)})
      .Children([&] {
        vesk::ui::TextInputElement input = vesk::ui::TextInputBase(value).Placeholder(placeholder).Search();
        // An empty std::function is not passed on, so the input gets a submit handler only when
        // the caller gave one.
        if (on_submit) input.OnSubmit(on_submit);
        input.Label(label);
        // The input's own ring is switched off because the row already shows the focus with
        // focusedLook; both together would draw two frames.
        vesk::ui::FocusRing(input, false);
        // The focus belongs to the input while the look belongs to the row, so it is carried
        // across through the signal that the row's dynamic style reads.
        input.OnFocus([focused](bool on) { focused.Set(on); });
        // The left padding of 31 clears the search icon, which covers 10 to 24. On the right the
        // clear button takes 22 plus its offset of 4, so 28 keeps long text 2 short of it; without
        // text there is no button and 10 is enough.
        input.Style({s::Grow(1), s::MinWidth(0), s::FontSize(13), s::TextColor(c.text),
                     s::Dynamic([has_text] { return s::Padding(0, has_text.Get() ? 28 : 10, 0, 31); })});
        // Written during the build and kept by no handler, so the pointer need not outlive this
        // call. The caller gets the input and not the row.
        if (input_ref) *input_ref = input;
        // The icon lies on top of the input's left padding. It ignores input so that a press on it
        // reaches the field beneath.
        vesk::ui::Icon(tables().iconSearch)
            .Style({s::FontSize(14), s::Width(14), s::Height(14), s::TextColor(c.textSecondary),
                    s::Position(s::PositionMode::Absolute), s::Left(10), s::Top(8)})
            .IgnoreInput(true);
        // A handle held by value: the clear button is built whenever text appears, long after the
        // locals of this builder are gone, and still needs the field to give the focus back.
        const Element field = input;
        vesk::ui::Show([has_text] { return has_text.Get(); },
                       [this, value, on_clear, field] {
                         // Asked for again here because this builder can run after the outer call
                         // has returned, so it cannot borrow the outer local reference.
                         const colorTokens& k = appColors();
                         // A press leaves the focus where it was, but Tab can
                         // reach the button; activated from the keyboard it would
                         // take the focus away with it when it goes, so the focus
                         // goes back to the field first.
                         auto focused = std::make_shared<bool>(false);
                         // The focus and click handlers share one flag, hence the shared_ptr. It
                         // is not a signal because nothing drawn depends on it, and it is separate
                         // from the outer signal of the same name, which follows the input.
                         Element clear = vesk::ui::ButtonBase()
                                             .Label(tr("Clear Search", "清除搜索"))
                                             .KeepFocus()
                                             .Style({s::Width(22), s::Height(22), s::Align(s::Alignment::Center),
                                                     s::Justify(s::Alignment::Center),
                                                     s::Position(s::PositionMode::Absolute), s::Right(4), s::Top(4)})
                                             .OnFocus([focused](bool on) { *focused = on; })
                                             .OnClick([value, on_clear, field, focused] {
                                               // Has to come before the value is emptied, since
                                               // that turns has_text false and the enclosing Show
                                               // then drops this button.
                                               if (*focused) field.Focus();
                                               // The value is emptied before on_clear runs, so the
                                               // callback already finds an empty search.
                                               value.Set("");
                                               if (on_clear) on_clear();
                                             });
                         vesk::ui::FocusRing(clear, false);
                         clear.Children([&] {
                           // The visible disc is 14 wide inside a button of 22, which leaves 4 on
                           // each side that can be pressed as well.
                           vesk::ui::Box()
                               .Style({s::Width(14), s::Height(14), s::Radius(7), s::Background(k.textTertiary),
                                       s::Hover(s::Background(k.textSecondary)), s::Align(s::Alignment::Center),
                                       s::Justify(s::Alignment::Center), vesk::ui::Animate(tables().colorTransition)})
                               .Children([&] {
                                 vesk::ui::Icon(tables().iconClose)
                                     .Style({s::FontSize(8), s::Width(8), s::Height(8), s::TextColor(k.bg)});
                               });
                         });
                       });
      });
}

// Built like the search field, with the focus signal passed from the input to the row, but nothing
// lies over the input here, so its padding stays fixed.
void App::styledTextInput(Signal<std::string> value, const std::string& placeholder, const std::string& label,
                          bool password, std::function<void()> on_submit, Element* input_ref) {
  auto focused = vesk::ui::NewSignal(false);
  vesk::ui::Row()
      .Style({s::Width(s::Percent(100)), s::Height(36), s::Radius(9), s::Align(s::Alignment::Stretch),
              s::Dynamic([focused] { return focused.Get() ? focusedLook(0.22f) : restingLook(); }),
              vesk::ui::Animate(tables().colorTransition)})
      .Children([&] {
        vesk::ui::TextInputElement input = vesk::ui::TextInputBase(value).Placeholder(placeholder).Password(password);
        if (on_submit) input.OnSubmit(on_submit);
        input.Label(label);
        vesk::ui::FocusRing(input, false);
        input.OnFocus([focused](bool on) { focused.Set(on); });
        input.Style({s::Grow(1), s::MinWidth(0), s::Padding(0, 12), s::FontSize(13.5f),
                     s::TextColor(appColors().text)});
        if (input_ref) *input_ref = input;
      });
}

void App::styledSelect(Signal<std::string> value, std::vector<std::string> options, const std::string& label,
                       float width) {
  auto open = vesk::ui::NewSignal(false);
  // The select and the trigger's style share the open signal, so the accent look follows the list
  // and not the keyboard focus.
  auto parts = vesk::ui::SelectBaseOpen(value, open);
  const colorTokens& c = appColors();
  const appTables& t = tables();
  Element trigger = parts.Trigger;
  trigger.Label(label);
  vesk::ui::FocusRing(trigger, false);
  trigger.Style({s::Width(width), s::Height(32), s::Padding(0, 10, 0, 12), s::Gap(8), s::Radius(9), s::NoShrink(true),
                 s::Align(s::Alignment::Center), s::Justify(s::Alignment::SpaceBetween),
                 s::Dynamic([open] {
                   // Returning here leaves out the hover background, so an open trigger keeps its
                   // look under the pointer.
                   if (open.Get()) return focusedLook(0.22f);
                   const colorTokens& k = appColors();
                   // Relies on order: the card background comes after restingLook and takes the
                   // place of the one set there.
                   return s::Of(restingLook(), s::Background(k.card), s::Hover(s::Background(k.fillBg)));
                 }),
                 vesk::ui::Animate(t.colorTransition)});
  trigger.Children([&] {
    // Shows the signal's string as it is, so the value must be the text meant for the user. The
    // text may shrink to nothing while the chevrons may not, so a long value gives way and the
    // icon keeps its size.
    vesk::ui::Text(value).Style({s::FontSize(12.5f), s::FontWeight(500), s::TextColor(c.text), s::SingleLine(true),
                                 s::Shrink(1), s::MinWidth(0)});
    vesk::ui::Icon(t.iconChevronsUpDown)
        .Style({s::FontSize(12), s::Width(12), s::Height(12), s::TextColor(c.textSecondary), s::NoShrink(true)});
  });
  // Everything is captured by value because the list is built when it opens, after styledSelect
  // has returned.
  parts.Popup([parts, options, value, width](Element root) {
    const colorTokens& k = appColors();
    const appTables& tt = tables();
    // The list is at least as wide as the trigger and never under 164: a trigger of 120 gets 164,
    // one of 200 gets 200.
    root.Style({s::Margin(6, 0, 0, 0), s::Padding(5), s::Gap(2), s::MinWidth(std::max(width, 164.0f)), s::Radius(12),
                s::Background(tt.popupBg), s::BorderWidth(0.5f), s::BorderColor(tt.popupBorder),
                s::Shadow(s::BoxShadow{0, 10, 28, -4, rgba(0, 0, 0, 71), false, {}})});
    root.Children([&] {
      // An option is known by its text alone, which is at once its value, its label and what the
      // tick compares; two equal strings would both be ticked.
      for (const std::string& option : options) {
        parts.Item(option)
            .Label(option)
            .Style({s::Height(30), s::Padding(0, 10, 0, 8), s::Gap(8), s::Radius(7), s::Align(s::Alignment::Center),
                    s::Hover(s::Background(k.hoverBg)), s::Focused(s::Background(k.fillBg))})
            .Children([&] {
              // Each row has the tick, and only its opacity changes between 0 and 1. The space
              // stays taken, so labels line up and do not shift when the choice changes.
              vesk::ui::Icon(tt.iconCheck)
                  .Style({s::FontSize(13), s::Width(13), s::Height(13), s::TextColor(k.accent), s::NoShrink(true),
                          vesk::ui::LiveOpacity([value, option] { return value.Get() == option ? 1.0f : 0.0f; })});
              vesk::ui::Text(option).Style({s::FontSize(13), s::TextColor(k.text), s::SingleLine(true), s::Shrink(1),
                                            s::MinWidth(0)});
            });
      }
    });
  });
}

}  // namespace orvan::app
