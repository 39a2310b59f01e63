// What the layout benchmarks share with their JavaScript peers: the tree the
// peers lay out and the boxes they compare against ours.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/ui/engine.h"

namespace vesk::bench {

// The tree comes from the file $env names (compare.sh writes it once so that
// every side lays out the same tree), else from running the peers' generator.
inline nlohmann::json LoadTree(const char* env, const char* script) {
  std::string text;
  if (const char* path = std::getenv(env)) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error(std::string("cannot read the benchmark tree ") + path);
    text.assign(std::istreambuf_iterator<char>(in), {});
  } else {
    const std::string cmd = std::string("node ") + script;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run node for the benchmark tree");
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    if (pclose(p) != 0) throw std::runtime_error("the benchmark tree generator failed: " + cmd);
  }
  return nlohmann::json::parse(text);
}

// Writes [x, y, w, h] of each node, in the given order, as the peers write
// theirs.
inline void DumpBoxes(const char* path, const ui::engine& e, const std::vector<ui::nodeID>& order) {
  std::ofstream out(path);
  out << "[";
  for (size_t i = 0; i < order.size(); i++) {
    const ui::node& n = e.n(order[i]);
    out << (i ? "," : "") << "[" << n.x << "," << n.y << "," << n.w << "," << n.h << "]";
  }
  out << "]";
}

}  // namespace vesk::bench
