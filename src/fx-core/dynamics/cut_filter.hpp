#pragma once
// CutFilterPair: the stereo low cut (first-order high-pass) and high cut
// (first-order low-pass) that effects put on wet signals, feedback paths and
// detector side chains. Each stage is a topology-preserving one-pole filter
// in binary64 whose cutoff and on/off amount glide over 12 ms, so moving a
// cutoff or switching a stage never clicks. Cutoffs are set on the control
// side; the tangent is paid there. Stages run per frame on the audio thread.

#include "fx-core/history/stereo.hpp"

namespace qz::fx {

struct CutStage {
  double state_left = 0.0;
  double state_right = 0.0;
  double coefficient_current = 0.0;
  double coefficient_target = 0.0;
  double coefficient_glide = 1.0;
  double enable_current = 0.0;
  double enable_target = 0.0;
  double enable_glide = 1.0;
};

class CutFilterPair {
 public:
  static constexpr double kGlideSeconds = 0.012;
  static constexpr double kMinimumCutoff = 10.0;
  static constexpr double kMaximumCutoffRatio = 0.45;
  // A stage fading out below this is dropped to an exact bypass.
  static constexpr double kBypassFloor = 1e-10;
  // Integrator states below this are flushed, so silence decays to zeros.
  static constexpr double kStateFloor = 1e-24;

  // Both stages off: a pass-through until a cutoff is set.
  explicit CutFilterPair(double sample_rate) noexcept;

  // A positive finite cutoff switches its stage on at clamp(f, 10, 0.45 x
  // rate); anything else switches it off. Before the owner has started, the
  // setting applies at once and clears the stage's states.
  void set_cutoffs(double low_cut_hz, double high_cut_hz, bool started) noexcept;

  [[nodiscard]] static Stereo<double> process_stage(CutStage& stage, Stereo<double> in, bool high_pass) noexcept;
  // Stage one (low cut) then stage two (high cut), as the owners run a frame.
  // Both stages off and settled (the common case) are decided here: each
  // would pass the frame and leave zero states, as process_stage does.
  [[nodiscard]] Stereo<double> process(Stereo<double> in) noexcept {
    if (off()) {
      const auto pass = [](CutStage& s) {
        s.state_left = s.state_right = 0.0;
        s.enable_current = s.enable_target = 0.0;
      };
      pass(low_cut);
      pass(high_cut);
      return in;
    }
    return process_stage(high_cut, process_stage(low_cut, in, true), false);
  }

  // Both stages off and settled: process passes the frame.
  [[nodiscard]] bool off() const noexcept {
    const auto stage_off = [](const CutStage& s) { return s.enable_current == 0.0 && s.enable_target == 0.0; };
    return stage_off(low_cut) && stage_off(high_cut);
  }

  // Both glides jump to their targets and the states clear (an owner's reset).
  void settle() noexcept;

  CutStage low_cut;   // stage one, high-pass
  CutStage high_cut;  // stage two, low-pass
  double sample_rate;

 private:
  void set_stage(CutStage& stage, double cutoff, bool started) const noexcept;
};

}  // namespace qz::fx
