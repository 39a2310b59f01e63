/*
 * Compares accessibility trees field by field and prints single nodes as text. SameAccess settles
 * the whole-tree fields first and then calls SameAccessNode for each position, which hands the
 * text runs and line boxes to sameList. FormatAccessNode lists the node fields separately, so a
 * new field in AccessNode has to be added by hand to both the comparison and the text.
 */
#include "framework/internal/platform/access.h"

#include <cmath>

#include <fmt/format.h>

#include "framework/base/quote.h"

namespace vesk::platform {

namespace {

// There is no tolerance: the smallest change in position or size makes two rectangles differ.
bool sameRect(const RectF& a, const RectF& b) { return a.X == b.X && a.Y == b.Y && a.W == b.W && a.H == b.H; }

bool sameRun(const AccessTextRun& a, const AccessTextRun& b) {
  return a.Start == b.Start && a.End == b.End && a.Family == b.Family && a.Size == b.Size &&
         a.Weight == b.Weight && a.Italic == b.Italic && a.Underline == b.Underline &&
         a.Strikethrough == b.Strikethrough && a.Color == b.Color && a.Background == b.Background &&
         a.Link == b.Link && a.Heading == b.Heading;
}

bool sameLine(const AccessLineBox& a, const AccessLineBox& b) {
  return a.Line == b.Line && a.Count == b.Count && sameRect(a.Bounds, b.Bounds);
}

template <typename T, typename Eq>
bool sameList(const std::vector<T>& a, const std::vector<T>& b, Eq eq) {
  // Equal sizes make b[i] valid in the loop. Order counts, so the same items rearranged are a
  // difference.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (!eq(a[i], b[i])) return false;
  }
  return true;
}

// Gives "[4 7]" for the IDs 4 and 7, and "[]" for an empty list.
std::string ids(const std::vector<uint64_t>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); i++) {
    if (i) s += ' ';
    s += std::to_string(v[i]);
  }
  s += ']';
  return s;
}

std::string rect(const RectF& r) { return fmt::format("{{X:{} Y:{} W:{} H:{}}}", r.X, r.Y, r.W, r.H); }

}  // namespace

// Evaluation stops at the first difference, so the run and line lists are walked only when all
// other fields match. WebView is compared by pointer, not by content.
bool SameAccessNode(const AccessNode& a, const AccessNode& b) {
  return a.ID == b.ID && a.Parent == b.Parent && a.Role == b.Role && a.Label == b.Label &&
         a.Value == b.Value && sameRect(a.Bounds, b.Bounds) && a.States == b.States && a.Min == b.Min &&
         a.Max == b.Max && a.Now == b.Now && a.Step == b.Step && a.SelStart == b.SelStart &&
         a.SelEnd == b.SelEnd && a.Placeholder == b.Placeholder && a.Description == b.Description &&
         a.KeyShortcuts == b.KeyShortcuts && a.Level == b.Level && a.Current == b.Current &&
         a.AutoComplete == b.AutoComplete && a.PosInSet == b.PosInSet && a.SetSize == b.SetSize &&
         a.RowCount == b.RowCount && a.ColCount == b.ColCount && a.RowIndex == b.RowIndex &&
         a.ColIndex == b.ColIndex && a.RowSpan == b.RowSpan && a.ColSpan == b.ColSpan &&
         a.Actions == b.Actions && a.RoleDescription == b.RoleDescription && a.HasPopup == b.HasPopup &&
         a.WebView == b.WebView && a.Controls == b.Controls && a.DescribedBy == b.DescribedBy &&
         a.ErrorMessage == b.ErrorMessage && sameList(a.TextRuns, b.TextRuns, sameRun) &&
         sameList(a.LineBoxes, b.LineBoxes, sameLine);
}

bool SameAccess(const AccessTree& o, const AccessTree& n) {
  if (o.Focus != n.Focus || o.Selected != n.Selected || o.Nodes.size() != n.Nodes.size()) return false;
  // Something to say always counts as a change, even when the old tree held the same words, so a
  // repeated announcement is not dropped as a duplicate. The old tree's own messages are ignored:
  // a quiet new tree with equal nodes is still the same.
  if (!n.Announcements.empty() || !n.Alerts.empty()) return false;
  // Nodes are paired by position, not by ID, which also keeps Parent meaningful since it is an
  // index into this list.
  for (size_t i = 0; i < n.Nodes.size(); i++) {
    if (!SameAccessNode(o.Nodes[i], n.Nodes[i])) return false;
  }
  return true;
}

std::string FormatAccessNode(const AccessNode& n) {
  std::string runs, lines;
  for (const auto& r : n.TextRuns) {
    runs += fmt::format("{{Start:{} End:{} Family:{} Size:{} Weight:{} Italic:{} Underline:{} "
                        "Strikethrough:{} Color:[{} {} {} {}] Background:[{} {} {} {}] Link:{} Heading:{}}}",
                        r.Start, r.End, Quote(r.Family), r.Size, r.Weight, r.Italic, r.Underline,
                        r.Strikethrough, r.Color[0], r.Color[1], r.Color[2], r.Color[3], r.Background[0],
                        r.Background[1], r.Background[2], r.Background[3], Quote(r.Link), r.Heading);
  }
  for (const auto& l : n.LineBoxes) {
    lines += fmt::format("{{Line:{} Count:{} Bounds:{}}}", l.Line, l.Count, rect(l.Bounds));
  }
  // The arguments must follow the order of the names in the text, where HasPopup and WebView come
  // after ErrorMessage; two swapped numbers would still compile. Doubled braces print as single
  // ones. States and Actions print in hexadecimal, so focusable plus checked (0x1 | 0x4) shows as
  // 0x5. WebView prints only as set or none, so two nodes that SameAccessNode tells apart can give
  // equal text.
  return fmt::format(
      "{{ID:{} Parent:{} Role:{} Label:{} Value:{} Bounds:{} States:{:#x} Min:{} Max:{} Now:{} Step:{} "
      "SelStart:{} SelEnd:{} Placeholder:{} Description:{} KeyShortcuts:{} Level:{} Current:{} "
      "AutoComplete:{} PosInSet:{} SetSize:{} RowCount:{} ColCount:{} RowIndex:{} ColIndex:{} RowSpan:{} "
      "ColSpan:{} Actions:{:#x} RoleDescription:{} Controls:{} DescribedBy:{} ErrorMessage:{} HasPopup:{} "
      "WebView:{} TextRuns:[{}] LineBoxes:[{}]}}",
      n.ID, n.Parent, int(n.Role), Quote(n.Label), Quote(n.Value), rect(n.Bounds), n.States, n.Min, n.Max,
      n.Now, n.Step, n.SelStart, n.SelEnd, Quote(n.Placeholder), Quote(n.Description), Quote(n.KeyShortcuts),
      n.Level, int(n.Current), int(n.AutoComplete), n.PosInSet, n.SetSize, n.RowCount, n.ColCount,
      n.RowIndex, n.ColIndex, n.RowSpan, n.ColSpan, int(n.Actions), Quote(n.RoleDescription),
      ids(n.Controls), ids(n.DescribedBy), ids(n.ErrorMessage), int(n.HasPopup),
      n.WebView ? "set" : "none", runs, lines);
}

}  // namespace vesk::platform
