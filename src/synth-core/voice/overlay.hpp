#pragma once
// The parameter modulation overlay of one node of one voice. While a step
// runs, the modulated values sit in the node's parameter array and the
// authored (smoothed) values wait in the overlay's base slots; the restore
// puts them back before the smoothers run, so modulation never
// accumulates. Binary32 nodes and nodes with binary64 parameters ("wide")
// have their own application and restore.
//
// Every array is sized from the planned topology when the voice's node row
// is built; apply and restore only read and write them (render thread, no
// allocation). Every failure is a broken invariant of the compiled program
// and stops. Also here: the instrument's macro value store.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "synth-core/modular/compile/node_laws.hpp"
#include "synth-core/patch/parameter_catalog.hpp"

namespace qz::synth {

struct ParameterRow;

enum class OverlayKind : std::uint8_t { none, binary32, wide };

// A dense target of the native mapping whose expression is one term
// without offset: its parameter, the signal it reads and its depth, and
// the signal's value at the last epoch that applied it.
struct LoneTarget {
  double scale = 0;
  std::uint32_t parameter = 0;
  std::uint32_t signal = 0;
  double signal_value = 0;
  friend bool operator==(const LoneTarget&, const LoneTarget&) = default;
};

// A dense target of a binary32 overlay whose expression is one term: its
// parameter, the signal it reads, and the term's depth and offset rounded
// to binary32, as the legacy law reads them (widened).
struct NarrowTarget {
  float scale = 0;
  float offset = 0;
  std::uint32_t parameter = 0;
  std::uint32_t signal = 0;
  friend bool operator==(const NarrowTarget&, const NarrowTarget&) = default;
};

// A node's planned overlay storage.
struct OverlayTopology {
  OverlayKind kind = OverlayKind::none;
  std::uint64_t wide_base_count = 0;
  bool compensated_law = false;  // expression slots are (hi, lo) pairs
  std::uint64_t expression_slots = 0;
  std::uint64_t binary32_base_count = 0;
  std::uint64_t bound_count = 0;
  // One per target when every target is a lone one (dense targets of the
  // native mapping without expression slots, on distinct parameters),
  // else none.
  std::uint64_t lone_count = 0;
  // One per target of a binary32 overlay whose every target is a narrow
  // one (dense targets of one term each, on distinct parameters, without
  // expression slots), else none.
  std::uint64_t narrow_count = 0;
  // The pieces, each one allocation when not empty.
  dsp::StorageSize record;
  dsp::StorageSize binary32_bases;
  dsp::StorageSize wide_bases;
  dsp::StorageSize bounds;
  dsp::StorageSize expressions;
  dsp::StorageSize lone_targets;
  dsp::StorageSize narrow_targets;

  // None without targets; the overlay for the plans' targets, with binary64
  // bases when `wide`.
  [[nodiscard]] static Result<std::optional<OverlayTopology>, dsp::StorageLayoutError> plan(
      const ModulationPlans& plans, bool wide);
  // Every piece together.
  [[nodiscard]] Result<dsp::StorageSize, dsp::StorageLayoutError> size() const noexcept;

  friend bool operator==(const OverlayTopology&, const OverlayTopology&) = default;
};

struct ParameterBound {
  float minimum = 0;
  float maximum = 0;
  friend bool operator==(const ParameterBound&, const ParameterBound&) = default;
};

enum class ExpressionLaw : std::uint8_t { legacy, native_mapping };

struct EffectiveOverlay {
  ExpressionLaw law = ExpressionLaw::legacy;
  std::optional<std::vector<double>> legacy_table;          // one value per expression
  std::optional<std::vector<CompensatedSum>> native_table;  // (hi, lo) per expression
  std::vector<float> binary32_bases;
  std::vector<ParameterBound> bounds;
  std::optional<std::vector<double>> wide_bases;
  std::vector<LoneTarget> lone_targets;      // in target order, as planned
  std::vector<NarrowTarget> narrow_targets;  // in target order, as planned
  // One past the highest parameter and signal the narrow targets read.
  std::uint32_t narrow_parameter_end = 0;
  std::uint32_t narrow_signal_end = 0;
  bool applied = false;
  std::uint8_t run_kernel = 0;  // 0 scalar, 1 AVX2, 2 AVX-512F
  // The lone targets' values were applied from their `signal_value`s by
  // the settled epoch, and nothing has touched them since.
  bool lone_current = false;
  std::uint8_t lone_form = 0;  // 0 no lone targets, 1 several, 2 one

