#pragma once
// A wavetable reconstruction bound to one rate: the per-level fade entries
// that tell a read which mip level serves which frequency at a cutoff of
// 0.45 x the rate. The geometry sizes the level array before an instrument
// reserves it; the binding fills it. Both run while an instrument is built
// and need the default floating-point environment; the bound plan is
// immutable and read by the voices (frame_table allocates nothing).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "dsp-core/memory/shared/shared_backing.hpp"
#include "dsp-core/memory/synthesis_budget.hpp"
#include "dsp-core/periodic/periodic_table.hpp"
#include "synth-core/wavetable/reconstruction/reconstruction.hpp"

namespace qz::synth {

namespace mixture {
// Round to nearest, every exception masked, no flush-to-zero and no
// denormals-are-zero (the flag bits ignored).
bool default_arithmetic() noexcept;
}  // namespace mixture

struct WeightRecord;
struct AnchorContext;
struct MixtureIntegrationControls;
struct ReaderCellEntry;
struct PhaseMixtureWork;
struct GeometryWork;
enum class PhaseMixtureFailure : std::uint8_t;

struct MixtureGeometry {
  dsp::SharedBacking<WavetableReconstruction> reconstruction;
  double rate = 0;
  std::uint64_t level_count = 0;
  std::uint64_t bytes = 0;  // 32 per level

  // InvalidRate unless the rate is positive and finite; UnsupportedArithmetic
  // outside the default floating-point environment.
  [[nodiscard]] static Result<MixtureGeometry, MixturePreparationError> make(
      const dsp::SharedBacking<WavetableReconstruction>& reconstruction, double rate);

  // The weight of a cell entry over a panel with both bounds held to
  // [0, 1]; none for a non-finite record or result (with the mixture
  // pieces of the phase reconstruction).
  [[nodiscard]] static std::optional<dsp::RealInterval> clamped_weight_range(const WeightRecord& weight,
                                                                             const dsp::RealInterval& position,
                                                                             const dsp::RealInterval& blend) noexcept;
  // The quadrature completion of a stable panel from its cell's table
  // reads (declared with the phase reconstruction's panel pieces).
  [[nodiscard]] static Result<std::optional<std::array<dsp::RealInterval, 8>>, PhaseMixtureFailure> complete_panel(
      const AnchorContext& context, const MixtureIntegrationControls& controls, double error_coefficient,
      std::uint64_t interval, double b, double e, std::span<const ReaderCellEntry> cell,
      const std::array<dsp::RealInterval, 8>& mass_weights, const std::array<double, 8>& allowances, double remainder,
      double rounding, const dsp::RealInterval& rate, PhaseMixtureWork& work, GeometryWork& geometry) noexcept;
};

struct MixtureLevel {
  std::uint64_t harmonics = 0;
  double fade_start = 0;
  double fade_width = 0;
  double jump_bound = 0;
  friend bool operator==(const MixtureLevel&, const MixtureLevel&) = default;
};

struct MixturePlan {
  dsp::SharedBacking<WavetableReconstruction> reconstruction;
  std::vector<MixtureLevel> levels;  // finest first
  double rate = 0;
  double cutoff = 0;  // 0.45 x rate
  dsp::SynthesisReservation lease;

  // One entry per level: level 0 fades from cutoff / (2 a_0), level i from
  // cutoff / a_(i-1), each up to cutoff / a_i.
  static std::vector<MixtureLevel> level_entries(const WavetableReconstruction& reconstruction, double cutoff);
  // `lease`, when tied to a budget, must be exactly the geometry's bytes in
  // one allocation (none for zero bytes).
  [[nodiscard]] static Result<MixturePlan, MixturePreparationError> bind_rate(const MixtureGeometry& geometry,
                                                                              dsp::SynthesisReservation lease);
  // The prepared table of one frame at one level, or none out of range.
  static const dsp::PeriodicTable* frame_table(const MixturePlan& plan, std::uint64_t level,
                                               std::uint64_t frame) noexcept;
};

}  // namespace qz::synth
