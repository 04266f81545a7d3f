#pragma once
// Swing feels: the mapping of straight positions to performed positions and
// back, in beat units, in quarter notes within a meter, and exactly in
// integer ticks. Compound meters (3/8, 6/8, 12/8, 6/16 ...) stay straight.

#include <cstdint>

#include "base/result.hpp"
#include "rhythm-core/feel/rhythm_error.hpp"

namespace qz::rhythm {

enum class FeelKind : std::uint32_t { Straight = 0, Swing = 1, Triplet = 2 };

// A meter as the feel sees it: units (numerator) over a denominator.
struct Meter {
  std::uint8_t units = 4;
  std::uint8_t denominator = 4;

  bool valid() const noexcept;
  bool compound() const noexcept;

  friend bool operator==(Meter, Meter) = default;
};

struct Feel {
  static constexpr float kMinSwingRatio = 1.0f;
  static constexpr float kMaxSwingRatio = 3.0f;

  FeelKind kind = FeelKind::Straight;
  float ratio = 1.0f;  // read for Swing only

  static constexpr Feel straight() noexcept { return {FeelKind::Straight, 1.0f}; }
  static constexpr Feel swing(float r) noexcept { return {FeelKind::Swing, r}; }
  static constexpr Feel triplet() noexcept { return {FeelKind::Triplet, 1.0f}; }

  // The share of a beat unit taken by its first half.
  double long_fraction() const noexcept;

  // Positions in beat units.
  [[nodiscard]] static Result<double, RhythmError> swing_fraction(Feel feel, double position);
  [[nodiscard]] static Result<double, RhythmError> unswing_fraction(Feel feel, double position);
  // Position in quarter notes from the start; `inverse` unswings.
  [[nodiscard]] static Result<double, RhythmError> apply_in_meter(Feel feel, double position, Meter meter,
                                                                  bool inverse);
  // Exact integer forms: a tick within units of `unit_ticks`, and a tick in
  // a meter at a quarter-note resolution.
  [[nodiscard]] static Result<std::uint64_t, RhythmError> swing_ticks(Feel feel, std::uint64_t tick,
                                                                      std::uint64_t unit_ticks);
  [[nodiscard]] static Result<std::uint64_t, RhythmError> swing_ticks_in_meter(Feel feel, std::uint64_t tick,
                                                                               std::uint64_t ticks_per_quarter,
                                                                               Meter meter);

  friend bool operator==(Feel, Feel) = default;
};

// `Feel::swing_ticks_in_meter` for many ticks of one feel, resolution and
// meter: its checks, which no tick changes, and the unit worked out once.
class MeterSwing {
 public:
  MeterSwing(Feel feel, std::uint64_t ticks_per_quarter, Meter meter);
  [[nodiscard]] Result<std::uint64_t, RhythmError> operator()(std::uint64_t tick) const;

 private:
  Feel feel_;
  std::uint64_t ticks_per_quarter_;
  Meter meter_;
  RhythmError error_ = RhythmError::InvalidTickResolution;
  bool failed_ = false;
  bool narrow_ = false;
  std::uint64_t unit_ = 0;
  std::uint64_t long_ = 0;
};

}  // namespace qz::rhythm
