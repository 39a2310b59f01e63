// Text ranges of the provider's Text pattern: pairs of code-point offsets into
// one element's value, with the text units, movement, comparison, search and
// formatting attributes of ITextRangeProvider.
//
// Ownership: a range holds one reference on its element for its whole life,
// so the element object outlives every range over it. Ranges with references
// are in the live set; methods taking another range accept only live ones.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_UIA_TEXT_H_
#define FRAMEWORK_INTERNAL_WINDOWS_UIA_TEXT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "framework/internal/windows/uia_model.h"

namespace vesk::windows {

namespace text_unit {
inline constexpr int32_t kCharacter = 0, kFormat = 1, kWord = 2, kLine = 3, kParagraph = 4, kPage = 5,
                         kDocument = 6;
}

class uiaTextRange {
 public:
  uiaTextRange() = default;
  virtual ~uiaTextRange() = default;
  uiaTextRange(const uiaTextRange&) = delete;
  uiaTextRange& operator=(const uiaTextRange&) = delete;

  // Counts 1; refreshes the element's text cache, clamps, enters the live set
  // and adds a reference to |e|.
  static uiaRef<uiaTextRange> make(uiaElement* e, int64_t start, int64_t end);
  static bool live(const uiaTextRange* r);

  void addRef() { ++refs; }
  void release();

  hresult clone(uiaRef<uiaTextRange>& out) const;
  bool compare(const uiaTextRange* other) const;
  hresult compareEndpoints(int32_t endpoint, const uiaTextRange* other, int32_t other_endpoint,
                           int32_t& out) const;
  hresult expandToEnclosingUnit(int32_t unit);
  hresult findAttribute(int32_t attribute, const uiaValue& value, bool backward, uiaRef<uiaTextRange>& out);
  hresult findText(const std::string& text, bool backward, bool ignore_case, uiaRef<uiaTextRange>& out);
  hresult attributeValue(int32_t attribute, uiaValue& out);
  // Empty for an empty range, else the element's rectangle.
  hresult boundingRectangles(std::vector<double>& out);
  hresult enclosingElement(uiaRef<uiaElement>& out) const;
  // |max_length| in UTF-16 units; negative keeps all.
  hresult getText(int32_t max_length, std::u16string& out);
  hresult move(int32_t unit, int32_t count, int32_t& moved);
  hresult moveEndpointByUnit(int32_t endpoint, int32_t unit, int32_t count, int32_t& moved);
  hresult moveEndpointByRange(int32_t endpoint, const uiaTextRange* other, int32_t other_endpoint);
  hresult select();
  hresult addToSelection() { return kUIA_E_INVALIDOPERATION; }
  hresult removeFromSelection() { return kUIA_E_INVALIDOPERATION; }
  hresult scrollIntoView();

  int32_t refs = 1;
  uiaElement* e = nullptr;
  int64_t start = 0, end = 0;

 private:
  // Dead element: not available; else the cache refreshed and the range clamped.
  hresult guard();
  int64_t size() const { return static_cast<int64_t>(e->textRunes.size()); }
  bool isBoundary(int64_t i, int32_t unit) const;
  int64_t next(int64_t a, int32_t unit) const;
  int64_t prev(int64_t a, int32_t unit) const;
  int32_t moveEndpoint(int32_t endpoint, int32_t unit, int32_t count);
  uiaValue formatAt(int64_t pos, int32_t attribute) const;
  uiaValue formatOver(int64_t from, int64_t to, int32_t attribute) const;
};

// Word classes: 1 letters, decimal digits and "_", 0 white space, 2 the rest.
int wordClass(char32_t c);
// Unicode simple (one-to-one) lower case.
char32_t simpleLower(char32_t c);
// Code points of UTF-8 text, U+FFFD per bad byte.
std::vector<char32_t> decodeRunes(std::string_view s);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_UIA_TEXT_H_
