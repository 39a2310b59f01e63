// Decoding a Plex library page: one "/library/sections/{id}/all" reply of 10,000
// items (each with a Media, a Part, three Streams, genres and roles) decoded into
// the envelope and mapped to BaseItems, beside a bare nlohmann-json parse of the
// same bytes. Decoding and mapping should cost at most 1.5 times the bare parse.
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/internal/plex/mapping.h"
#include "app/internal/plex/records.h"

namespace {

// Builds the reply text for n items. The fixed seed makes the random fields repeat from run to
// run, and since braced lists are evaluated left to right, the draws reach the fields in the order
// written. Adding or removing an rng() call therefore changes the values that follow it. The
// ordered_json type keeps the keys in that order too, where plain json would sort them.
std::string MakePage(int n) {
  std::mt19937 rng(42);
  // Made an array explicitly, so that n = 0 gives [] and not null.
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  const char* kGenres[] = {"Drama", "Comedy", "Action", "Science Fiction", "Documentary", "Animation"};
  for (int i = 0; i < n; ++i) {
    // For 10,000 items the keys run from 10000 to 19999 and the part ids from 50000 to 59999.
    // Stream ids are part * 3 plus 0, 1 or 2, so neighbouring items don't share one: part 50000
    // has 150000 to 150002, and part 50001 starts at 150003.
    const int key = 10000 + i;
    const int part = 50000 + i;
    // The library turns a braced list into an object when each element is a pair starting with a
    // string, and into an array otherwise. The extra braces around the entries of Media, Part,
    // Stream, Genre and Role are what make those fields arrays. About one item in five gets a
    // nonzero viewOffset, at the cost of one more draw, so items don't all use the same number of
    // random values.
    nlohmann::ordered_json it = {
        {"ratingKey", fmt::format("{}", key)},
        {"key", fmt::format("/library/metadata/{}", key)},
        {"guid", fmt::format("plex://movie/{:024x}", rng())},
        {"studio", "Studio Pictures"},
        {"type", "movie"},
        {"title", fmt::format("Title number {} of the collection", i)},
        {"contentRating", "PG-13"},
        {"summary", "A long summary of the film that goes on for a while, as summaries do, with a twist."},
        {"rating", 5.0 + (rng() % 50) / 10.0},
        {"audienceRating", 5.0 + (rng() % 50) / 10.0},
        {"viewCount", rng() % 3},
        {"viewOffset", rng() % 5 == 0 ? static_cast<int64_t>(rng() % 3'000'000) : 0},
        {"year", 1980 + rng() % 45},
        {"tagline", "Every story has an end."},
        {"thumb", fmt::format("/library/metadata/{}/thumb/{}", key, 1700000000 + rng() % 1000)},
        {"art", fmt::format("/library/metadata/{}/art/{}", key, 1700000000 + rng() % 1000)},
        {"duration", 5'400'000 + rng() % 3'600'000},
        {"originallyAvailableAt", "2019-06-14"},
        {"addedAt", 1600000000 + rng() % 100000000},
        {"updatedAt", 1600000000 + rng() % 100000000},
        {"Media",
         {{{"id", part},
           {"duration", 5'400'000},
           {"bitrate", 8000 + rng() % 20000},
           {"width", 1920},
           {"height", 1080},
           {"aspectRatio", 1.78},
           {"audioChannels", 6},
           {"audioCodec", "eac3"},
           {"videoCodec", "hevc"},
           {"videoResolution", "1080"},
           {"container", "mkv"},
           {"videoFrameRate", "24p"},
           {"Part",
            {{{"id", part},
              {"key", fmt::format("/library/parts/{}/1700000000/file.mkv", part)},
              {"duration", 5'400'000},
              {"file", fmt::format("/data/Movies/Title {0}/Title {0}.mkv", i)},
              {"size", 4'000'000'000LL + rng() % 1'000'000'000},
              {"container", "mkv"},
              {"Stream",
               {{{"id", part * 3},
                 {"streamType", 1},
                 {"default", true},
                 {"codec", "hevc"},
                 {"index", 0},
                 {"bitrate", 8000},
                 {"colorTrc", "smpte2084"},
                 {"height", 1080},
                 {"width", 1920},
                 {"displayTitle", "1080p (HEVC Main 10 HDR)"},
                 {"extendedDisplayTitle", "1080p (HEVC Main 10 HDR)"}},
                {{"id", part * 3 + 1},
                 {"streamType", 2},
                 {"default", true},
                 {"codec", "eac3"},
                 {"index", 1},
                 {"channels", 6},
                 {"bitrate", 640},
                 {"language", "English"},
                 {"languageTag", "en"},
                 {"languageCode", "eng"},
                 {"audioChannelLayout", "5.1(side)"},
                 {"displayTitle", "English (EAC3 5.1)"},
                 {"extendedDisplayTitle", "English (EAC3 5.1)"}},
                {{"id", part * 3 + 2},
                 {"streamType", 3},
                 {"codec", "srt"},
                 {"index", 2},
                 {"language", "English"},
                 {"languageCode", "eng"},
                 {"displayTitle", "English (SRT)"},
                 {"extendedDisplayTitle", "English (SRT External)"},
                 {"key", fmt::format("/library/streams/{}", part * 3 + 2)}}}}}}}}}},
        {"Genre", {{{"tag", kGenres[rng() % 6]}}, {{"tag", kGenres[rng() % 6]}}}},
        {"Director", {{{"tag", "Director Two"}}}},
        {"Role",
         {{{"tag", "Actor One"}, {"role", "Lead"}, {"id", rng() % 100000}},
          {{"tag", "Actor Three"}, {"role", "Friend"}, {"id", rng() % 100000}}}},
    };
    items.push_back(std::move(it));
  }
  // The items are moved in, which spares a deep copy of the whole tree; the local array must not
  // be read afterwards. Equal size and totalSize present the page as the complete library.
  nlohmann::ordered_json page = {
      {"MediaContainer", {{"size", n}, {"totalSize", n}, {"offset", 0}, {"Metadata", std::move(items)}}}};
  // Without an indent argument, dump writes compact text, so no time goes into skipping
  // whitespace.
  return page.dump();
}

// Built on the first call and kept, so both benchmarks read the same bytes. They call it before
// their loops, which keeps the building out of the timings.
const std::string& Page() {
  static const std::string page = MakePage(10'000);
  return page;
}

// The baseline: text to a generic tree, with no typed records.
void BM_BareParse(benchmark::State& state) {
  const std::string& page = Page();
  for (auto _ : state) {
    // The tree is local to the iteration, so freeing it is timed along with parsing. The decoding
    // benchmark likewise frees its envelope and items in each round.
    nlohmann::json j = nlohmann::json::parse(page);
    benchmark::DoNotOptimize(j);
  }
  // Iterations times page size gives a throughput figure. The other benchmark reports it from the
  // same bytes, so the two can be compared directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);

// Each iteration decodes the text afresh, because the mapping below consumes the envelope's
// records.
void BM_DecodeAndMap(benchmark::State& state) {
  const std::string& page = Page();
  for (auto _ : state) {
    auto env = vesk::json::FromText<orvan::plex::plexEnvelope>(page);
    if (!env || env->MediaContainer.Metadata.size() != 10'000) state.SkipWithError("decode failed");
    std::vector<orvan::emby::BaseItem> items;
    // The count is known by now, so the vector is allocated once and doesn't move items while it
    // grows.
    items.reserve(env->MediaContainer.Metadata.size());
    // Each record is passed on as an rvalue, so the mapping may take over its strings instead of
    // copying them. The records must not be read after this.
    for (auto& m : env->MediaContainer.Metadata) items.push_back(orvan::plex::mapPlexItem(std::move(m)));
    benchmark::DoNotOptimize(items);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
// Same unit as the bare parse, so the ratio can be read straight from the two rows.
BENCHMARK(BM_DecodeAndMap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
