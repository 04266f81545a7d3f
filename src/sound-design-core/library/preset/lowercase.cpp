#include "sound-design-core/library/preset/lowercase.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "base/utf8.hpp"

namespace qz::sound_design::preset {
namespace {

struct LowerPair {
  char32_t from;
  char32_t to;
};
// Both ends belong to the range.
struct ScalarRange {
  char32_t first;
  char32_t last;
};

#include "sound-design-core/library/preset/lowercase_table.inc"

constexpr char32_t kCapitalSigma = 0x3A3;
constexpr char32_t kSmallSigma = 0x3C3;
constexpr char32_t kFinalSigma = 0x3C2;
constexpr char32_t kCapitalIWithDot = 0x130;

// Finds the last range that starts at or below c, the only one that can hold it. This needs ranges
// sorted by first and not overlapping; the begin check covers a c below them all.
bool in_ranges(std::span<const ScalarRange> ranges, char32_t c) {
  auto it =
      std::upper_bound(ranges.begin(), ranges.end(), c, [](char32_t v, const ScalarRange& r) { return v < r.first; });
  return it != ranges.begin() && c <= std::prev(it)->last;
}

// The binary search needs the pairs sorted by their from value.
char32_t simple_lower(char32_t c) {
  const std::span<const LowerPair> pairs(kLowerPairs);
  auto it = std::lower_bound(pairs.begin(), pairs.end(), c, [](const LowerPair& p, char32_t v) { return p.from < v; });
  return it != pairs.end() && it->from == c ? it->to : c;
}

// Final sigma: a cased letter before it and none after it, case-ignorable
// characters skipped on both sides.
bool is_final_sigma(const std::vector<char32_t>& text, std::size_t at) {
  std::size_t i = at;
  while (i > 0 && in_ranges(kIgnorableRanges, text[i - 1])) --i;
  if (i == 0 || !in_ranges(kCasedRanges, text[i - 1])) return false;
  std::size_t j = at + 1;
  while (j < text.size() && in_ranges(kIgnorableRanges, text[j])) ++j;
  return j == text.size() || !in_ranges(kCasedRanges, text[j]);
}

}  // namespace

std::string to_lowercase(std::string_view text) {
  std::vector<char32_t> scalars;
  scalars.reserve(text.size());
  while (!text.empty()) {
    auto d = base::utf8::decode(text);
    if (!d) {  // not reached for checked input; keep the byte's place
      scalars.push_back(0xFFFD);
      // Dropping one byte guarantees progress, so the loop ends on malformed input too.
      text.remove_prefix(1);
      continue;
    }
    scalars.push_back(d->scalar);
    text.remove_prefix(d->length);
  }
  std::string out;
  out.reserve(scalars.size());
  for (std::size_t i = 0; i < scalars.size(); ++i) {
    const char32_t c = scalars[i];
    if (c == kCapitalSigma) {
      // In "ΟΔΟΣ" a cased letter precedes the sigma and the text ends after it, so it becomes "ς";
      // a lone "Σ" has no letter before it and becomes "σ".
      base::utf8::append(out, is_final_sigma(scalars, i) ? kFinalSigma : kSmallSigma);
    } else if (c == kCapitalIWithDot) {
      // This capital becomes two scalars, i and a combining dot above, which a one-to-one pair
      // cannot express.
      base::utf8::append(out, U'i');
      base::utf8::append(out, char32_t{0x307});
    } else {
      base::utf8::append(out, simple_lower(c));
    }
  }
  return out;
}

}  // namespace qz::sound_design::preset
