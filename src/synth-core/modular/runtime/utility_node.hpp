/*
 * Computes a node's outputs from its inputs and controls, choosing the arithmetic by the kind
 * stored in its record. The three process methods differ only in the width of their signals and
 * controls and all forward to run, which handles one epoch. run_epochs handles a stretch of epochs
 * with the same formulas, its control terms lifted out of the loops, so a change to one has to be
 * made in the other or their bits part. Processing writes to the record only in the Vca branch;
 * there the amount is followed before the response is read.
 */
#pragma once
// The utility kernels (node kinds Performance, Mixer, Vca, Math, Constant
// and Output) in binary32 and binary64. Only the Vca keeps a state (its
// response record, refreshed when its amount changes bit for bit) and the
// Math node its operation.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "base/check.hpp"
#include "synth-core/modular/runtime/control_sanitisers.hpp"
#include "synth-core/modular/runtime/performance_context.hpp"
#include "synth-core/patch/enums.hpp"
#include "synth-core/patch/node_kind.hpp"

namespace qz::synth {

// A new kind needs a case in make, run and run_epochs alike: neither switch in the kernels has a
// default, so a kind without a case would return with its outputs unwritten.
enum class UtilityKind : std::uint8_t { performance = 0, mixer = 1, vca = 2, math = 3, constant = 4, output = 5 };

struct UtilityNode {
  UtilityKind kind = UtilityKind::constant;
  MathOperation operation = MathOperation::add;
  UtilityAmount response{};  // the Vca's

  // `kind` must be one of the six utility kinds ("construction bound an
  // ordinary utility node"); a Math node keeps its operation, a Vca takes
  // its response from c[2].
  static UtilityNode make(const NodeKind& kind, std::span<const float> c) noexcept;

  // The context is read by the performance kind alone. The outputs past those the kind writes are
  // left as they were, whereas run_epochs zeroes them.
  static void process(UtilityNode& state, std::span<const float> in, std::span<const float> c,
                      const PerformanceContext32& context, std::span<float> out) noexcept;
  static void process_wide(UtilityNode& state, std::span<const double> in, std::span<const float> c,
                           const PerformanceContext64& context, std::span<double> out) noexcept;
  static void process_wide_controls(UtilityNode& state, std::span<const double> in, std::span<const double> c,
                                    const PerformanceContext64& context, std::span<double> out) noexcept;
  // The twin must be of the same kind ("checkpoint utility kind").
  static void copy_checkpoint(UtilityNode& twin, const UtilityNode& source) noexcept;