  // Hertz maxima are held to 0.45 x the sample rate (8000 ..= 384000;
  // 21600 when not finite).
  [[nodiscard]] static std::optional<EffectiveOverlay> build(const ModulationPlans& plans,
                                                             std::span<const ParameterDescriptor> descriptors,
                                                             float sample_rate, const OverlayTopology& topology);
  // The binary32 restore (nothing when not applied).
  static void load_bases(EffectiveOverlay& overlay, std::span<float> parameters, const ModulationPlans& plans) noexcept;
  static void copy_checkpoint(EffectiveOverlay& overlay, const EffectiveOverlay& twin) noexcept;
};

// The frequency ceiling of the bounds, in binary32.
float frequency_ceiling(float sample_rate) noexcept;

struct DenseTargets {
  // Modulation of binary32 parameters over binary64 signal values.
  static void apply_offsets(EffectiveOverlay& overlay, std::span<float> parameters, const ModulationPlans& plans,
                            std::span<const double> signals) noexcept;
  // The same over binary32 signal values (widened).
  static void apply_offsets_binary32(EffectiveOverlay& overlay, std::span<float> parameters,
                                     const ModulationPlans& plans, std::span<const float> signals) noexcept;
  // Steps 3 and 4 of the application with the table's values.
  static void apply_from_table(EffectiveOverlay& overlay, std::span<float> parameters,
                               const ModulationPlans& plans) noexcept;
  // The run kernels over the table (scalar, AVX2, AVX-512F); the three
  // give the same bits. `dispatch` takes the overlay's run kernel.
  static void apply_cold_selected(EffectiveOverlay& overlay, std::span<float> parameters,
                                  const ModulationPlans& plans) noexcept;
  static void apply_cold_selected_simd1(EffectiveOverlay& overlay, std::span<float> parameters,
                                        const ModulationPlans& plans) noexcept;
  static void apply_cold_selected_simd2(EffectiveOverlay& overlay, std::span<float> parameters,
                                        const ModulationPlans& plans) noexcept;
  static void dispatch(EffectiveOverlay& overlay, std::span<float> parameters, const ModulationPlans& plans) noexcept;
};

struct OffsetStorage {
  // Modulation of binary64 parameters.
  static void apply_wide(EffectiveOverlay& overlay, std::span<double> parameters, const ModulationPlans& plans,
                         std::span<const double> signals) noexcept;
  // One epoch of an overlay of lone targets on `row` while its smoothers
  // are settled: project, apply_wide and the rounding of each modulated
  // target into the binary32 values, with their bits; nothing when the
  // last epoch was such an epoch and every signal has its value bit for
  // bit (the same bases and signals give the same values). False, touching
  // nothing, for any other overlay.
  static bool settled_epoch(EffectiveOverlay& overlay, ParameterRow& row, const ModulationPlans& plans,
                            std::span<const double> signals) noexcept;
  // Sum over the terms of value[source] x scale + offset, as (high, low).
  static CompensatedSum affine_sum(std::span<const ModulationTerm> terms, std::span<const double> values) noexcept;
};

namespace lone_epochs {
using Epoch = void (*)(EffectiveOverlay&, ParameterRow&, const ModulationPlans&, std::span<const double>) noexcept;
// The settled epochs by lone form (none at 0), in the form this processor
// runs (with or without FMA instructions).
extern const std::array<Epoch, 3> kByForm;
}  // namespace lone_epochs

// Inline: the binary64 parameter step calls it for every node and epoch.
inline bool OffsetStorage::settled_epoch(EffectiveOverlay& overlay, ParameterRow& row, const ModulationPlans& plans,
                                         std::span<const double> signals) noexcept {
  if (overlay.lone_form == 0) return false;
  lone_epochs::kByForm[overlay.lone_form](overlay, row, plans, signals);
  return true;
}

struct PreciseParameters {
  // The binary64 restore.
  static void project(EffectiveOverlay& overlay, std::span<double> parameters, const ModulationPlans& plans) noexcept;
};

// The modulated binary32 value of one target: the authored value when the
// expression is zero, else the clamped sum (NaN stays NaN).
float modulated(float authored, double offset, ParameterBound bound) noexcept;

// modulated's operations inline, for the per-epoch loops.
[[gnu::always_inline]] inline float modulated_inline(float authored, double offset, ParameterBound bound) noexcept {
  if (offset == 0) return authored;
  const double v = std::isnan(offset) ? offset : static_cast<double>(authored) + offset;
  return static_cast<float>(
      std::min(std::max(v, static_cast<double>(bound.minimum)), static_cast<double>(bound.maximum)));
}

inline constexpr std::size_t kMacroSlots = 8;

// The instrument's macro values, in the program's macro precision.
struct MacroValues {
  Precision precision = Precision::legacy_f32;
  std::array<float, kMacroSlots> binary32{};
  std::array<double, kMacroSlots> binary64{};

  // A binary32 store takes only binary32 values; an index from 8 stops.
  static void set(MacroValues& store, std::uint64_t index, MappingScalar value) noexcept;
};

}  // namespace qz::synth
