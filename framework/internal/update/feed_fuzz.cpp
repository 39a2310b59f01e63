// The release lists that pick the update feed come from the release host. Any
// list either fails or names a feed of the same repository whose tag fills one
// path segment: no tag moves the feed to another folder or host.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "framework/base/context.h"
#include "framework/internal/update/feed.h"

namespace {

class StringBody : public vesk::update::Body {
 public:
  explicit StringBody(std::string_view data) : data_(data) {}
  vesk::Result<size_t> Read(char* buf, size_t n) override {
    size_t k = std::min(n, data_.size() - pos_);
    std::copy_n(data_.data() + pos_, k, buf);
    pos_ += k;
    return k;
  }
  vesk::Status Close() override { return vesk::Ok(); }

 private:
  std::string data_;
  size_t pos_ = 0;
};

// One path segment: no separator, and neither "." nor "..".
void CheckSegment(std::string_view s) {
  if (s.empty() || s == "." || s == ".." || s.find_first_of("/\\?#") != std::string_view::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::update;
  static const bool set = [] {
    SetFeedOrigins({"https://web.test", "https://api.test"});
    return true;
  }();
  (void)set;
  // Every page of the list is the input.
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  const FetchFunc fetch = [page](const vesk::Context&, const std::string&) -> vesk::Result<std::unique_ptr<Body>> {
    return std::make_unique<StringBody>(page);
  };
  const vesk::Context ctx;
  const std::string head = "https://web.test/o/r/releases/download/";
  const std::string asset = "/update-linux-amd64.json";
  if (auto feed = ResolveFeed(ctx, head + "v{version}" + asset, fetch)) {
    if (!feed->starts_with(head) || !feed->ends_with(asset)) std::abort();
    CheckSegment(std::string_view(*feed).substr(head.size(), feed->size() - head.size() - asset.size()));
  }
  if (auto feed = ResolvePrereleaseFeed(ctx, head + "v{version}" + asset, fetch)) {
    if (!feed->starts_with(head) || !feed->ends_with(asset)) std::abort();
    CheckSegment(std::string_view(*feed).substr(head.size(), feed->size() - head.size() - asset.size()));
  }
  return 0;
}
