/*
 * Wraps shaped text so that lines end at allowed breaks. clusterStarts and clusterBreaks prepare
 * tables, lineEndsStand tests given line ends against them, and breakClusters works out lines
 * afresh. cutSpans and shiftLines convert between whole-text positions and those of a part.
 * Cluster positions are UTF-16 units; index maps them to runes and has one entry more than the
 * text has units.
 */
#include "framework/internal/text/wordkeep.h"

#include <algorithm>

namespace vesk::text {
namespace {

// A UTF-16 position between the two units of one rune.
bool InsidePair(std::span<const int64_t> index, int64_t p) {
  // With a pair at units 1 and 2, both map to one rune, so 2 is inside.
  return p > 0 && index[static_cast<size_t>(p)] == index[static_cast<size_t>(p - 1)];
}

}  // namespace

std::vector<int64_t> clusterStarts(std::span<const clusterInfo> clusters, int64_t text_len) {
  // Running sums with a closing entry: lengths 1, 2, 1 give 0, 1, 3, 4.
  std::vector<int64_t> starts(clusters.size() + 1, 0);
  for (size_t j = 0; j < clusters.size(); ++j) starts[j + 1] = std::min(starts[j] + clusters[j].length, text_len);
  return starts;
}

std::vector<bool> clusterBreaks(std::span<const clusterInfo> clusters, std::span<const int64_t> starts,
                                std::span<const int64_t> index, size_t rune_count) {
  std::vector<bool> breaks(rune_count + 1, false);
  for (size_t j = 0; j < clusters.size(); ++j) {
    const int64_t r = index[static_cast<size_t>(starts[j + 1])];
    if (r >= 0 && static_cast<size_t>(r) < breaks.size())
      breaks[static_cast<size_t>(r)] = clusters[j].canWrapAfter || clusters[j].newline;
  }
  return breaks;
}

bool lineEndsStand(std::span<const uint32_t> line_lengths, std::span<const int64_t> index,
                   const std::vector<bool>& breaks) {
  const auto text_len = static_cast<int64_t>(index.size()) - 1;
  int64_t end = 0;
  // The last line is left out, as it ends with the text and not at a break.
  for (size_t i = 0; i + 1 < line_lengths.size(); ++i) {
    end += line_lengths[i];
    if (end <= 0 || end >= text_len || InsidePair(index, end)) return false;
    const int64_t r = index[static_cast<size_t>(end)];
    if (r < 0 || static_cast<size_t>(r) >= breaks.size() || !breaks[static_cast<size_t>(r)]) return false;
  }
  return true;
}

std::vector<std::pair<int64_t, int64_t>> breakClusters(std::span<const clusterInfo> clusters,
                                                       std::span<const int64_t> starts,
                                                       std::span<const int64_t> index,
                                                       const std::vector<bool>& breaks, float max_width,
                                                       bool no_break_words) {
  std::vector<std::pair<int64_t, int64_t>> out;
  const size_t n = clusters.size();
  const int64_t text_len = starts[n];
  auto breakAt = [&](int64_t p) {
    const int64_t r = index[static_cast<size_t>(p)];
    return r >= 0 && static_cast<size_t>(r) < breaks.size() && breaks[static_cast<size_t>(r)];
  };
  size_t idx = 0;
  for (;;) {
    size_t end = n;
    bool have_candidate = false;
    size_t candidate = 0;
    float sum = 0;
    for (size_t j = idx;; ++j) {
      if (j == n) {
        end = n;
        break;
      }
      sum += clusters[j].width;
      // Trailing whitespace may hang over the edge, and the first cluster is taken however wide it
      // is, so a line is not left empty.
      if (j > idx && !clusters[j].whitespace && sum > max_width) {
        if (have_candidate) {
          // Five clusters of 10 for "ab cd" at width 45: the fifth makes 50, so the line goes back
          // to the break after the space, giving runes 0 to 3, then 3 to 5.
          end = candidate;
        } else {
          end = j;
          if (no_break_words)
            while (end < n && starts[end] < text_len && !clusters[end - 1].newline && !breakAt(starts[end])) ++end;
        }
        break;
      }
      if (clusters[j].newline) {
        end = j + 1;
        break;
      }
      const int64_t next = starts[j + 1];
      if (next == text_len || (!InsidePair(index, next) && breakAt(next))) {
        have_candidate = true;
        candidate = j + 1;
      }
    }
    const int64_t a = index[static_cast<size_t>(starts[idx])];
    const int64_t c = index[static_cast<size_t>(starts[end])];
    // Once idx reaches n the range is empty, which ends the loop.
    if (a >= c) return out;
    out.emplace_back(a, c);
    idx = end;
  }
}

std::vector<Span> cutSpans(std::span<const Span> spans, int64_t from, int64_t to) {
  std::vector<Span> out;
  int64_t start = 0;
  for (const Span& s : spans) {
    // Ends that run backwards yield an empty span, dropped below.
    const int64_t end = std::max(s.End, start);
    const int64_t lo = std::max(start, from), hi = std::min(end, to);
    start = end;
    // Spans run back to back from 0, so the first one met starts the part.
    if (lo >= hi) continue;
    Span cut = s;
    // Relative to the part: ends 3 and 8 cut to 2..5 become 1 and 3.
    cut.End = hi - from;
    out.push_back(std::move(cut));
  }
  return out;
}

void shiftLines(std::span<shapedLine> lines, int64_t from) {
  for (auto& line : lines) {
    line.start += from;
    line.end += from;
    for (auto& run : line.runs) {
      run.start += from;
      run.end += from;
      // Negative clusters stand for no text position and stay as they are.
      for (auto& g : run.glyphs)
        if (g.Cluster >= 0) g.Cluster += from;
    }
  }
}

}  // namespace vesk::text
