#pragma once
// The panel path of a phase-mixture step: reads of the step's four control
// channels over parts of its 32 cells, a panel's channels re-expanded about
// its midpoint in the panel coordinate u in [-1, 1], and the completion of
// one mixture component over a prepared panel. Everything is outward
// rounded; every unmet condition is "no result", which the panel partition
// treats as a panel not completed. The tables and series live in fixed
// arrays on the caller's frame; nothing allocates.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "base/result.hpp"
#include "dsp-core/cauchy/cauchy_bounds.hpp"
#include "dsp-core/interval/real_interval.hpp"
#include "synth-core/phase_reconstruction/control_channels.hpp"
#include "synth-core/phase_reconstruction/taylor_factors.hpp"
#include "synth-core/phase_reconstruction/taylor_series.hpp"

namespace qz::synth {

using BernsteinRows = std::array<std::array<dsp::RealInterval, 24>, 8>;

// One item of a mixture component: its harmonic count and the 25
// non-negative coefficients bounding its series.
struct MixtureItem {
  std::uint64_t harmonic_count = 0;
  std::array<double, 25> bounds{};
};

// The Bernstein rows that every whole-cell panel of a step shares, built
// by the first panel that needs them.
struct BernsteinCache {
  enum class State : std::uint8_t { Built = 0, Failed = 1, NotBuilt = 2 };
  State state = State::NotBuilt;
  std::uint8_t failure = 0;
  BernsteinRows rows{};
};

struct StepIntegral;
struct PartitionContext;
struct PhaseMixtureIntegrationError;
struct PhaseMixtureWork;

struct AnchorContext {
  std::array<ChannelView, kControlSlots> views{};
  std::array<dsp::RealInterval, kControlSlots> margins{};
  const MixtureItem* item = nullptr;
  BernsteinCache* bernstein = nullptr;
  std::uint8_t kernel = 0;  // 1 when the vector kernels may run

  // The panel path of a whole step: the channel tables seeded from the
  // controls and the column-zero cells, this context over them with a fresh
  // Bernstein cache, and the partition of `step` (whose mixture, controls
  // and boundary reads it uses) over all 32 intervals.
  static Result<StepIntegral, PhaseMixtureIntegrationError> integrate_step(const ValidatedControls& controls,
                                                                           const ColumnZeroCells& cells,
                                                                           const MixtureItem& item, std::uint8_t kernel,
                                                                           const PartitionContext& step,
                                                                           PhaseMixtureWork& work) noexcept;
};

namespace ChannelWindow {

// Each read takes part [x, b] of cell a (cell units) and has no result when
// that part has no step coordinate or a bound is not finite.
std::optional<dsp::RealInterval> value1(const AnchorContext& c, std::uint64_t a, double x, double b) noexcept;
std::optional<std::pair<dsp::RealInterval, dsp::RealInterval>> values23(const AnchorContext& c, std::uint64_t a,
                                                                        double x, double b) noexcept;
// The scale must be finite and above 0 (it is only checked).
std::optional<std::pair<dsp::RealInterval, dsp::RealInterval>> values01(const AnchorContext& c, std::uint64_t a,
                                                                        double x, double b, double scale) noexcept;
std::optional<std::array<dsp::RealInterval, 4>> node(const AnchorContext& c, std::uint64_t a, double x, double b,
                                                     double scale) noexcept;
// Entry i of slot k encloses p_k^(i)(t) / i! (scale / 32)^i.
std::optional<std::array<Series20, 4>> scaled_taylor(const AnchorContext& c, std::uint64_t a, double x, double b,
                                                     double scale, bool vector) noexcept;

}  // namespace ChannelWindow

struct TaylorComponent;
struct ComponentRefusal;
struct SeriesSlice;

struct PanelTaylor {
  std::array<ChannelView, kControlSlots> views{};
  std::array<dsp::RealInterval, kControlSlots> margins{};
  BernsteinCache* bernstein = nullptr;
  std::uint64_t cell = 0;
  double lower = 0.0;  // x
  double upper = 0.0;  // b
  double midpoint = 0.0;
  double half_width = 0.0;
  std::array<Series20, 4> slots{};  // in the panel coordinate u
  dsp::RealInterval left{};         // (x - m) / w
  dsp::RealInterval right{};        // (b - m) / w
  std::array<dsp::RealInterval, 8> mass_weights{};
  std::uint8_t kernel = 0;

  // Absent with reason 0 for a cell above 31, 1 for bad ends, 2 when the
  // channels cannot be expanded, 3 for a degenerate midpoint or width.
  struct Absent {
    std::uint8_t reason = 0;
  };
  static std::optional<PanelTaylor> prepare(const AnchorContext& c, std::uint64_t a, double x, double b,
                                            const std::array<dsp::RealInterval, 8>& mass_weights,
                                            Absent* absent = nullptr) noexcept;

  // One mixture component over this prepared panel: its 25-term series, the
  // remainder bound D and the moments' error bounds. At most two
  // descriptors; the slice must be this panel's slot-0 series.
  static std::optional<TaylorComponent> complete_component(const AnchorContext& c, const PanelTaylor& panel,
                                                           const MixtureItem& item,
                                                           std::span<const TaylorFactorDescriptor> descriptors,
                                                           dsp::CauchyPowerCache* pass_through,
                                                           const SeriesSlice& slice,
                                                           ComponentRefusal* refusal = nullptr) noexcept;

  // The enclosure of slot 0 over the panel.
  std::optional<dsp::RealInterval> table_phase() const noexcept;
};

// The series a completion passes to the certificate: the panel's slot-0
// series and the certificate's caches for it.
struct SeriesSlice {
  std::span<const dsp::RealInterval> coefficients;
  dsp::PhasePlan* plan = nullptr;
};

struct TaylorComponent {
  const PanelTaylor* panel = nullptr;
  const MixtureItem* item = nullptr;
  std::array<dsp::RealInterval, 25> series{};
  std::array<double, 8> moment_errors{};
  double remainder = 0.0;  // D
};

struct ComponentRefusal {
  std::uint8_t reason = 0;  // 1 inputs of another context or panel, 2 not finite or refused
};

}  // namespace qz::synth
