#include "cli/cli_similar.hpp"

#include <algorithm>
#include <vector>

#include "util/utf8.hpp"

namespace vellumor {

namespace {

// Above this a candidate counts as close: "bar" still suggests "baz".
constexpr double kCloseEnough = 0.7;

// The text cut into its code points (a stray byte counts as one); equal
// pieces are equal code points.
std::vector<std::string_view> code_points(std::string_view text) {
  std::vector<std::string_view> points;
  while (!text.empty()) {
    std::size_t length = std::max<std::size_t>(utf8_sequence_length(text), 1);
    points.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return points;
}

}  // namespace

double jaro_similarity(std::string_view a_text, std::string_view b_text) {
  std::vector<std::string_view> a = code_points(a_text);
  std::vector<std::string_view> b = code_points(b_text);
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;

  std::size_t window = std::max(a.size(), b.size()) / 2;
  window = window > 0 ? window - 1 : 0;
  std::vector<bool> a_matched(a.size()), b_matched(b.size());
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::size_t lo = i > window ? i - window : 0;
    std::size_t hi = std::min(b.size(), i + window + 1);
    for (std::size_t j = lo; j < hi; ++j) {
      if (!b_matched[j] && a[i] == b[j]) {
        a_matched[i] = b_matched[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;

  std::size_t half_transpositions = 0;
  std::size_t j = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_matched[j]) ++j;
    if (a[i] != b[j]) ++half_transpositions;
    ++j;
  }
  // Whole transpositions: two mismatched positions make one, an odd one left over counts for none.
  const std::size_t transpositions = half_transpositions / 2;
  auto m = static_cast<double>(matches);
  auto t = static_cast<double>(transpositions);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + (m - t) / m) / 3.0;
}

std::optional<std::string_view> closest_candidate(std::string_view given,
                                                  std::span<const std::string_view> candidates) {
  std::optional<std::string_view> best;
  double best_score = kCloseEnough;
  for (std::string_view candidate : candidates) {
    double score = jaro_similarity(given, candidate);
    if (score > kCloseEnough && score >= best_score) {
      best = candidate;
      best_score = score;
    }
  }
  return best;
}

}  // namespace vellumor
