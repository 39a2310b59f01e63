// Feeds server-sent fields (dates, durations, positions, names, stream and
// person fields) through the display formatters in both languages. Whatever a
// server sends, a formatter gives a string and never crashes; a premiere date
// it shows names a real day.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "app/internal/app/app.h"
#include "framework/base/numbers.h"
#include "framework/base/testing/temp_dir.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

int64_t TakeInt(std::string_view& in) {
  int64_t v = 0;
  size_t n = std::min<size_t>(sizeof v, in.size());
  // An empty input may come without any buffer, and memcpy takes no null
  // pointer even for no bytes.
  if (n > 0) std::memcpy(&v, in.data(), n);
  in.remove_prefix(n);
  return v;
}

std::string TakeText(std::string_view& in) {
  size_t n = in.empty() ? 0 : std::min<size_t>(static_cast<unsigned char>(in.front()), in.size() - 1);
  if (!in.empty()) in.remove_prefix(1);
  std::string out(in.substr(0, n));
  in.remove_prefix(n);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vesk::testing::TempDir dir("orvan-format-fuzz");
  static std::shared_ptr<orvan::app::App> app = orvan::app::App::New(nullptr, dir.path());
  std::string_view in(reinterpret_cast<const char*>(data), size);

  orvan::emby::BaseItem item;
  item.RunTimeTicks = TakeInt(in);
  item.UserData.PlaybackPositionTicks = TakeInt(in);
  item.ProductionYear = TakeInt(in);
  item.ParentIndexNumber = TakeInt(in);
  item.IndexNumber = TakeInt(in);
  item.PremiereDate = TakeText(in);
  item.Type = TakeText(in);
  item.SeriesName = TakeText(in);
  item.OfficialRating = TakeText(in);
  orvan::emby::Person person;
  person.Role = TakeText(in);
  person.Type = TakeText(in);
  orvan::emby::MediaStream stream;
  stream.DisplayTitle = TakeText(in);
  stream.Language = TakeText(in);
  stream.Codec = TakeText(in);
  stream.Index = TakeInt(in);
  orvan::mpv::Track track;
  track.Title = TakeText(in);
  track.Lang = TakeText(in);
  track.Codec = TakeText(in);
  track.ID = static_cast<int>(TakeInt(in));

  for (const char* lang : {"en", "zh"}) {
    app->langMode.Set(lang);
    (void)app->fmtRuntime(item.RunTimeTicks);
    (void)app->fmtRemaining(item);
    (void)app->fmtSubtitleLine(item);
    (void)app->fmtPersonRole(person);
    (void)app->fmtItemType(item.Type);
    (void)app->fmtStreamLabel(stream);
    (void)app->fmtMPVTrackLabel(track);
    std::string premiere = app->fmtPremiere(item);
    if (!premiere.empty()) {
      Check(item.PremiereDate.size() >= 10 && item.PremiereDate[4] == '-' && item.PremiereDate[7] == '-');
      const auto month = vesk::ParseDigits<int>(std::string_view(item.PremiereDate).substr(5, 2));
      const auto day = vesk::ParseDigits<int>(std::string_view(item.PremiereDate).substr(8, 2));
      Check(month && day && *month >= 1 && *month <= 12 && *day >= 1 && *day <= 31);
    }
  }
  return 0;
}
