#pragma once
// Expander: the processor of the `expander` node, a stereo downward
// expander and gate with a filtered sidechain, a peak/RMS detector,
// hysteresis, hold, soft knee, a maximum attenuation, stereo link, an
// optional lookahead (the node's latency), dry/wet and a sidechain monitor.
// Binary64 inside, binary32 at its edges. Built on the preparing side (the
// lookahead ring is its one buffer); stepped per frame on the audio thread,
// where it never allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "fx-core/dynamics/cut_filter.hpp"
#include "fx-core/graph/document/kind.hpp"
#include "fx-core/history/smoother.hpp"
#include "fx-core/history/stereo.hpp"

namespace qz::fx {

// Frames of lookahead of each mode (off, short, medium, long).
inline constexpr std::array<std::uint64_t, 4> kLookaheadFrames{0, 96, 240, 480};

// A ring of frames of four binary32 values (input left and right, sidechain
// left and right).
class LookaheadDelay {
 public:
  explicit LookaheadDelay(LookaheadMode mode);
  // The four values pushed `frames()` frames earlier; with no lookahead the
  // values themselves.
  [[nodiscard]] std::array<float, 4> push(std::array<float, 4> values) noexcept;
  void clear() noexcept;
  [[nodiscard]] std::uint64_t frames() const noexcept { return frames_; }
  [[nodiscard]] std::uint64_t nonzero_count() const noexcept { return nonzero_; }

 private:
  std::unique_ptr<float[]> ring_;
  std::uint64_t frames_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t nonzero_ = 0;
};

// One gate's running state: the hold counter, whether it is open, the
// target and the smoothed reduction (dB, 0 or more).
struct GateComputer {
  std::uint64_t hold = 0;
  bool open = false;
  double target = 0.0;
  double smoothed = 0.0;
};

class Expander {
 public:
  // threshold_db, ratio, knee_db, range_db, hysteresis_db, attack_ms,
  // hold_ms, release_ms, peak_release_ms, rms_blend, detector_ms,
  // low_cut_hz, high_cut_hz, stereo_link, listen_key, mix.
  static constexpr std::size_t kValues = 16;

  Expander(float rate, LookaheadMode mode, std::span<const double> values);

  // Computes again only what changed.
  void update(std::span<const double> values) noexcept;
  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept;
  void reset() noexcept;

  // One gain computer's step for a level in dB (the reduction it holds
  // afterwards is its smoothed value).
  void step_computer(GateComputer& gate, double level_db) const noexcept;

  [[nodiscard]] std::uint64_t latency() const noexcept { return delay_.frames(); }
  [[nodiscard]] std::uint64_t hold_length() const noexcept { return hold_length_; }
  [[nodiscard]] double opening() const noexcept { return opening_; }
  [[nodiscard]] double closing() const noexcept { return closing_; }
  [[nodiscard]] double peak_decay() const noexcept { return peak_decay_; }
  [[nodiscard]] const GateComputer& computer(std::size_t i) const noexcept { return gates_[i]; }

 private:
  void set_all(std::span<const double> values, bool all) noexcept;

  std::array<double, kValues> v_{};
  double rate_;
  CutFilterPair sidechain_;
  LookaheadDelay delay_;
  std::array<double, 2> peak_{};
  std::array<double, 2> mean_square_{};
  std::array<GateComputer, 3> gates_{};  // left, right, linked
  double opening_ = 1.0;
  double closing_ = 1.0;
  double peak_decay_ = 0.0;
  double ms_coefficient_ = 1.0;
  std::uint64_t hold_length_ = 0;
  ParameterSmoother listen_;
  bool started_ = false;
};

}  // namespace qz::fx
