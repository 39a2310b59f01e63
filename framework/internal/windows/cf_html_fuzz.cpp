// CF_HTML documents from other programs, with offsets that may lie.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/internal/windows/clipboard_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::windows;
  const std::string_view doc(reinterpret_cast<const char*>(data), size);
  const auto frag = htmlFragment(doc);
  if (frag && frag->size() > doc.size()) std::abort();
  (void)htmlOffset(doc, "StartHTML:");
  // Our own documents always give their fragment back.
  if (htmlFragment(htmlData(doc)) != std::string(doc)) std::abort();
  return 0;
}
