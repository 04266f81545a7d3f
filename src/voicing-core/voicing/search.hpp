#pragma once
// Two-handed keyboard voicings of a chord symbol, searched over at most four
// right-hand inversions and ranked by cost (missing shell tones, hand widths,
// distance from the keyboard centre, inversion), cheapest first.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "voicing-core/voicing/hand.hpp"

namespace qz::voicing {

struct VoicingCandidate {
  std::string chord;  // canonical text
  HandVoicing left;
  HandVoicing right;
  std::vector<std::uint8_t> covered;  // distinct pitch classes of both hands, ascending
  std::vector<std::uint8_t> missing;  // shell pitch classes no hand plays, in shell order
  std::uint64_t inversion = 0;
  float cost = 0.0f;
};

// 12 x missing + 0.8 x max(right span - 15, 0) + 0.5 x max(left span - 12, 0)
// + 0.08 x |mean right pitch - 64| + inversion.
float cost(const HandVoicing& left, const HandVoicing& right, std::uint64_t missing, std::uint64_t inversion);

struct VoicingSearch {
  static constexpr std::uint64_t kMaxInversions = 4;

  [[nodiscard]] static Result<std::vector<VoicingCandidate>, VoicingError> for_symbol(std::string_view symbol,
                                                                                      const VoicingSettings& settings);
};

}  // namespace qz::voicing
