/*
 * Runs a tuned delay line with a one-pole damping filter in its feedback path, one sample per
 * call. CombNode::prepare allocates the history and settles the coefficients; render then handles
 * a reset, turns inputs and parameters into settings through process, and reads, filters and
 * writes the line. CombResonator::refresh sits between them and derives new coefficients only when
 * a setting they depend on has changed. Copies reuse the destination's history, so both sides must
 * have the same capacity.
 */
#include "synth-core/modular/nodes/comb_resonator.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "base/check.hpp"
#include "synth-core/modular/compile/numeric.hpp"

namespace qz::synth {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
// The natural logarithm of 1000, for a decay time measured as the fall to one thousandth, or 60
// dB.
constexpr double kLn1000 = 6.907755278982137;
// 2 to the 64th, the first double too large for the unsigned count; converting it or anything
// above it would be undefined.
constexpr double kTwoTo64 = 18446744073709551616.0;

double or_default(double x, double fallback) noexcept { return std::isfinite(x) ? x : fallback; }

double finite_or_zero(double x) noexcept { return std::isfinite(x) ? x : 0.0; }

// Compares representations, so a NaN matches itself and 0.0 differs from -0.0.
bool same_bits(double a, double b) noexcept {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// floor(tau) as an unsigned count: negative (or NaN) gives 0, beyond 64
// bits the largest count.
std::uint64_t whole_delay(double tau) noexcept {
  // Written as a negation so that NaN, which fails every ordered comparison, returns here too.
  if (!(tau > 0.0)) return 0;
  if (tau >= kTwoTo64) return ~std::uint64_t{0};
  return static_cast<std::uint64_t>(std::floor(tau));
}

}  // namespace

// Non-finite values are replaced before the clamp, since std::clamp lets NaN through. An infinite
// decay therefore becomes 1000 ms and not the 60000 ms limit. At 48000 Hz the highest frequency is
// 6000 Hz.
CombSettings CombSettings::sanitise(const CombSettings& s, const CombLayout& layout) noexcept {
  const double lowest = static_cast<double>(layout.minimum_frequency_hz);
  const double highest = layout.sample_rate * 0.125;
  QZ_CHECK(lowest <= highest, "comb layout frequency range");
  const double stable = kCombStableFeedback;
  return {
      std::clamp(or_default(s.frequency, 440.0), lowest, highest),
      std::clamp(or_default(s.feedback, 0.8), -stable, stable),
      std::clamp(or_default(s.damping, 0.25), 0.0, 0.95),
      std::clamp(or_default(s.decay_ms, 1000.0), 50.0, 60000.0),
      std::clamp(or_default(s.excitation_gain, 1.0), 0.0, 4.0),
      std::clamp(or_default(s.output_gain, 1.0), -4.0, 4.0),
      std::clamp(or_default(s.mix, 1.0), 0.0, 1.0),
  };
}

// Solves for the delay at which the loop's phase closes at the wanted frequency, counting the lag
// of the damping filter. Under the plain feedback law lambda stays 0 and the gain is the caller's;
// under the decay laws the gain is computed so that the loop dies away in decay_ms.
CombCoefficients CombCoefficients::derive(const CombLayout& layout, CombFeedbackLaw law,
                                          const CombSettings& settings) noexcept {
  const CombSettings s = CombSettings::sanitise(settings, layout);
  const double r = layout.sample_rate;
  const double f = s.frequency;
  const double d = s.damping;
  const double omega = f * kTwoPi / r;
  QZ_CHECK(omega > 0.0, "comb tuning stays positive");

  double lambda = 0.0;
  double polarity = 1.0;
  switch (law) {
    case CombFeedbackLaw::feedback: polarity = s.feedback >= 0.0 ? 1.0 : -1.0; break;
    // The divisor is the decay time in samples. For 1000 ms at 48000 Hz it is 48000, lambda is
    // about 0.000144, and exp(-lambda * 48000) is one thousandth.
    case CombFeedbackLaw::decay_positive: lambda = kLn1000 / (s.decay_ms * r * 0.001); break;
    case CombFeedbackLaw::decay_negative:
      lambda = kLn1000 / (s.decay_ms * r * 0.001);
      polarity = -1.0;
      break;
  }

  // The loop filter evaluated at the decaying pole: its phase lag shortens
  // the delay the loop needs.
  const double g_pole = std::exp(lambda);
  // c1 and c2 are the real and imaginary parts of the damping filter's denominator at the pole.
  // Their angle is the filter's phase lag, and their length sets its gain further down.
  const double c1 = 1.0 - std::cos(omega) * g_pole * d;
  const double c2 = g_pole * d * std::sin(omega);
  const double lag = std::atan2(c2, c1);
  // A positive loop needs a full turn of phase, while an inverting one supplies half a turn
  // itself. For 480 Hz at 48000 Hz without damping, tau is about 100 samples or 50.
  const double tau = polarity > 0.0 ? (kTwoPi - lag) / omega : (kPi - lag) / omega;
  const std::uint64_t n = whole_delay(tau);

  // The fraction of a sample left over, as phase. The clamp absorbs rounding and the case where
  // whole_delay has hit its limit.
  const double theta = std::clamp((tau - static_cast<double>(n)) * omega, 0.0, omega);
  // The weight of the tap at n + 1. It is 0 for no fraction, and 0.5 for half a sample when g_pole
  // is 1.
  const double alpha = std::clamp(std::sin(theta) / (std::sin(omega - theta) * g_pole + std::sin(theta)), 0.0, 1.0);

  double unclamped = s.feedback;
  if (law != CombFeedbackLaw::feedback) {
    // The loop's gain at the pole, without g: the damping filter, the
    // fractional delay (the same two-tap form that sets alpha above; the
    // damping belongs to the filter alone) and the whole delay.
    const double filter_gain = (1.0 - d) / std::hypot(c1, c2);
    const double fraction_gain =
        std::hypot(std::cos(omega) * g_pole * alpha + (1.0 - alpha), std::sin(omega) * (-alpha) * g_pole);
    // The gain that makes the product round the loop exactly 1 at the decaying pole; n whole
    // samples contribute exp(n * lambda).
    unclamped = polarity / (filter_gain * fraction_gain * std::exp(static_cast<double>(n) * lambda));
  }

  CombCoefficients k;
  k.sample_rate = r;
  k.given_frequency = or_default(settings.frequency, 440.0);
  k.frequency = f;
  k.delay = n;
  k.alpha = alpha;
  k.feedback = std::clamp(unclamped, -kCombStableFeedback, kCombStableFeedback);
  k.damping = d;
  k.decay_ms = s.decay_ms;
  k.decay_factor = std::exp(-lambda);
  k.unclamped_feedback = unclamped;
  // Can only be set by the decay laws. Under the feedback law the gain was already limited by
  // sanitise, so there is no excess left to report.
  k.feedback_clamped = law != CombFeedbackLaw::feedback && std::abs(unclamped) > kCombStableFeedback;
  return k;
}

CombHistory CombHistory::make(std::uint64_t capacity) {
  CombHistory h;
  h.frames.assign(capacity, 0.0);
  return h;
}

// Equal lengths let the copy overwrite the twin's buffer in place, without allocating.
void CombHistory::copy_from(CombHistory& twin, const CombHistory& source) noexcept {
  QZ_CHECK(twin.frames.size() == source.frames.size(), "comb history lengths %zu and %zu must match",
           twin.frames.size(), source.frames.size());
  std::copy(source.frames.begin(), source.frames.end(), twin.frames.begin());
  twin.write_index = source.write_index;
  twin.filled = source.filled;
}

CombResonator CombResonator::make(const CombLayout& layout, CombFeedbackLaw law) {
  const CombSettings defaults{};
  CombResonator r;
  r.layout = layout;
  r.history = CombHistory::make(layout.capacity);
  r.settings = CombSettings::sanitise(defaults, layout);
  r.coefficients = CombCoefficients::derive(layout, law, defaults);
  r.law = law;
  r.memory = 0.0;
  return r;
}

// Compares just the settings that derive reads, so moving a gain or the mix costs no trigonometry.
// The requested frequency is compared as well as the clamped one: at 48000 Hz, requests of 7000
// and then 8000 both clamp to 6000, yet given_frequency must follow.
double CombResonator::refresh(CombResonator& r, const CombSettings& settings) noexcept {
  const CombSettings s = CombSettings::sanitise(settings, r.layout);
  const bool same = same_bits(s.frequency, r.settings.frequency) && same_bits(s.feedback, r.settings.feedback) &&
                    same_bits(s.damping, r.settings.damping) && same_bits(s.decay_ms, r.settings.decay_ms) &&
                    same_bits(or_default(settings.frequency, 440.0), r.coefficients.given_frequency);
  if (!same) r.coefficients = CombCoefficients::derive(r.layout, r.law, settings);
  r.settings = s;
  return s.mix;
}

double CombNode::process(CombNode& node, std::span<const float> in, std::span<const float> c) noexcept {
  QZ_CHECK(c.size() >= kParameters && in.size() >= kInputs, "comb node ports");
  // 1. The transposition, cached so that exp2 runs only when it moved.
  const float semitones = std::clamp(c[2] / 100.0f + c[1] + in[2], -192.0f, 192.0f);
  // A NaN passes through std::clamp, turns the ratio and then the frequency into NaN, and ends as
  // the 440 Hz default in sanitise.
  if (std::bit_cast<std::uint32_t>(semitones) != std::bit_cast<std::uint32_t>(node.semitones)) {
    node.semitones = semitones;
    node.ratio = std::exp2(semitones / 12.0f);
  }
  CombSettings s;
  // 2. The fundamental.
  s.frequency = static_cast<double>(in[3] + in[1] * c[0] * node.ratio);
  // 3. The feedback law's settings.
  if (node.resonator.law == CombFeedbackLaw::feedback) {
    // c[3] is the feedback under this law and the decay time under the others. The setting not in
    // use is pinned to a constant so that it cannot trigger a new derivation.
    s.feedback = static_cast<double>(c[3] + in[4]);
    s.decay_ms = 1000.0;
  } else {
    s.feedback = 0.8;
    s.decay_ms = static_cast<double>(c[3] + in[6]);
  }
  // 4. Damping, gains and mix.
  s.damping = static_cast<double>(c[4] + in[5]);
  s.excitation_gain = static_cast<double>(c[5]);
  s.output_gain = static_cast<double>(c[6]);
  s.mix = static_cast<double>(c[7] + in[7]);
  return CombResonator::refresh(node.resonator, s);
}

// Handles one sample. The order matters: the reset must empty the line before it is read, and the
// read must precede the write, so that an offset of 1 means the previous sample.
void CombNode::render(CombNode& node, std::span<const float> in, std::span<const float> c,
                      std::span<float> out) noexcept {
  QZ_CHECK(in.size() >= kInputs && out.size() >= kOutputs, "comb node ports");
  CombResonator& r = node.resonator;
  CombHistory& h = r.history;

  // 1. A rising reset edge empties the history before this sample.
  const bool reset = in[8] > 0.0f;
  // Only the change from low to high clears, so a reset held high empties the line once. A NaN
  // reset compares as low.
  if (reset && !node.reset_seen) {
    r.memory = 0.0;
    h.clear();
  }
  node.reset_seen = reset;

  // 2. This sample's settings.
  const double mix = process(node, in, c);
  const CombCoefficients& k = r.coefficients;

  // 3. The excitation.
  const double audio_in = std::isfinite(in[0]) ? static_cast<double>(in[0]) : 0.0;
  const double dry = finite_or_zero(r.settings.excitation_gain * audio_in);

  // 4. The delayed read: two neighbours, each only once written since the
  // last clear.
  const std::uint64_t capacity = h.capacity();
  const std::uint64_t n = k.delay;
  const auto back = [&](std::uint64_t offset) {
    // Reducing the offset first keeps the unsigned subtraction from wrapping. With capacity 8,
    // write index 2 and offset 3, the read falls on (2 + 8 - 3) % 8 = 7.
    const std::uint64_t o = offset % capacity;
    return h.frames[(h.write_index + capacity - o) % capacity];
  };
  // An offset of 0 would address the slot about to be overwritten, hence the test for n >= 1. A
  // delay longer than the capacity reads as silence, because filled never reaches it.
  const double x1 = capacity != 0 && n >= 1 && h.filled >= n ? back(n) : 0.0;
  const double x2 = capacity != 0 && h.filled > n ? back(n + 1) : 0.0;
  const double wet = finite_or_zero(k.alpha * x2 + (1.0 - k.alpha) * x1);

  // 5-7. The damping filter, the feedback and the write.
  const double damped = finite_or_zero(k.damping * r.memory + (1.0 - k.damping) * wet);
  // The filter's output is also its state for the next sample. It passed through finite_or_zero
  // first, so a NaN or infinity cannot lodge in the loop.
  r.memory = damped;
  const double feedback = finite_or_zero(k.feedback * damped);
  const double loop = finite_or_zero(dry + feedback);
  // A history of zero length is allowed: the reads above gave 0 and nothing is stored, which also
  // avoids a modulo by zero.
  if (capacity != 0) {
    h.frames[h.write_index] = loop;
    h.write_index = (h.write_index + 1) % capacity;
    h.filled = std::min(capacity, h.filled + 1);
  }

  // 8. The mix.
  const double audio = finite_or_zero((mix * wet + (1.0 - mix) * dry) * r.settings.output_gain);

  // 9. The outputs, as binary32.
  const std::array<double, kOutputs> values{audio,
                                            wet,
                                            dry,
                                            loop,
                                            damped,
                                            feedback,
                                            k.feedback,
                                            static_cast<double>(n) + k.alpha,
                                            k.feedback_clamped ? 1.0 : 0.0,
                                            k.frequency};
  const std::array<float, kOutputs> narrowed = convert::to_binary32(values);
  std::copy(narrowed.begin(), narrowed.end(), out.begin());
}

// Runs process once on silent inputs at 440 Hz, so the coefficients already reflect the parameters
// in c before the first render. The history stays untouched by this.
CombState CombNode::prepare(const CombConfiguration& configuration, std::uint8_t node_flag, std::span<const float> c) {
  CombState state;
  state.node.resonator = CombResonator::make(configuration.layout, configuration.law);
  state.node_flag = node_flag;
  state.last_gate = 4294967295u;
  state.last_gate_companion = 0;
  state.history_clear = 0;
  std::array<float, kInputs> settle{};
  settle[1] = 440.0f;  // audio 0, frequency 440
  process(state.node, settle, c);
  return state;
}

// Silences the loop but leaves the settings, coefficients and reset_seen as they are, so a reset
// input still held high is not taken for a new edge.
void CombNode::clear(CombNode& node) noexcept {
  node.resonator.memory = 0.0;
  node.resonator.history.clear();
}

// Goes through copy_state, so the two histories must be equally long; assigning a state to itself
// does nothing.
CombState& CombState::operator=(const CombState& source) noexcept {
  if (this != &source) CombAdapter::copy_state(*this, source);
  return *this;
}

// Copies field by field into existing storage. A field added to one of these types has to be added
// here as well, or assignment will leave the old value in place.
void CombAdapter::copy_state(CombState& destination, const CombState& source) noexcept {
  CombResonator& to = destination.node.resonator;
  const CombResonator& from = source.node.resonator;
  // The capacity check comes before any field is written.
  CombHistory::copy_from(to.history, from.history);
  to.layout = from.layout;
  to.settings = from.settings;
  to.memory = from.memory;
  to.coefficients = from.coefficients;
  to.law = from.law;
  destination.node.semitones = source.node.semitones;
  destination.node.ratio = source.node.ratio;
  destination.node.reset_seen = source.node.reset_seen;
  destination.last_gate = source.last_gate;
  destination.last_gate_companion = source.last_gate_companion;
  destination.node_flag = source.node_flag;
  destination.history_clear = source.history_clear;
}

}  // namespace qz::synth
