// Decoding a library page: one ItemsResponse of 10,000 items as a server sends
// them, mapped into the item model, beside a bare nlohmann-json parse of the same
// bytes. The mapping should cost at most twice the bare parse.
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/internal/emby/types.h"
#include "framework/base/json_fields.h"

namespace {

// A page of movies, series and episodes with the fields a browse query asks for,
// user data, image tags, genres, studios and a few people.
std::string MakePage(int n) {
  // The fixed seed makes every run draw the same values in the same order, so timings from
  // different runs are taken over the same page text.
  std::mt19937 rng(42);
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  const char* kTypes[] = {"Movie", "Series", "Episode"};
  const char* kGenres[] = {"Drama", "Comedy", "Action", "Science Fiction", "Documentary", "Animation"};
  for (int i = 0; i < n; ++i) {
    const char* type = kTypes[rng() % 3];
    // An ordered_json keeps its keys in the order written here, where a plain json object would
    // sort them. The 32-digit ids come from one 32-bit draw, so at least their first 24 digits are
    // zeros.
    nlohmann::ordered_json it = {
        {"Name", fmt::format("Title number {} of the collection", i)},
        {"ServerId", "2f9e3c0a8b7d4e1fa6c5b4d3e2f1a0b9"},
        {"Id", fmt::format("{:032x}", rng())},
        {"PremiereDate", "2019-06-14T00:00:00.0000000Z"},
        {"OfficialRating", "PG-13"},
        {"ChildCount", rng() % 20},
        {"CommunityRating", 5.0 + (rng() % 50) / 10.0},
        {"RunTimeTicks", 36'000'000'000LL + rng() % 36'000'000'000LL},
        {"ProductionYear", 1980 + rng() % 45},
        {"IsFolder", std::string(type) == "Series"},
        {"Type", type},
        {"Genres", {kGenres[rng() % 6], kGenres[rng() % 6]}},
        {"Studios", {{{"Name", "Studio Pictures"}, {"Id", rng() % 100000}}}},
        {"People",
         {{{"Name", "Actor One"}, {"Id", fmt::format("{:x}", rng())}, {"Role", "Lead"}, {"Type", "Actor"},
           {"PrimaryImageTag", fmt::format("{:032x}", rng())}},
          {{"Name", "Director Two"}, {"Id", fmt::format("{:x}", rng())}, {"Type", "Director"}}}},
        {"UserData",
         {{"PlaybackPositionTicks", rng() % 1000 == 0 ? 0 : rng()},
          {"PlayCount", rng() % 3},
          {"IsFavorite", rng() % 7 == 0},
          {"Played", rng() % 2 == 0},
          {"Key", fmt::format("{}", rng())}}},
        {"PrimaryImageAspectRatio", 0.6666666666666666},
        {"VideoType", "VideoFile"},
        {"ImageTags", {{"Primary", fmt::format("{:032x}", rng())}, {"Logo", fmt::format("{:032x}", rng())}}},
        {"BackdropImageTags", {fmt::format("{:032x}", rng())}},
        {"LocationType", "FileSystem"},
        {"MediaType", "Video"},
    };
    // Only episodes, about a third of the items, carry these keys, so the decoder also meets many
    // items in which they are absent.
    if (std::string(type) == "Episode") {
      it["SeriesName"] = "A Long Running Series";
      it["SeriesId"] = fmt::format("{:032x}", rng());
      it["SeasonId"] = fmt::format("{:032x}", rng());
      // The remainder is 0 to 23, and adding 1 numbers episodes from 1 to 24. Seasons run from 1
      // to 8 in the same way.
      it["IndexNumber"] = rng() % 24 + 1;
      it["ParentIndexNumber"] = rng() % 8 + 1;
      it["SeriesPrimaryImageTag"] = fmt::format("{:032x}", rng());
    }
    items.push_back(std::move(it));
  }
  // The total is three times the items present: 10,000 items come with a count of 30,000, like the
  // first page of a longer listing.
  nlohmann::ordered_json page = {{"Items", std::move(items)}, {"TotalRecordCount", n * 3}, {"StartIndex", 0}};
  return vesk::json::CompactText(page);
}

const std::string& Page() {
  // Built on the first call and kept, so both benchmarks read the same bytes. Each calls this
  // before its timed loop, which leaves the building out of the measurement.
  static const std::string page = MakePage(10'000);
  return page;
}

void BM_BareParse(benchmark::State& state) {
  const std::string& page = Page();
  for (auto _ : state) {
    // The parsed value lives for one iteration, so freeing it is timed along with the parse. The
    // decode below is timed the same way.
    nlohmann::json j = nlohmann::json::parse(page);
    benchmark::DoNotOptimize(j);
  }
  // Both cases count the input bytes, so their rates compare directly: a decode costing twice the
  // bare parse shows half its bytes per second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);

void BM_DecodeItemsResponse(benchmark::State& state) {
  const std::string& page = Page();
  for (auto _ : state) {
    auto r = vesk::json::FromText<orvan::emby::ItemsResponse>(page);
    // The result is tested before Items is read. The count must match the one given to MakePage,
    // so a decode that drops items is reported as an error, not as a fast run.
    if (!r || r->Items.size() != 10'000) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_DecodeItemsResponse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
