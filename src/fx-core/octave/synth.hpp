#pragma once
// OctaveSynth: the processor of the `octave_synth` node, a monophonic
// pitch-tracking octave generator for bass and guitar lines. When the
// detector's estimate is trusted and confirmed, three voices (one octave
// down, two down, one up) play at the tracked pitch under an envelope that
// follows the input level; the filtered wet voices are added, mono, to
// both channels. No history rings; per frame or per block (same bits)
// without allocating.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dsp-core/render/contract.hpp"
#include "fx-core/history/stereo.hpp"
#include "fx-core/octave/detector.hpp"

namespace qz::fx {

namespace octave {

// sin 2 pi x with its third harmonic (a quarter) and, faded out towards
// 0.46 of the rate, its fifth (a tenth), by `colour`.
[[nodiscard]] double voice_wave(double x, double frequency, double rate, double colour) noexcept;

}  // namespace octave

class OctaveSynth {
 public:
  // octave_dry, octave_down_one, octave_down_two, octave_up,
  // octave_sub_color, octave_upper_color, octave_sub_cut_hz,
  // octave_wet_cutoff_hz, tracking_low_hz, tracking_high_hz,
  // tracking_confidence, tracking_floor_db, attack_ms, release_ms,
  // octave_glide_ms.
  static constexpr std::size_t kValues = 15;

  OctaveSynth(float sample_rate, std::span<const double> values);

  void update(std::span<const double> values) noexcept;
  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept;
  void process(dsp::ConstStereoBlock input, dsp::StereoBlock output) noexcept;
  void reset() noexcept;
  [[nodiscard]] static constexpr std::uint64_t latency() noexcept { return 0; }

  // Voice k (0 one octave down, 1 two down, 2 one up) at the master phase.
  [[nodiscard]] double voice(std::size_t k, double phase) const noexcept;

  [[nodiscard]] float tracked_frequency() const noexcept { return tracked_; }
  [[nodiscard]] bool has_candidate() const noexcept { return candidate_; }
  [[nodiscard]] double glided_frequency() const noexcept { return glided_; }
  [[nodiscard]] double envelope() const noexcept { return envelope_; }
  [[nodiscard]] const OctaveDetector& detector() const noexcept { return detector_; }
  // The note decision for one detector answer at input `level`.
  void decide(const PitchEstimate& estimate, double level) noexcept;

 private:
  bool candidate_ = false;
  double candidate_frequency_ = 0.0;
  double candidate_confidence_ = 0.0;
  OctaveDetector detector_;
  float tracked_ = 0.0f;
  float tracked_confidence_ = 0.0f;
  std::array<double, kValues> applied_{};
  double attack_ = 1.0;
  double release_ = 1.0;
  double glide_ = 1.0;
  double level_coefficient_ = 0.0;
  double note_floor_ = 0.0;
  double mean_square_ = 0.0;
  double glided_ = 0.0;
  double envelope_ = 0.0;
  double phase_ = 0.0;
  std::array<float, 2> subsonic_{};
  float subsonic_coefficient_ = 0.0f;
  float wet_state_ = 0.0f;
  float wet_coefficient_ = 1.0f;
  float rate_;
  bool release_note_ = false;
};

}  // namespace qz::fx
