#include "synth-core/wavetable/reconstruction/reconstruction.hpp"

#include <cmath>

#include "dsp-core/reconstruction/mixture_terms.hpp"

namespace qz::synth {
namespace {

namespace iv = dsp::interval;

void keep_largest(double& largest, double value) noexcept {
  if (value > largest) largest = value;
}

bool admissible(double bound) noexcept { return std::isfinite(bound) && bound >= 0.0; }

double distance(const TaylorRecord& a, const TaylorRecord& b) noexcept {
  return dsp::WavetableReconstruction::sequence_distance_bound(a.coefficients, b.coefficients);
}

// 493/315 as its binary64 bracket.
constexpr dsp::RealInterval kCoreWeight{1.5650793650793648, 1.5650793650793653};

}  // namespace

Result<void, MixturePreparationError> WavetableReconstruction::certify_bounds(WavetableReconstruction& r,
                                                                              const HarmonicTemplate& harmonic) {
  const auto& levels = r.taylor_levels;
  double a = 0;
  double b = 0;
  double step = 0;
  r.level_jump_bounds.assign(levels.size(), 0.0);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const auto& records = levels[i].records;
    for (std::size_t j = 0; j < records.size(); ++j) {
      keep_largest(a, records[j].first_bound);
      keep_largest(b, records[j].second_bound);
      if (j + 1 < records.size()) keep_largest(step, distance(records[j], records[j + 1]));
    }
    if (i + 1 < levels.size()) {
      const auto& coarser = levels[i + 1].records;
      double jump = 0;
      for (std::size_t j = 0; j < records.size() && j < coarser.size(); ++j) keep_largest(jump, distance(records[j], coarser[j]));
      r.level_jump_bounds[i] = jump;
    }
  }
  double core = 0;
  for (const auto& level : harmonic.levels) {
    for (const auto& c : level.certificates) {
      const dsp::RealInterval weighted = iv::mul(dsp::RealInterval::point(c.sample_residual), kCoreWeight);
      const dsp::RealInterval sum = iv::add(iv::add(weighted, dsp::RealInterval::point(c.coefficient_error)),
                                            dsp::RealInterval::point(c.interpolation_error));
      keep_largest(core, sum.upper);
    }
  }
  r.taylor_bound_a = a;
  r.taylor_bound_b = b;
  r.frame_step_bound = step;
  r.template_bound = harmonic.bound;
  r.certificate_core_bound = core;
  for (const double bound : {a, b, step, harmonic.bound, core}) {
    if (!admissible(bound)) return std::unexpected(MixturePreparationError::NonfiniteBounds);
  }
  for (const double jump : r.level_jump_bounds) {
    if (!admissible(jump)) return std::unexpected(MixturePreparationError::NonfiniteBounds);
  }
  return {};
}

}  // namespace qz::synth