  // Compares all three fields whatever the kind. Two mixers still compare equal because make
  // leaves their operation and response at the defaults.
  friend bool operator==(const UtilityNode&, const UtilityNode&) = default;
};

namespace utility_detail {

// The amount is followed in binary32 even when controls are binary64, so callers narrow c[2]
// first, and two wide controls that round to the same float give the same response.
inline void follow_amount(UtilityNode& state, float c2) noexcept { utility::set_amount(state.response, c2); }

// T is the arithmetic width, C the control width (C is never wider than T).
template <class T, class C>
inline void run(UtilityNode& state, std::span<const T> in, std::span<const C> c, const PerformanceValues<T>& context,
                std::span<T> out) noexcept {
  // Widens a control before it meets any arithmetic, so with T double and C float the products and
  // sums are rounded in binary64, not binary32.
  const auto ctl = [&c](std::size_t i) { return static_cast<T>(c[i]); };
  switch (state.kind) {
    case UtilityKind::performance:
      QZ_CHECK(out.size() >= 8, "performance node outputs");
      // Copies the whole of context.values, so the check above covers the write only while that
      // array holds at most eight values.
      std::copy(context.values.begin(), context.values.end(), out.begin());
      return;
    case UtilityKind::mixer:
      QZ_CHECK(in.size() >= 4 && c.size() >= 4 && !out.empty(), "mixer node ports");
      // The brackets fix the order of the sums; adding in another order can round differently and
      // break the match with run_epochs.
      out[0] = ((in[0] * ctl(0) + in[1] * ctl(1)) + in[2] * ctl(2)) + in[3] * ctl(3);
      return;
    case UtilityKind::vca: {
      QZ_CHECK(in.size() >= 2 && c.size() >= 3 && !out.empty(), "vca node ports");
      follow_amount(state, static_cast<float>(c[2]));
      T x = ctl(1) + in[1];
      // The test is negated so that NaN, for which every comparison is false, lands here too. An
      // infinite sum also closes the gain instead of opening it: bias 0.25 with input -0.5 gives
      // 0, and so does +infinity.
      if (!(std::isfinite(x) && x > T{0})) {
        x = T{0};
      } else if (x >= T{1}) {
        x = T{1};
      } else if (state.response.amount != 0.0f) {
        // Only sums strictly between 0 and 1 are shaped; with amount 0 they stay linear. expm1
        // keeps its precision when x times the amount is near 0, where exp minus 1 would cancel.
        x = static_cast<T>(std::expm1(x * static_cast<T>(state.response.amount)) /
                           static_cast<T>(state.response.coefficient));
      }
      out[0] = in[0] * x * ctl(0);
      return;
    }
    case UtilityKind::math: {
      QZ_CHECK(in.size() >= 2 && c.size() >= 2 && !out.empty(), "math node ports");
      const T a = in[0];
      const T b = in[1];
      T r = 0;
      switch (state.operation) {
        case MathOperation::add: r = a + b; break;
        case MathOperation::subtract: r = a - b; break;
        case MathOperation::multiply: r = a * b; break;
        // A NaN in one input yields the other: a is tested here, and for a NaN b the comparison
        // inside std::min is false, which returns a. Only two NaNs give NaN. The maximum works the
        // same way.
        case MathOperation::minimum: r = std::isnan(a) ? b : std::min(a, b); break;
        case MathOperation::maximum: r = std::isnan(a) ? b : std::max(a, b); break;
        case MathOperation::absolute: r = std::abs(a); break;
        case MathOperation::clamp: {
          // Taking the magnitude keeps the low bound from exceeding the high one, which std::clamp
          // requires: a = 5 with b = -2 gives 2. A NaN bound would break that requirement too,
          // hence the check.
          const T bound = std::abs(b);
          QZ_CHECK(!std::isnan(bound), "math clamp bounds");
          r = std::clamp(a, -bound, bound);
          break;
        }
      }
      // The scale comes before the shift: multiplying 3 by 2 with controls 0.5 and 1 gives 6 x 0.5
      // + 1 = 4.
      out[0] = r * ctl(0) + ctl(1);
      return;
    }
    case UtilityKind::constant:
      QZ_CHECK(!c.empty() && !out.empty(), "constant node ports");
      out[0] = ctl(0);
      return;
    case UtilityKind::output:
      QZ_CHECK(in.size() >= 2 && c.size() >= 2 && out.size() >= 2, "output node ports");
      // Control 1 has to lie in -1 to 1, or one of the roots gets a negative argument and gives
      // NaN. The squared gains sum to 2: at 0 both are 1, at 0.5 they are about 0.707 and 1.225,
      // at -1 the right is silent.
      out[0] = ctl(0) * in[0] * std::sqrt(T{1} - ctl(1));
      out[1] = ctl(0) * in[1] * std::sqrt(T{1} + ctl(1));
      return;
  }
}

// The node over `epochs` epochs of still controls, each epoch with run's
// bits: epoch e's inputs at in[e x stride], its outputs at out[e x width],
// every output the kind writes passed through put(slot, value) and any
// further output set to 0. The kind, its control terms and the Vca's
// response are taken once for the whole run.
template <class T, class C, class Put>
inline void run_epochs(UtilityNode& state, const T* in, std::size_t stride, std::span<const C> c,
                       const PerformanceValues<T>* contexts, std::size_t epochs, T* out, std::size_t width,
                       std::size_t outputs, Put put) noexcept {
  const auto ctl = [&c](std::size_t i) { return static_cast<T>(c[i]); };
  // Zeroes slots `written` up to `outputs` in each epoch, directly and not through put. A mixer
  // with three outputs clears slots 1 and 2; slots from `outputs` to `width` are left untouched.
  const auto clear_after = [&](std::size_t written) {
    for (std::size_t e = 0; e < epochs && outputs > written; ++e) {
      for (std::size_t o = written; o < outputs; ++o) out[e * width + o] = T{0};
    }
  };
  switch (state.kind) {
    case UtilityKind::performance:
      QZ_CHECK(outputs >= 8, "performance node outputs");
      for (std::size_t e = 0; e < epochs; ++e) {
        // Unlike the controls, the context may change within the run: contexts must hold one entry
        // per epoch.
        for (std::size_t o = 0; o < 8; ++o) put(out[e * width + o], contexts[e].values[o]);
      }
      clear_after(8);
      return;
    case UtilityKind::mixer: {
      QZ_CHECK(stride >= 4 && c.size() >= 4 && outputs >= 1, "mixer node ports");
      const T g0 = ctl(0), g1 = ctl(1), g2 = ctl(2), g3 = ctl(3);
      for (std::size_t e = 0; e < epochs; ++e) {
        const T* x = in + e * stride;
        put(out[e * width], ((x[0] * g0 + x[1] * g1) + x[2] * g2) + x[3] * g3);
      }
      clear_after(1);
      return;
    }
    case UtilityKind::vca: {
      QZ_CHECK(stride >= 2 && c.size() >= 3 && outputs >= 1, "vca node ports");
      follow_amount(state, static_cast<float>(c[2]));
      const T level = ctl(0), bias = ctl(1);
      // Read after follow_amount, since that call may replace the response; the locals then hold
      // for the run because c[2] does not change within it.
      const bool shaped = state.response.amount != 0.0f;
      const T amount = static_cast<T>(state.response.amount);
      const T coefficient = static_cast<T>(state.response.coefficient);
      for (std::size_t e = 0; e < epochs; ++e) {
        const T* i = in + e * stride;
        T x = bias + i[1];
        if (!(std::isfinite(x) && x > T{0})) {
          x = T{0};
        } else if (x >= T{1}) {
          x = T{1};
        } else if (shaped) {
          x = static_cast<T>(std::expm1(x * amount) / coefficient);
        }
        put(out[e * width], i[0] * x * level);
      }
      clear_after(1);
      return;
    }
    case UtilityKind::math: {
      QZ_CHECK(stride >= 2 && c.size() >= 2 && outputs >= 1, "math node ports");
      const T scale = ctl(0), shift = ctl(1);
      // Runs one operation over all epochs, so the switch below is decided once and not per epoch.
      // The scale and shift are applied here for every operation, in run's order.
      const auto each = [&](auto op) {
        for (std::size_t e = 0; e < epochs; ++e) {
          const T* i = in + e * stride;
          put(out[e * width], op(i[0], i[1]) * scale + shift);
        }
      };
      switch (state.operation) {
        case MathOperation::add: each([](T a, T b) { return a + b; }); break;
        case MathOperation::subtract: each([](T a, T b) { return a - b; }); break;
        case MathOperation::multiply: each([](T a, T b) { return a * b; }); break;
        case MathOperation::minimum: each([](T a, T b) { return std::isnan(a) ? b : std::min(a, b); }); break;
        case MathOperation::maximum: each([](T a, T b) { return std::isnan(a) ? b : std::max(a, b); }); break;
        case MathOperation::absolute: each([](T a, T) { return std::abs(a); }); break;
        case MathOperation::clamp:
          each([](T a, T b) {
            const T bound = std::abs(b);
            QZ_CHECK(!std::isnan(bound), "math clamp bounds");
            return std::clamp(a, -bound, bound);
          });
          break;
      }
      clear_after(1);
      return;
    }
    case UtilityKind::constant: {
      QZ_CHECK(!c.empty() && outputs >= 1, "constant node ports");
      const T value = ctl(0);
      for (std::size_t e = 0; e < epochs; ++e) put(out[e * width], value);
      clear_after(1);
      return;
    }
    case UtilityKind::output: {
      QZ_CHECK(stride >= 2 && c.size() >= 2 && outputs >= 2, "output node ports");
      const T level = ctl(0);
      // The roots are taken once, but level is not multiplied into them: run computes level times
      // input first, and grouping the factors otherwise could change the last bit.
      const T left = std::sqrt(T{1} - ctl(1)), right = std::sqrt(T{1} + ctl(1));
      for (std::size_t e = 0; e < epochs; ++e) {
        const T* i = in + e * stride;
        put(out[e * width], level * i[0] * left);
        put(out[e * width + 1], level * i[1] * right);
      }
      clear_after(2);
      return;
    }
  }
}

}  // namespace utility_detail

// Inline: the binary64 node runs call them for every epoch.
inline void UtilityNode::process(UtilityNode& state, std::span<const float> in, std::span<const float> c,
                                 const PerformanceContext32& context, std::span<float> out) noexcept {
  utility_detail::run<float, float>(state, in, c, context, out);
}

inline void UtilityNode::process_wide(UtilityNode& state, std::span<const double> in, std::span<const float> c,
                                      const PerformanceContext64& context, std::span<double> out) noexcept {
  utility_detail::run<double, float>(state, in, c, context, out);
}

inline void UtilityNode::process_wide_controls(UtilityNode& state, std::span<const double> in,
                                               std::span<const double> c, const PerformanceContext64& context,
                                               std::span<double> out) noexcept {
  utility_detail::run<double, double>(state, in, c, context, out);
}

}  // namespace qz::synth
