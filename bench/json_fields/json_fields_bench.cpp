// Cost of mapping a large server reply onto the item model, against the bare
// parse of the same text. The reply is shaped like an Emby/Jellyfin library page
// of 10,000 episodes.
#include <benchmark/benchmark.h>

#include "app/internal/emby/types.h"

namespace {

// Each value depends only on the index, so the text is the same in every run. A count of 0 still
// gives valid JSON with an empty Items array.
std::string MakeReply(int items) {
  std::string out = R"({"Items":[)";
  for (int i = 0; i < items; ++i) {
    // The comma goes before each item but the first, so none trails the last.
    if (i) out += ',';
    // Doubled braces come out as single JSON braces, and numbered fields let one argument fill
    // several places. Episodes are grouped 24 to a season and 240 to a series: item 245 has
    // IndexNumber 6, ParentIndexNumber 11, series 1, a position of 245000 and Played true. The LL
    // suffixes keep the tick values in 64 bits, as 26000000000 does not fit in 32. People carry
    // both number and string Ids, so the text holds both forms.
    out += fmt::format(
        R"({{"Name":"Episode {0} of a series with a fairly long title","ServerId":"0123456789abcdef0123456789abcdef",)"
        R"("Id":"{0:032x}","Etag":"a1b2c3","DateCreated":"2023-01-02T03:04:05.0000000Z","CanDelete":false,)"
        R"("CanDownload":true,"HasSubtitles":true,"Container":"mkv","SortName":"episode {0}",)"
        R"("PremiereDate":"2021-05-06T00:00:00.0000000Z","OfficialRating":"TV-14","CommunityRating":7.9,)"
        R"("RunTimeTicks":{1},"ProductionYear":2021,"IndexNumber":{2},"ParentIndexNumber":{3},"IsFolder":false,)"
        R"("Type":"Episode","ParentLogoItemId":"{4:032x}","ParentBackdropItemId":"{4:032x}",)"
        R"("ParentBackdropImageTags":["b{0}"],"UserData":{{"PlaybackPositionTicks":{5},"PlayCount":1,)"
        R"("IsFavorite":false,"Played":{6},"Key":"k{0}","UnplayedItemCount":0,)"
        R"("LastPlayedDate":"2024-01-01T10:00:00.0000000Z"}},"SeriesName":"Some Series","SeriesId":"{4:032x}",)"
        R"("SeasonId":"{7:032x}","SeriesPrimaryImageTag":"sp{4}","SeasonName":"Season {3}",)"
        R"("VideoType":"VideoFile","ImageTags":{{"Primary":"p{0}","Thumb":"t{0}"}},"BackdropImageTags":[],)"
        R"("ParentLogoImageTag":"l{4}","ImageBlurHashes":{{"Primary":{{"p{0}":"WHAT3v~qof"}}}},)"
        R"("LocationType":"FileSystem","MediaType":"Video","People":[{{"Name":"Actor {0}","Id":{0},)"
        R"("Role":"Lead","Type":"Actor","PrimaryImageTag":"pa{0}"}},{{"Name":"Director","Id":"d{0}",)"
        R"("Type":"Director"}}],"Studios":[{{"Name":"Studio","Id":77}}],"Genres":["Drama","Crime"]}})",
        i, 26000000000LL + i, i % 24 + 1, i / 24 + 1, i / 240, i * 1000LL, i % 2 ? "true" : "false", i / 24);
  }
  // The total is a literal, so it has to change together with the count that Reply() passes and
  // the size checked in BM_ParseAndMap.
  out += R"(],"TotalRecordCount":10000,"StartIndex":0})";
  return out;
}

// Built on the first call and then shared, so the benchmarks work on identical text and their
// times can be compared.
const std::string& Reply() {
  static const std::string reply = MakeReply(10000);
  return reply;
}

void BM_Parse(benchmark::State& state) {
  for (auto _ : state) {
    auto j = vesk::json::Json::parse(Reply());
    benchmark::DoNotOptimize(j);
  }
  // Total bytes over all iterations, from which the library derives a throughput. BM_ParseAndMap
  // sets the same figure, so the two rates differ only by the cost of mapping.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Reply().size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_ParseAndMap(benchmark::State& state) {
  for (auto _ : state) {
    auto r = vesk::json::FromText<orvan::emby::ItemsResponse>(Reply());
    // The result is tested before its Items are read, and the count guards against timing a decode
    // that dropped items.
    if (!r || r->Items.size() != 10000) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Reply().size()));
}
BENCHMARK(BM_ParseAndMap)->Unit(benchmark::kMillisecond);

// Mapping alone, from a parsed tree that is kept (strings are copied).
void BM_MapFromTree(benchmark::State& state) {
  // Parsed once outside the timed loop and const, so each turn maps the same intact tree and no
  // parsing is counted.
  const auto tree = vesk::json::Json::parse(Reply());
  for (auto _ : state) {
    auto r = vesk::json::Decode<orvan::emby::ItemsResponse>(tree);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_MapFromTree)->Unit(benchmark::kMillisecond);

void BM_Encode(benchmark::State& state) {
  // Decoding happens before the loop, so only ToText() is timed. The items are not changed between
  // turns, and each turn builds a new string.
  auto items = vesk::json::FromText<orvan::emby::ItemsResponse>(Reply()).value();
  for (auto _ : state) {
    std::string text = vesk::json::ToText(items);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
