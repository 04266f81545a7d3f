#pragma once
// The bass hand limits and catalog reachability error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "arranger-core/model/bass_codes.hpp"
#include "arranger-core/model/fretboard_error.hpp"

namespace qz::arranger {

// The bass hand limits and catalog reachability error.
#define QZ_EQ(T) friend bool operator==(const T&, const T&) = default
struct BassReachabilityError {
  struct MixedAttacks {
    QZ_EQ(MixedAttacks);
  };
  struct ReferenceChangesScore {
    std::uint64_t input_event;
    QZ_EQ(ReferenceChangesScore);
  };
  struct RealizationRemovesNote {
    QZ_EQ(RealizationRemovesNote);
  };
  struct CatalogContour {
    std::uint64_t from;
    std::uint64_t to;
    std::string_view retained;  // one of the contour rule texts
    std::uint8_t interval;
    std::optional<FretboardPlanError> retry;
    QZ_EQ(CatalogContour);
  };
  struct CatalogUnreachable {
    FretboardPlanError error;
    BassPluckMode mode;
    BassKind kind;
    QZ_EQ(CatalogUnreachable);
  };

  std::variant<MixedAttacks, ReferenceChangesScore, RealizationRemovesNote, CatalogContour, CatalogUnreachable> value;

  QZ_EQ(BassReachabilityError);
#undef QZ_EQ
};

std::string message(const BassReachabilityError& error);

}  // namespace qz::arranger
