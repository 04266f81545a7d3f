/*
 * Turns cutoff settings into one-pole coefficients and runs the two stages sample by sample. Once
 * the owner has started, set_cutoffs writes just the targets, and process_stage moves the current
 * values toward them frame by frame. Left and right share a stage's glides, while each keeps its
 * own integrator state.
 */
#include "fx-core/dynamics/cut_filter.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"
#include "fx-core/history/smoother.hpp"

namespace qz::fx {

namespace {

constexpr double kPi = 3.141592653589793;

double flush(double state) noexcept { return std::fabs(state) < CutFilterPair::kStateFloor ? 0.0 : state; }

}  // namespace

CutFilterPair::CutFilterPair(double rate) noexcept : sample_rate(rate) {
  double glide = 1.0;
  if (std::isfinite(rate)) {
    // At 48 kHz n is 576, so a frame covers 1 - e^(-1/576) of the remaining distance. A non-finite
    // rate or a very short glide keeps 1.0, which reaches the target in one frame.
    const double n = std::max(rate, 1.0) * kGlideSeconds;
    if (std::isfinite(n) && n > ParameterSmoother::kMinimumSamples) glide = 1.0 - std::exp(-1.0 / n);
  }
  for (CutStage* stage : {&low_cut, &high_cut}) {
    stage->coefficient_glide = glide;
    stage->enable_glide = glide;
  }
}

void CutFilterPair::set_stage(CutStage& stage, double cutoff, bool started) const noexcept {
  if (std::isfinite(cutoff) && cutoff > 0.0) {
    const double top = kMaximumCutoffRatio * sample_rate;
    // std::clamp needs its lower bound not above its upper one, so a rate under about 22.3 Hz
    // stops here.
    QZ_CHECK(top >= kMinimumCutoff, "cut filter rate leaves no cutoff range");
    const double f = std::clamp(cutoff, kMinimumCutoff, top);
    const double g = std::tan(kPi * f / sample_rate);
    const double coefficient = g / (1.0 + g);
    if (std::isfinite(coefficient)) stage.coefficient_target = coefficient;
    stage.enable_target = 1.0;
  } else {
    // The coefficient target stays as it was, so the stage fades out at its last cutoff.
    stage.enable_target = 0.0;
  }
  if (!started) {
    stage.enable_current = stage.enable_target;
    if (std::isfinite(stage.coefficient_target)) stage.coefficient_current = stage.coefficient_target;
    stage.state_left = stage.state_right = 0.0;
  }
}

void CutFilterPair::set_cutoffs(double low_cut_hz, double high_cut_hz, bool started) noexcept {
  set_stage(low_cut, low_cut_hz, started);
  set_stage(high_cut, high_cut_hz, started);
}

Stereo<double> CutFilterPair::process_stage(CutStage& stage, Stereo<double> in, bool high_pass) noexcept {
  const double e = smooth_toward(stage.enable_current, stage.enable_target, stage.enable_glide);
  stage.enable_current = e;
  // An exponential glide only creeps toward 0, so the floor ends the fade. Clearing the states
  // lets a later switch-on start from silence.
  if (stage.enable_target == 0.0 && e <= kBypassFloor) {
    stage.state_left = stage.state_right = 0.0;
    stage.enable_current = stage.enable_target = 0.0;
    return in;
  }
  const double g = smooth_toward(stage.coefficient_current, stage.coefficient_target, stage.coefficient_glide);
  stage.coefficient_current = g;
  // Trapezoidal step: with s = 0, x = 1 and g = 0.25, low is 0.25 and the state becomes 0.5. At e
  // = 1 the filtered value is returned without the blend's rounding.
  const auto run = [&](double x, double& s) {
    const double v = (x - s) * g;
    const double low = s + v;
    s = flush(s + 2.0 * v);
    if (e == 1.0) return high_pass ? x - low : low;
    return high_pass ? x + e * ((x - low) - x) : x + e * (low - x);
  };
  return {run(in.left, stage.state_left), run(in.right, stage.state_right)};
}

void CutFilterPair::settle() noexcept {
  for (CutStage* stage : {&low_cut, &high_cut}) {
    stage->enable_current = stage->enable_target;
    if (std::isfinite(stage->coefficient_target)) stage->coefficient_current = stage->coefficient_target;
    stage->state_left = stage->state_right = 0.0;
  }
}

}  // namespace qz::fx
