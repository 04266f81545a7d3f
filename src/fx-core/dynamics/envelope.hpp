#pragma once
// EnvelopeFilter: the processor of the `envelope_filter` node, an auto-wah.
// A band-limited sidechain of each channel drives a peak/RMS envelope
// follower; the normalised envelope, optionally linked and shaped by a
// contour, sweeps a resonant state-variable filter between a base cutoff
// and `envelope_span` octaves above it, up or down. The filter output
// morphs between low-, band- and high-pass and is mixed in as a difference
// to the dry signal whose part below the body frequency is removed. One
// record; nothing here allocates after construction.

#include <array>
#include <cstddef>
#include <span>

#include "filter-core/num/svf.hpp"
#include "fx-core/dynamics/cut_filter.hpp"
#include "fx-core/history/smoother.hpp"
#include "fx-core/history/stereo.hpp"

namespace qz::fx {

struct EnvelopeFollower {
  double peak = 0.0;
  double mean_square = 0.0;
  double envelope = 0.0;
};

class EnvelopeFilter {
 public:
  // frequency, envelope_span, q, mix, envelope_morph, envelope_direction,
  // envelope_body_hz, gain_db, threshold_db, attack_ms, release_ms,
  // envelope_contour, stereo_link, low_cut_hz, high_cut_hz, rms_blend,
  // detector_ms, listen_key.
  static constexpr std::size_t kValues = 18;
  static constexpr double kBodyQ = 0.7071067811865476;

  EnvelopeFilter(float rate, std::span<const double> values);

  void update(std::span<const double> values) noexcept;
  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept;
  void reset() noexcept;

  // The follower's step on one sidechain sample; the envelope.
  [[nodiscard]] double follow(EnvelopeFollower& f, double s) const noexcept;
  // The sweep curve: the cutoff of an envelope given the larger envelope
  // and the smoothed direction.
  [[nodiscard]] double cutoff(double own, double larger, double direction) const noexcept;
  // The filter path of one channel (0 left, 1 right).
  [[nodiscard]] double filter_channel(std::size_t channel, double x, double side, double listen) noexcept;

  [[nodiscard]] double base_cutoff() const noexcept { return base_; }
  [[nodiscard]] double top_cutoff() const noexcept { return top_; }
  [[nodiscard]] float channel_cutoff(std::size_t c) const noexcept { return cutoff_[c]; }
  [[nodiscard]] const EnvelopeFollower& follower(std::size_t c) const noexcept { return followers_[c]; }

 private:
  void set_times(bool attack, bool release, bool detector) noexcept;
  void set_range() noexcept;

  std::array<double, kValues> v_{};
  float rate_;
  CutFilterPair sidechain_;
  std::array<filter::SvfCoefficients, 2> body_;
  std::array<filter::SvfCoefficients, 2> main_;
  std::array<EnvelopeFollower, 2> followers_{};
  double peak_decay_;
  double attack_c_ = 1.0;
  double release_c_ = 1.0;
  double rms_c_ = 1.0;
  double base_ = 20.0;
  double top_ = 20.0;
  double wet_gain_ = 1.0;
  double sensitivity_ = 1.0;
  ParameterSmoother direction_;
  ParameterSmoother listen_;
  std::array<float, 2> cutoff_{};
};

}  // namespace qz::fx
