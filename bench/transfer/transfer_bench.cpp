// Dropped files and clipboard file lists: 10,000 absolute paths with blanks and
// non-ASCII names made into transfer data and read back as a file list and as a
// URI list, against GLib doing the same with g_filename_to_uri,
// g_uri_list_extract_uris and g_filename_from_uri.
#include <glib.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "framework/transfer/transfer.h"

namespace {

constexpr int kPaths = 10000;

const std::vector<std::string>& Paths() {
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> out;
    out.reserve(kPaths);
    for (int i = 0; i < kPaths; ++i) {
      out.push_back("/home/listener/Music/Artist " + std::to_string(i % 97) +
                    "/Album \xC3\x89t\xC3\xA9 & Co (Live)/" + std::to_string(i) +
                    " - Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC #1.flac");
    }
    return out;
  }();
  return paths;
}

void BM_VeskFileList(benchmark::State& state) {
  using namespace vesk::transfer;
  for (auto _ : state) {
    auto data = FileData(Paths());
    auto files = data->Files();
    if (!files || files->size() != kPaths) state.SkipWithError("lost paths");
    benchmark::DoNotOptimize(files);
  }
  state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_VeskFileList)->Unit(benchmark::kMillisecond);

void BM_VeskURIList(benchmark::State& state) {
  using namespace vesk::transfer;
  for (auto _ : state) {
    auto data = FileData(Paths());
    // As another program would hand it over: only the URI list.
    Data incoming = New({NewItem({Bytes(kURIList, *data->Read(kURIList))})});
    auto files = incoming.Files();
    if (!files || files->size() != kPaths) state.SkipWithError("lost paths");
    benchmark::DoNotOptimize(files);
  }
  state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_VeskURIList)->Unit(benchmark::kMillisecond);

void BM_GLibURIList(benchmark::State& state) {
  for (auto _ : state) {
    std::string list;
    for (const std::string& p : Paths()) {
      gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
      if (!list.empty()) list += "\r\n";
      list += uri;
      g_free(uri);
    }
    gchar** uris = g_uri_list_extract_uris(list.c_str());
    std::vector<std::string> files;
    for (gchar** u = uris; *u; ++u) {
      gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
      if (path) files.emplace_back(path);
      g_free(path);
    }
    g_strfreev(uris);
    if (files.size() != kPaths) state.SkipWithError("lost paths");
    benchmark::DoNotOptimize(files);
  }
  state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_GLibURIList)->Unit(benchmark::kMillisecond);

}  // namespace
