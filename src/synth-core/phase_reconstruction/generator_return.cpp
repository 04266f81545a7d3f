/*
 * Widens the oversampler's filter taps into a plan and runs them over per-channel ring buffers.
 * Each filter step stores two new samples, advances its index by two and computes one output, so
 * the discarded output of the decimation is never calculated. Both rings carry history between
 * calls, so a channel's frames must arrive in order with the same state.
 */
#include "synth-core/phase_reconstruction/generator_return.hpp"

#include <vector>

#include "base/check.hpp"
#include "fx-core/oversample/filters.hpp"

namespace qz::synth {

GeneratorReturnPlan GeneratorReturnPlan::make() {
  GeneratorReturnPlan plan;
  const fx::oversample::HalfbandKernel h = fx::oversample::kaiser_sinc_kernel24();
  for (std::size_t k = 0; k < kHalfbandTaps; ++k) plan.halfband[k] = static_cast<double>(h[k]);
  const std::vector<float> taps =
      fx::oversample::kaiser_lowpass_kernel(kReturnTaps, fx::oversample::lowpass_normaliser());
  QZ_CHECK(taps.size() == kReturnTaps, "complete stored host return");
  for (std::size_t i = 0; i < kReturnTaps; ++i) plan.taps[i] = static_cast<double>(taps[i]);
  return plan;
}

double GeneratorReturn::halfband_pair(GeneratorReturn& state, const GeneratorReturnPlan& plan, double x0,
                                      double x1) noexcept {
  constexpr std::uint64_t kMask = 63;
  auto& r = state.halfband_ring;
  // Masking wraps the writes: from index 62 the pair lands in slots 63 and 0.
  r[(state.halfband_index + 1) & kMask] = x0;
  r[(state.halfband_index + 2) & kMask] = x1;
  const std::uint64_t m = (state.halfband_index + 2) & kMask;
  state.halfband_index = m;
  // The taps at even distance from the centre are zero and never read.
  double sum = -0.0;
  for (std::uint64_t k = 0; k < GeneratorReturnPlan::kHalfbandTaps; ++k) {
    // The unsigned subtraction may wrap below zero; the mask still gives the right slot because 64
    // divides 2^64.
    sum += plan.halfband[k] * r[(m - 2 * k) & kMask];
  }
  // The centre lies 23 samples back, an odd distance the loop's even steps never reach.
  return 0.5 * r[(m - 23) & kMask] + sum;
}

namespace {

double return_pair(GeneratorReturn& state, const GeneratorReturnPlan& plan, double x0, double x1) noexcept {
  constexpr std::uint64_t kMask = 127;
  auto& r = state.return_ring;
  r[(state.return_index + 1) & kMask] = x0;
  r[(state.return_index + 2) & kMask] = x1;
  const std::uint64_t m = (state.return_index + 2) & kMask;
  state.return_index = m;
  // Starting from -0.0 keeps the sign of a zero first term.
  double sum = -0.0;
  for (std::uint64_t i = 0; i < GeneratorReturnPlan::kReturnTaps; ++i) sum += plan.taps[i] * r[(m - i) & kMask];
  return sum;
}

}  // namespace

double GeneratorReturn::return_frame(GeneratorReturn& state, const GeneratorReturnPlan& plan, std::uint8_t oversampling,
                                     std::span<const double> samples) noexcept {
  QZ_CHECK(oversampling <= 2 && samples.size() >= (std::size_t{1} << oversampling),
           "generator return of oversampling %u from %zu samples", static_cast<unsigned>(oversampling), samples.size());
  if (oversampling == 0) return samples[0];
  if (oversampling == 1) return return_pair(state, plan, samples[0], samples[1]);
  // The first pair must go first, since both calls advance the same ring.
  const double a = halfband_pair(state, plan, samples[0], samples[1]);
  const double b = halfband_pair(state, plan, samples[2], samples[3]);
  return return_pair(state, plan, a, b);
}

}  // namespace qz::synth
