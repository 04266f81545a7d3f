#pragma once
// The 32-to-1 decimator of a moment source, as a binary64 point decimator
// and its interval twin: four half-band stages (16, 8, 4, 2 lanes) and a
// final 129-tap low-pass over mirrored rings, so that every kernel window is
// one contiguous slice. The twin carries an outward-rounded enclosure of
// every value through the same structure. The certified step runs both on
// copies of their states and hands the new states back only when both
// succeed, so a fault leaves the source exactly as it was. The states are
// allocated once with the source; a step allocates nothing.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "dsp-core/interval/real_interval.hpp"
#include "dsp-core/reconstruction/decimator.hpp"

namespace qz::synth {

inline constexpr std::size_t kDecimationBlock = 32;

template <class T>
struct DecimatorStage {
  // A 64-entry ring of the even-position inputs, each written at i and
  // i + 64, and the odd-position inputs.
  std::array<T, 128> ring{};
  std::array<T, 32> centre{};
  std::uint64_t position = 0;

  friend bool operator==(const DecimatorStage&, const DecimatorStage&) = default;
};

enum class DecimationStage : std::uint8_t { Input, Halfband1, Halfband2, Halfband3, Halfband4, FinalReturn };

struct DecimationFault {
  DecimationStage stage = DecimationStage::Input;
  std::uint64_t index = 0;  // first non-finite value within the stage; 0 for the final return

  friend bool operator==(const DecimationFault&, const DecimationFault&) = default;
};

template <class T>
struct DecimatorState {
  std::array<DecimatorStage<T>, 4> stages{};
  // A 256-entry ring of stage-4 outputs, each written at i and i + 256.
  std::array<T, 512> final_ring{};
  std::uint64_t final_position = 0;

  friend bool operator==(const DecimatorState&, const DecimatorState&) = default;
};

// The program's decimator coefficients, one entry per slot.
using DecimatorCoefficientTable = std::vector<dsp::DecimatorCoefficients>;

struct DecimatorBounds;

struct DecimatorHandle {
  std::uint64_t slot = 0;
  std::shared_ptr<const DecimatorCoefficientTable> shared;
  std::unique_ptr<DecimatorState<double>> state;

  const dsp::DecimatorCoefficients& coefficients() const noexcept;
};

struct CertifiedDecimation {
  bool ok = false;
  // On a fault: 0 the binary64 decimator, 1 the interval decimator.
  std::uint8_t decimator = 0;
  DecimationFault fault;
  // On success: both new states, the sample and its enclosure.
  DecimatorState<double> point_state;
  double sample = 0.0;
  dsp::RealInterval enclosure;
  DecimatorState<dsp::RealInterval> interval_state;
};

struct Decimator {
  // A handle with a zeroed state; the slot must name an entry of the table.
  static DecimatorHandle new_handle(std::uint64_t slot, std::shared_ptr<const DecimatorCoefficientTable> shared);

  // One block of 32 values, checked: the first non-finite input, stage lane
  // or output is the fault. Updates the state in place.
  [[nodiscard]] static std::expected<double, DecimationFault> decimate_checked(
      DecimatorState<double>& state, const dsp::DecimatorCoefficients& c,
      std::span<const double, kDecimationBlock> values) noexcept;
  // Unchecked: non-finite values become 0 at every push.
  static double decimate(DecimatorState<double>& state, const dsp::DecimatorCoefficients& c,
                         std::span<const double, kDecimationBlock> values) noexcept;

  // Runs both decimations on copies; neither state changes. The result is
  // large: callers keep it in their own state's storage, not per sample on
  // a small stack.
  static void decimate_certified(const DecimatorHandle& point, const DecimatorState<dsp::RealInterval>& bounds,
                                 std::span<const double, kDecimationBlock> values,
                                 std::span<const dsp::RealInterval, kDecimationBlock> enclosures,
                                 CertifiedDecimation& out) noexcept;
};

struct DecimatorBounds {
  static std::unique_ptr<DecimatorState<dsp::RealInterval>> new_boxed();

  // The enclosure of the block's output, or the first non-finite bound;
  // stages before a failing one keep the block's values.
  [[nodiscard]] static std::expected<dsp::RealInterval, DecimationFault> decimate(
      DecimatorState<dsp::RealInterval>& state, const dsp::DecimatorCoefficients& c,
      std::span<const dsp::RealInterval, kDecimationBlock> inputs) noexcept;
};

}  // namespace qz::synth
