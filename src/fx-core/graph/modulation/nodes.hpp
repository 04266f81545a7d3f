#pragma once
// Per-node state of the inline kinds that the runtime runs with its own
// per-kind code: the soft clipper, the chorus and the phaser (their values
// arrive as binary64 in catalogue order), and the equalizer's frame step.
// Built with the graph; refreshed and processed on the audio thread without
// allocating.

#include <array>
#include <cstdint>
#include <span>

#include "filter-core/num/eq_band.hpp"
#include "fx-core/history/stereo.hpp"
#include "fx-core/modulation/clipper.hpp"
#include "fx-core/modulation/engine.hpp"
#include "fx-core/modulation/phasers.hpp"

namespace qz::fx {

struct ClipperNode {
  static constexpr std::size_t kValues = 2;
  SoftClipper left;
  SoftClipper right;
  std::array<float, kValues> values;  // drive_db, level
};

struct ChorusNode {
  static constexpr std::size_t kValues = 7;
  ChorusEngine left;
  ChorusEngine right;
  // voices, lfo_rate_hz, depth, spread, mix, base_delay_ms, max_depth_ms
  std::array<float, kValues> values;
};

struct PhaserNode {
  static constexpr std::size_t kValues = 4;
  Phaser left;
  Phaser right;
  std::array<float, kValues> values;  // lfo_rate_hz, depth, feedback, mix as they came
  std::uint64_t stages;
};

namespace modulation {

[[nodiscard]] ClipperNode build_clipper_node(ClipMode mode, std::span<const double> values) noexcept;

// Both engines get rings of ChorusEngine::ring_length(sample_rate).
[[nodiscard]] ChorusNode build_chorus_node(float sample_rate, std::span<const double> values);
void update_chorus_node(ChorusNode& node, std::span<const double> values) noexcept;
// Both engines take the stored settings again at once, the left first.
void reset_chorus_node(ChorusNode& node) noexcept;
[[nodiscard]] Stereo<float> process_chorus_frame(ChorusNode& node, float left, float right) noexcept;

[[nodiscard]] PhaserNode build_phaser_node(std::uint64_t stages, float sample_rate, std::span<const double> values);
void update_phaser_node(PhaserNode& node, std::span<const double> values) noexcept;

// One direct-form-I step per channel in binary64 on the band's histories
// (left x1, x2, y1, y2, then right).
[[nodiscard]] Stereo<float> process_equalizer_frame(filter::EqBandFilter& band, float left, float right) noexcept;

}  // namespace modulation

}  // namespace qz::fx
