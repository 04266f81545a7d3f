#pragma once
// The groove feel as the style and option records store it: an optional
// `rhythm::Feel`. Records elsewhere spell "no feel" as kind 3; these helpers
// keep that mapping and the swing-ratio rule in one place.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.hpp"

#include "rhythm-core/feel/groove.hpp"
#include "rhythm-core/feel/rhythm_error.hpp"

namespace qz::arranger::feel_codes {

inline constexpr std::uint32_t kStraight = 0;
inline constexpr std::uint32_t kSwing = 1;
inline constexpr std::uint32_t kTriplet = 2;
inline constexpr std::uint32_t kNone = 3;

inline std::uint32_t kind_code(const std::optional<rhythm::Feel>& feel) {
  return feel ? static_cast<std::uint32_t>(feel->kind) : kNone;
}

inline constexpr rhythm::Feel straight() { return rhythm::Feel::straight(); }
inline constexpr rhythm::Feel swing(float ratio) { return rhythm::Feel::swing(ratio); }
inline constexpr rhythm::Feel triplet() { return rhythm::Feel::triplet(); }

inline bool is_swing(const rhythm::Feel& feel) { return feel.kind == rhythm::FeelKind::Swing; }

// A swing feel needs a finite ratio in 1..=3; other feels carry no rule.
inline bool has_valid_ratio(const rhythm::Feel& feel) {
  if (!is_swing(feel)) return true;
  return std::isfinite(feel.ratio) && feel.ratio >= rhythm::Feel::kMinSwingRatio &&
         feel.ratio <= rhythm::Feel::kMaxSwingRatio;
}

// The rhythm vocabulary's check of a feel's ratio.
[[nodiscard]] inline Result<void, rhythm::RhythmError> check_ratio(const rhythm::Feel& feel) {
  if (has_valid_ratio(feel)) return {};
  return std::unexpected(rhythm::RhythmError::InvalidSwingRatio);
}

}  // namespace qz::arranger::feel_codes
