// The font set every text-drawing test runs on. UseHermeticFonts points
// fontconfig at a configuration of its own (FONTCONFIG_FILE) listing only
// Debian's DejaVu, Liberation, WenQuanYi Micro Hei and Noto Color Emoji folders
// and the fixture fonts made for this process, so results do not depend on the
// fonts of the machine. Fixture fonts (1000 units per em, ascender 800,
// descender -200, line gap 100, box-shaped glyphs A V f i a U+4E00):
//   VeskBox-Regular.ttf  "Vesk Box" 400, fi ligature, kerned A V, locl a under JAN,
//                        U+4E00 under TRK
//   VeskBox-Bold.ttf     "Vesk Box" 700      VeskBox-Italic.ttf "Vesk Box" italic
//   VeskVar.ttf          "Vesk Var", wght axis 100..900 (default 400) widening A
//   VeskColor.ttf        "Vesk Color", A in two COLR layers: palette red, text colour
//   VeskWhole.ttf        "Vesk Whole", head flags ask for whole pixel sizes
//   VeskNoSpace.ttf      "Vesk No Space", no space glyph
//   VeskMono.ttf         "Vesk Mono", printable ASCII all 500 wide, space 250
//   VeskContext.ttf      "Vesk Context", as Vesk Mono, with calt "a b' c" -> b.alt
//   VeskPara.ttf         "Vesk Para", as Vesk Mono, plus U+00A0 250, U+00AD 500, U+2026 750
//   Rod.ttf              "Rod", a family name the engines treat as thin-stroked
//   ../VeskNoNames.ttf   no name table; beside the folder, so fontconfig never lists it
//   ../VeskNoLines.ttf   "Vesk No Lines", no post or OS/2 table (no decoration lines), beside it
//   ../VeskFlatLines.ttf "Vesk Flat Lines", underline and strike-through 0 units thick, beside it
//   ../VeskBox.ttc       a collection of the regular and bold Vesk Box faces, beside it too
//   ../VeskBox-Condensed.ttf "Vesk Box" 400 condensed (width class 3), beside it too
//   ../VeskGreyStrikes.ttf "Vesk Grey Strikes", A also as embedded strikes of 1, 2, 4
//                        and 8 bits a pixel at 20, 21, 22 and 23 pixels an em, beside it too
//   ../VeskLayers.ttf    "Vesk Layers", COLR A: a 1000-unit box in 2 layers, V: the same
//                        box in 256, W: two small boxes 30000 units apart, B and C: a
//                        300-point speck in 3495 and 3496 layers; beside it too
//   ../VeskWideStrike.ttf "Vesk Wide Strike", colour bitmaps alone in one strike of 20
//                        pixels an em: A 16 × 16, V 4097 × 1, W 3000 × 1; beside it too
#ifndef FRAMEWORK_INTERNAL_TEXT_TESTING_FONTS_H_
#define FRAMEWORK_INTERNAL_TEXT_TESTING_FONTS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::text::testing {

// Makes the fixture fonts and the configuration once per process and sets
// FONTCONFIG_FILE; call it before anything touches fontconfig (a testmain).
// Throws when the fonts cannot be made.
void UseHermeticFonts();

// The folder of the fixture fonts (UseHermeticFonts first).
const std::string& FixtureFontDir();
// The hermetic fonts.conf (UseHermeticFonts first).
const std::string& FontsConf();
// The bytes of a fixture font, or of any file given by absolute path.
std::vector<uint8_t> FontBytes(std::string_view file);

}  // namespace vesk::text::testing

#endif  // FRAMEWORK_INTERNAL_TEXT_TESTING_FONTS_H_
