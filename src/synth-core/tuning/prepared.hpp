#pragma once
// The table a compiled instrument plays its keys from: one frequency per
// key 0..127 (0 for an unmapped key), with the tuning's reference.

#include <array>
#include <cstdint>

namespace qz::synth {

inline constexpr std::size_t kTuningKeys = 128;

struct PreparedTuning {
  std::array<double, kTuningKeys> key_frequencies_hz{};
  double reference_hz = 0;
  std::uint8_t reference_key = 0;
  bool is_equal_temperament = false;
  friend bool operator==(const PreparedTuning&, const PreparedTuning&) = default;
};

}  // namespace qz::synth
