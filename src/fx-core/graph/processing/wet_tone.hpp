#pragma once
// WetTone: the finishing stage of a wet signal (echo, plate reverb): a
// switchable low cut, a switchable high cut (the CutFilterPair) and a
// stereo width that scales the side signal, each gliding over 12 ms so a
// change never clicks. Set on the control side of the audio thread, one
// frame at a time after that; never allocates.

#include "fx-core/dynamics/cut_filter.hpp"
#include "fx-core/history/smoother.hpp"
#include "fx-core/history/stereo.hpp"

namespace qz::fx {

class WetTone {
 public:
  static constexpr double kWidthGlideMs = 12.0;
  static constexpr double kMaximumWidth = 2.0;
  static constexpr float kFallbackRate = 48000.0f;
  static constexpr float kLowestRate = 8000.0f;

  // Both cuts off, width 1. A non-finite rate becomes 48000, a lower one
  // is raised to 8000.
  explicit WetTone(float sample_rate) noexcept;

  // Cutoffs in Hz (0 or any non-positive or non-finite value switches a cut
  // off); a finite width is clamped to 0..2 and glides there, at once
  // before the first frame. A non-finite width is ignored.
  void set(double low_cut_hz, double high_cut_hz, double width) noexcept;
  // Filter states cleared, every glide at its target, not started.
  void reset() noexcept;

  [[nodiscard]] Stereo<double> process(Stereo<double> in) noexcept;
  // The binary32 form; the width step is taken in binary64.
  [[nodiscard]] Stereo<float> process(Stereo<float> in) noexcept;

  // Both cuts off and settled and the width settled at 1: a frame then
  // gives its input back unchanged, and pass() leaves what it would.
  [[nodiscard]] bool transparent() const noexcept {
    const auto off = [](const CutStage& s) { return s.enable_current == 0.0 && s.enable_target == 0.0; };
    return off(cuts_.low_cut) && off(cuts_.high_cut) && width_.current == 1.0 && width_.target == 1.0;
  }
  // The state frames of a transparent stage leave; any number of them.
  void pass() noexcept {
    const auto off = [](CutStage& s) {
      s.state_left = s.state_right = 0.0;
      s.enable_current = s.enable_target = 0.0;
    };
    off(cuts_.low_cut);
    off(cuts_.high_cut);
    width_.current = width_.target;
    started_ = true;
  }

  [[nodiscard]] double width() const noexcept { return width_.current; }
  [[nodiscard]] bool started() const noexcept { return started_; }
  [[nodiscard]] const CutFilterPair& cuts() const noexcept { return cuts_; }

 private:
  CutFilterPair cuts_;
  ParameterSmoother width_;
  bool started_ = false;
};

}  // namespace qz::fx
