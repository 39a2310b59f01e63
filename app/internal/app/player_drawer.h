// The player drawer's shared builders: the tab buttons of its strip, the
// selectable option row and the nudge step button the tab bodies use, and the
// pure rules behind the tracks tab (its rebuild key, the sync card's steps and
// texts).
//
// THREAD-SAFETY: the builders run on the UI thread while a view is built; the
// pure rules may run anywhere.
#ifndef APP_INTERNAL_APP_PLAYER_DRAWER_H_
#define APP_INTERNAL_APP_PLAYER_DRAWER_H_

#include <functional>
#include <string>

#include "app/internal/mpv/snapshot.h"
#include "framework/internal/reactive/reactive.h"
#include "framework/style/color.h"
#include "framework/ui/motion_transition.h"

namespace orvan::app {

// The accent the drawer marks its selections with.
vesk::style::Color drawerAccent();
// The drawer's controls change colour over 120 ms.
vesk::ui::Transition drawerColorTransition();

// One tab button of the strip: selected while |tab| holds |key|; a click
// writes |key|. |label| is read again whenever what it reads changes.
void drawerTabBtnDyn(vesk::reactive::Signal<std::string> tab, const std::string& key,
                     std::function<std::string()> label);
void drawerTabBtn(vesk::reactive::Signal<std::string> tab, const std::string& key, const std::string& label);

// A selectable row: the label, then the loading text while |loading| (may be
// empty) holds, else a check mark while |selected| holds.
void drawerOptionRowWithLoading(const std::string& label, std::function<bool()> selected,
                                std::function<bool()> loading, const std::string& loading_text,
                                std::function<void()> click);

// A 26-point step button showing |label|.
void nudgeBtn(const std::string& label, std::function<void()> click);

// The key the tracks tab rebuilds its lists on: type, id, language and title
// of every audio and subtitle track, in order; selections and delays are not
// part of it.
std::string drawerTrackKey(const mpv::Snapshot& snap);

// The sync card's arithmetic. Every value is rounded to a tenth, halves away
// from zero; a value that is not a finite number counts as 0 (delays) or 1
// (scale), so nothing shown reads "nan".
double nudgedDelay(double current, double step);
// |up| one step of 10 % within 50 % to 200 %; a scale of 0 or below is 1.
double nudgedSubScale(double current, bool up);
// round(100 × scale), with "100%" for a value that rounds below 1.
int subScalePercent(double scale);
// "+0.1s", "-0.3s": signed with one decimal, never "-0.0s".
std::string signedSeconds(double seconds);

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_PLAYER_DRAWER_H_
