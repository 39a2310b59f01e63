// The component kit: the application's buttons and pills, headings and
// badges, the logo tile and the empty state, and the pure rules behind the
// cards, their overlays, the item menu and the form controls. The builders
// that load pictures or reach the server are App methods (components_*.cpp).
//
// THREAD-SAFETY: UI thread only, while a view builds elements; the pure rules
// may run anywhere.
#ifndef APP_INTERNAL_APP_COMPONENTS_H_
#define APP_INTERNAL_APP_COMPONENTS_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/internal/app/tables.h"
#include "app/internal/emby/types.h"
#include "framework/style/color.h"
#include "framework/internal/reactive/reactive.h"
#include "framework/ui/element.h"

namespace orvan::app {

// The fully transparent colour, marked as set so that it overrides.
vesk::style::Color transparentColor();

// A circular button |icon_size| + 16 across with |label| as its accessible
// name, a grey hover fill the same in both themes and a press scale of 0.88;
// the caller adds the glyph. |colour| is its content colour.
vesk::ui::Element roundButton(const std::string& label, float icon_size, vesk::style::Color colour);
// A roundButton holding |icon| at |icon_size| in |colour|.
vesk::ui::Element iconButton(const svgPtr& icon, const std::string& label, float icon_size, vesk::style::Color colour);
// The hover fill of a pill filled with |c|: the palette's own hover colour for
// the accent and the neutral pill (every field equal), else |c| 12 % towards
// opaque white, a light/dark pair side by side.
vesk::style::Color pillHoverColor(const vesk::style::Color& c);
// A 36-high fully rounded button: an optional icon (null: none), then |label|.
vesk::ui::Element pillButton(const svgPtr& icon, const std::string& label, vesk::style::Color bg,
                             vesk::style::Color fg);
// The same pill whose icon and label follow the functions; an empty |icon_fn|
// shows no icon.
vesk::ui::Element pillButtonDyn(std::function<svgPtr()> icon_fn, std::function<std::string()> label_fn,
                                vesk::style::Color bg, vesk::style::Color fg);
// The play/pause glyph, |size| square, springing between the two icons as
// |playing| changes.
void playPauseIcon(std::function<bool()> playing, float size);
// The opacity and scale of the play (playing false) or pause glyph at the
// spring's value |v|.
struct glyphPose {
  float opacity = 0, scale = 0;
};
glyphPose playGlyphPose(float v);
glyphPose pauseGlyphPose(float v);

// The title above shelves and detail sections.
vesk::ui::Element sectionHeading(const std::string& title);
// A star and the rating with one decimal; nothing for a rating of 0 or below
// or one that is not a number.
void starRatingInline(double rating, float font_size, vesk::style::Color colour);
// The outlined parental rating; nothing for an empty one.
void officialRatingBadge(const std::string& rating, bool on_dark);
// The logo tile |size| across: the brand gradient under the brand mark.
vesk::ui::Element brandLogo(bool shadow, float size);
// A centred tile, title and (when not empty) hint for a list with nothing in it.
void emptyState(const svgPtr& icon, const std::string& title, const std::string& hint);

// Segmented controls over |selected|; |on_change| runs for every later change
// of the index, whoever made it. segmentedControl sizes every segment to the
// widest label; segmentedControlFill fills its parent in proportion to the
// labels and builds nothing without options.
void segmentedControl(vesk::reactive::Signal<int> selected, const std::string& label,
                      std::function<void(int)> on_change, const std::vector<std::string>& options);
void segmentedControlFill(vesk::reactive::Signal<int> selected, const std::string& label,
                          std::function<void(int)> on_change, const std::vector<std::string>& options);
struct segmentRect {
  float x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const segmentRect&, const segmentRect&) = default;
};
// What a segmented control's painter draws: the dividers left of the thumb's
// reach and the thumb.
struct segmentGeometry {
  std::vector<segmentRect> dividers;
  segmentRect thumb;
};
// For n segments of seg_w on a track at x, y of height h, thumb at v (unclamped).
segmentGeometry segmentedGeometry(int n, float seg_w, float v, float x, float y, float h);
// For n segments at xs with widths ws on a track x, y, w, h, thumb at v
// (clamped into the segments, then onto the track).
segmentGeometry segmentedFillGeometry(const float* xs, const float* ws, int n, float v, float x, float y, float w,
                                      float h);

// The letter of an avatar without a picture: the first character of the
// trimmed name, upper-cased ("U" for a blank name, U+FFFD for a bad byte).
std::string userInitial(std::string_view name);

// The part of an item watched, 0 to 1: the played percentage, else the resume
// position over the runtime; never a NaN.
double watchedFraction(const emby::BaseItem& item);
// The alpha of palette colour |c| (each side of a pair) scaled by |f|, rounded
// and clamped to 0..255.
vesk::style::Color scaledAlpha(const vesk::style::Color& c, float f);

// The width of a clear logo |height| high from a bitmap of |pixel_w| × |pixel_h|:
// its natural width, at most |max_width| and at least 16; |max_width| when a
// pixel size is not positive.
float clearLogoWidth(float max_width, float height, int64_t pixel_w, int64_t pixel_h);

// Which picture a card asks for: an item id, an image type and a tag; an empty
// id means none.
struct imageChoice {
  std::string ID, Type, Tag;
  friend bool operator==(const imageChoice&, const imageChoice&) = default;
};
// The poster card's: the own "Primary", else the series poster.
imageChoice posterImageFor(const emby::BaseItem& item);
// The landscape card's: the backdrop, or an episode's own "Primary" unless that
// is a video frame and the backdrop is real artwork.
imageChoice landscapeImageFor(const emby::BaseItem& item);
// Whether a tag names a picture taken from the video's frames.
bool isVideoThumbTag(std::string_view tag);
// Whether the poster card draws the progress bar, from the item and its fraction.
bool posterShowsProgress(const emby::BaseItem& item, double fraction);
// Which status badge a card shows.
enum class statusBadge { kNone, kPlayed, kUnplayedCount, kFavorite };
statusBadge statusBadgeFor(const emby::BaseItem& item);
// The status corner, top right of an image box; nothing when no status applies.
void cardStatusCorner(const emby::BaseItem& item);
// The watched bar along the bottom of an image box with corner |radius|;
// nothing at 0.01 or less.
void cardBottomProgress(double fraction, float radius);

// One entry of the item context menu: its text and what it does.
struct itemMenuEntry {
  enum Action { kSeparator, kOpenFolder, kPlay, kPlayFromStart, kGoToSeries, kDetails, kPlayed, kFavorite };
  Action action = kSeparator;
  std::string text;
  friend bool operator==(const itemMenuEntry&, const itemMenuEntry&) = default;
};
// The entries for |item| in English or Chinese.
std::vector<itemMenuEntry> itemMenuEntries(const emby::BaseItem& item, bool zh);

// A server kind's label and its background and text colours.
struct serverBadgeLook {
  std::string label;
  vesk::style::Color background, text;
};
serverBadgeLook serverBadgeLookOf(std::string_view kind);
// Adds the badge of an effective server kind.
vesk::ui::Element serverTypeBadge(std::string_view kind);

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_COMPONENTS_H_
