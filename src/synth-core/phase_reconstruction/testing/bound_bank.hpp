#pragma once
// Test support: one frame of a real wavetable bank, reconstructed, bound at
// 32 x 48000 Hz and prepared as the mixture a moment step reads (levels
// are components, frames items), with the bank's read context. The
// mixture's magnitude bound is the largest amplitude bound of the Taylor
// records (a bound on every frame's waveform) and its error coefficient the
// template bound: the fixture's choices, not a rule of the library.

#include <cmath>
#include <numbers>
#include <vector>

#include "dsp-core/periodic/harmonic_table.hpp"
#include "synth-core/phase_reconstruction/mixture_driver.hpp"
#include "synth-core/phase_reconstruction/wavetable_reads.hpp"
#include "synth-core/wavetable/reconstruction/mixture/plan.hpp"

namespace qz::synth::testing {

struct BoundBank {
  dsp::SharedBacking<WavetableReconstruction> reconstruction;
  MixturePlan plan;
  std::vector<std::vector<std::vector<PreparedCellData>>> prepared;  // as the compiled moment bank prepares them
  std::vector<std::vector<PreparedMixtureItem>> items;
  std::vector<PreparedMixtureComponent> components;
  PreparedMixture mixture{};
  WavetableReadContext reads{};
  MixtureStepContext context{};

  // One 256-sample frame of `frame` over [0, 2 pi).
  template <class Frame>
  static WavetableSpec spec(Frame frame) {
    WavetableSpec bank{9, {std::vector<float>(256)}};
    for (std::size_t i = 0; i < 256; ++i) {
      bank.frames[0][i] = frame(2.0 * std::numbers::pi * static_cast<double>(i) / 256.0);
    }
    return bank;
  }

  template <class Frame>
  explicit BoundBank(Frame frame)
      : reconstruction(WavetableReconstruction::from_storage(
                           WavetableStoragePlan::build(WavetableStoragePlan::plan_banks(spec(frame)).value(), {}))
                           .value()),
        plan(MixturePlan::bind_rate(MixtureGeometry::make(reconstruction, 32.0 * 48000.0).value(), {}).value()) {
    const WavetableReconstruction& r = *reconstruction;
    prepared.resize(r.taylor_levels.size());
    for (std::size_t l = 0; l < r.taylor_levels.size(); ++l) {
      for (std::size_t j = 0; j < r.taylor_levels[l].records.size(); ++j) {
        prepared[l].push_back(PreparedCell::prepare(r.storage->levels[l].tables.frames[j].rows));
      }
    }
    for (std::size_t l = 0; l < r.taylor_levels.size(); ++l) {
      std::vector<PreparedMixtureItem> level;
      for (std::size_t j = 0; j < r.taylor_levels[l].records.size(); ++j) {
        const auto& coefficients = r.taylor_levels[l].records[j].coefficients;
        const auto taylor =
            dsp::taylor::prepare_coefficients(coefficients, r.harmonic_work, coefficients.size()).value();
        PreparedMixtureItem item;
        item.item.harmonic_count = coefficients.size();
        item.item.bounds = taylor.bounds;
        item.cells = r.storage->levels[l].tables.frames[j].rows;
        item.prepared = prepared[l][j];
        level.push_back(item);
      }
      items.push_back(std::move(level));
    }
    for (const auto& level : items) components.push_back({level});
    mixture.plan = &plan;
    mixture.components = components;
    mixture.magnitude_bound = r.taylor_bound_a;
    mixture.error_coefficient = r.template_bound;
    reads = {r.levels, r.hulls};
    context = {&mixture, {}, 0, &reads, 48000.0};
  }
  BoundBank(const BoundBank&) = delete;
  BoundBank& operator=(const BoundBank&) = delete;
};

}  // namespace qz::synth::testing
