/*
 * Turns two environment variables, the edit shortcuts and both themes into one table that the rest
 * of the package reads through tables().
 */
#include "framework/ui/package.h"

#include <cmath>
#include <cstdlib>

#include "framework/base/log.h"
#include "framework/base/numbers.h"
#include "framework/base/quote.h"
#include "framework/base/str_util.h"

namespace vesk::ui {

frameStats frameStatsSetting(std::string_view text) {
  std::string v = ToLower(TrimSpace(text));
  if (v.empty() || v == "0" || v == "no" || v == "off" || v == "false") return {};
  // Words are matched before numbers, so "1" means on with 8 ms; a threshold of one millisecond
  // has to be written as "1.0".
  if (v == "1" || v == "on" || v == "yes" || v == "true") return {true, 8};
  if (v == "all") return {true, 0};
  // "nan" and "inf" parse too, but neither is a threshold any frame could meet.
  if (auto ms = ParseDouble(TrimSpace(text)); ms && std::isfinite(*ms) && *ms >= 0) return {true, *ms};
  log::Printf("vesk: VESK_FRAME_STATS={} is not a number of milliseconds: logging frames over 8 ms",
              Quote(text));
  return {true, 8};
}

// Compares the text as it is, without trimming, so " 1" leaves both switches off.
accessSwitches accessSetting(std::string_view text) { return {text == "1", text == "whole"}; }

namespace {

KeyEvent ctrl(int key, uint32_t more = 0) {
  KeyEvent k;
  k.Key = key;
  k.Mods = 2 | more;
  return k;
}

// Takes lowercase a to z only: 'c' gives 50 + 2 = 52.
int letter(char c) { return 50 + (c - 'a'); }

packageTables makeTables() {
  packageTables t;
  const char* access = std::getenv("VESK_CHECK_ACCESS");
  // A string_view must not be built from the null pointer getenv returns for an unset variable.
  t.access = accessSetting(access ? access : "");
  const char* stats = std::getenv("VESK_FRAME_STATS");
  t.stats = frameStatsSetting(stats ? stats : "");
  t.editCommands = {
      {"copy", ctrl(letter('c'))},        {"cut", ctrl(letter('x'))},
      {"paste", ctrl(letter('v'))},       {"selectAll", ctrl(letter('a'))},
      {"undo", ctrl(letter('z'))},        {"redo", ctrl(letter('z'), 1)},
      {"zoomIn", ctrl(29)},               {"zoomOut", ctrl(28)},
      {"resetZoom", ctrl(40)},
  };
  t.light = LightTheme();
  t.dark = DarkTheme();
  return t;
}

}  // namespace

const packageTables& tables() {
  // The static is initialised once, even when several threads arrive together.
  static const packageTables t = makeTables();
  return t;
}

}  // namespace vesk::ui
