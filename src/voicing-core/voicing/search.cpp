/*
 * Ranks two-handed voicings of a chord symbol, cheapest first. The symbol is parsed and the key
 * ranges are checked, then one left hand is built and shared by every candidate, and each
 * inversion tried gets its own right hand and cost. The left hand comes first because a slash bass
 * can raise the lowest key the right hand may use. A failing stage returns its error at once, but
 * an inversion without notes is merely skipped.
 */
#include "voicing-core/voicing/search.hpp"

#include <algorithm>
#include <cmath>

#include "base/stable_sort.hpp"

namespace qz::voicing {
namespace {

bool valid(KeyRange range) { return range.low <= range.high && range.low >= 0 && range.high <= 127; }

// Disjoint ranges give low above high, such as 60..108 with 28..55 giving 60..55, so the caller
// must test the result.
KeyRange intersect(KeyRange a, KeyRange b) { return KeyRange{std::max(a.low, b.low), std::min(a.high, b.high)}; }

}  // namespace

// Lower is better. Left 36, 43 and right 64, 67, 72 with nothing missing at inversion 1 have free
// spans of 7 and 8 and a right-hand mean of about 67.67, so the cost is 0.08 x 3.67 + 1, about
// 1.29.
float cost(const HandVoicing& left, const HandVoicing& right, std::uint64_t missing, std::uint64_t inversion) {
  float sum = 0.0f;
  for (const VoicedNote& note : right.notes) sum += static_cast<float>(note.pitch);
  const float mean = sum / static_cast<float>(right.notes.empty() ? 1 : right.notes.size());
  return 12.0f * static_cast<float>(missing) + 0.8f * static_cast<float>(std::max(right.span - 15, 0)) +
         0.5f * static_cast<float>(std::max(left.span - 12, 0)) + 0.08f * std::fabs(mean - 64.0f) +
         static_cast<float>(inversion);
}

Result<std::vector<VoicingCandidate>, VoicingError> VoicingSearch::for_symbol(std::string_view symbol,
                                                                              const VoicingSettings& settings) {
  auto chord = harmony::ChordSymbol::parse(symbol);
  if (!chord) return std::unexpected(VoicingError{VoicingErrorKind::Chord, std::move(chord.error())});
  const VoicingError invalid_range{VoicingErrorKind::InvalidRange};
  if (!valid(settings.keyboard) || !valid(settings.left) || !valid(settings.right)) {
    return std::unexpected(invalid_range);
  }
  const KeyRange left_range = intersect(settings.keyboard, settings.left);
  KeyRange right_range = intersect(settings.keyboard, settings.right);
  if (left_range.low > left_range.high || right_range.low > right_range.high) return std::unexpected(invalid_range);

  const bool slash = chord->bass != harmony::kNoBass;
  auto left = hand::left_hand(*chord, slash ? chord->bass : chord->root, left_range.low, left_range.high, settings);
  if (!left) return std::unexpected(left.error());
  if (slash) {
    // The bass is the left hand's lowest note, so this keeps the right hand from going beneath it.
    right_range.low = std::max(right_range.low, left->notes.front().pitch);
    if (right_range.low > right_range.high) return std::unexpected(VoicingError{VoicingErrorKind::NoVoicing});
  }

  // Inversions index into this list, so it has to be ascending and free of duplicates; an empty
  // one falls back to the root alone.
  std::vector<std::uint8_t> tones = chord->tones;
  std::sort(tones.begin(), tones.end());
  tones.erase(std::unique(tones.begin(), tones.end()), tones.end());
  if (tones.empty()) tones.push_back(0);
  const std::vector<std::uint8_t> shell = harmony::ChordSymbol::shell_pitch_classes(*chord);
  const std::uint64_t inversions = std::min<std::uint64_t>(tones.size(), kMaxInversions);

  std::vector<VoicingCandidate> candidates;
  candidates.reserve(inversions);
  for (std::uint64_t j = 0; j < inversions; ++j) {
    auto notes = hand::voice_candidates(*chord, tones, j, right_range.low, right_range.high, settings);
    if (notes.empty()) continue;
    VoicingCandidate candidate;
    candidate.chord = chord->text;
    candidate.left = *left;
    candidate.right = HandVoicing::make(std::move(notes));
    // Both hands count, so a shell tone played only by the left hand is not missing.
    for (const HandVoicing* h : {&candidate.left, &candidate.right}) {
      for (const VoicedNote& note : h->notes) candidate.covered.push_back(note.pitch_class);
    }
    std::sort(candidate.covered.begin(), candidate.covered.end());
    candidate.covered.erase(std::unique(candidate.covered.begin(), candidate.covered.end()), candidate.covered.end());
    for (const std::uint8_t pc : shell) {
      if (!std::binary_search(candidate.covered.begin(), candidate.covered.end(), pc)) candidate.missing.push_back(pc);
    }
    candidate.inversion = j;
    candidate.cost = cost(candidate.left, candidate.right, candidate.missing.size(), j);
    candidates.push_back(std::move(candidate));
  }
  if (candidates.empty()) return std::unexpected(VoicingError{VoicingErrorKind::NoVoicing});
  base::stable_sort(candidates, [](const VoicingCandidate& a, const VoicingCandidate& b) {
    if (a.cost < b.cost) return true;
    if (b.cost < a.cost) return false;
    // Each candidate has its own inversion, so equal costs still give one fixed order.
    return a.inversion < b.inversion;
  });
  const std::uint64_t wanted = std::clamp<std::uint64_t>(settings.max_results, 1, VoicingSettings::kMaxResults);
  if (candidates.size() > wanted) candidates.resize(wanted);
  return candidates;
}

}  // namespace qz::voicing
