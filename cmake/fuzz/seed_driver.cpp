// Runs a fuzz target once over each of its seed inputs, as an ordinary test.
//
// Usage: <target> <seed folder or file>...
// The seeds include inputs that once crashed, so running them in the Release and
// sanitizer builds keeps each fixed fault fixed. A target without any seed fails:
// a seed folder that went missing would otherwise pass silently.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> seeds;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    fs::path arg(argv[i]);
    if (fs::is_directory(arg, ec)) {
      for (const auto& entry : fs::directory_iterator(arg, ec))
        if (entry.is_regular_file()) seeds.push_back(entry.path());
    } else if (fs::is_regular_file(arg, ec)) {
      seeds.push_back(arg);
    }
    if (ec) {
      Say("cannot read " + arg.string() + ": " + ec.message());
      return 1;
    }
  }
  if (seeds.empty()) {
    Say("no seed inputs found");
    return 1;
  }
  std::sort(seeds.begin(), seeds.end());
  for (const auto& seed : seeds) {
    std::ifstream in(seed, std::ios::binary);
    if (!in) {
      Say("cannot read " + seed.string());
      return 1;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Printed first, so the input that crashed is the last line of the output.
    Say("seed " + seed.filename().string() + " (" + std::to_string(bytes.size()) + " bytes)");
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  Say("ran " + std::to_string(seeds.size()) + " seeds");
  return 0;
}
