#pragma once
// The per-node facts a voice's storage is planned and built from: whether
// a node may run in the binary64 lane, the deterministic seed of each node
// row, the further live-parameter mask words and the multi-segment
// envelope segments read from a node's parameters. Building thread.

#include <cstdint>
#include <vector>

#include "synth-core/modular/compile/node_laws.hpp"
#include "synth-core/voice/node_state.hpp"

namespace qz::synth {

// The oscillator marker for kinds other than Oscillator.
inline constexpr std::uint8_t kNotAnOscillator = 2;

struct NodeLaneClassification {
  bool requested = false;            // the node's binary64-signals field
  bool binary64_parameters = false;  // the node's field, always reported
  bool granted = false;
  bool granted_again = false;  // the grant, stored twice
  bool granted_parameters = false;
  std::uint8_t oscillator = kNotAnOscillator;  // clock mode 3 (0 or 1) for an Oscillator

  static NodeLaneClassification classify(const ExecutableNode& node) noexcept;
  friend bool operator==(const NodeLaneClassification&, const NodeLaneClassification&) = default;
};

// ((identity x 0x85EBCA6B) XOR ((voice + 1) x 0x9E3779B9)) OR 1, wrapping.
std::uint32_t node_seed(std::uint32_t stochastic_identity, std::uint64_t voice) noexcept;

// The further mask words of a row of `parameters` (the first word lives in
// the row): word j has the low min(L - 64 (j + 1), 64) bits set.
std::vector<std::uint64_t> further_mask_words(std::uint64_t parameters, std::uint64_t words);

// The segments of a function generator with `n` segments, from the
// parameter values at 10 + 3i, 11 + 3i and 12 + 3i (beyond the values
// stops), each segment sanitised.
std::vector<MsegSegment> segments32(const modular::parameters::ParameterValues& values, std::uint64_t n);
std::vector<MsegSegmentWide> segments64(const modular::parameters::ParameterValues& values, std::uint64_t n);

// Each additive partial's controls are 14 values; its contour settings are
// the nine from the fifth on.
inline constexpr std::uint64_t kPartialControlValues = 14;
inline constexpr std::uint64_t kPartialContourOffset = 4;

// The control blocks of `n` partials whose values start at position `first`
// (partial i at first + 14i), each contour idle at `sample_rate`; a partial
// whose 14 values pass the end stops.
std::vector<PartialControl> partial_controls(const modular::parameters::ParameterValues& values, std::uint64_t first,
                                             std::uint64_t n, float sample_rate);

// The `n` lane records of a multi-lane node, lane i from UnisonVoice::make
// with the node's rate and mode byte.
std::vector<UnisonVoice> lane_records(float sample_rate, std::uint8_t mode, std::uint64_t n);

}  // namespace qz::synth
