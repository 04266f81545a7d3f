/*
 * Renders a phase-modulated sine one output sample at a time, in a plain or a reconstructed form.
 * In the reconstructed form a push holds the controls to their ranges and appends them to a
 * window, the window becomes a trajectory of phase, modulation and level, and that is interpolated
 * at sub-samples, read through a sine table and decimated to one value. The plain form advances a
 * single phase and evaluates the sine directly. Plans are constant and shared through holders,
 * while history, decimator and sample rate belong to each state and are what a checkpoint carries.
 */
#include "synth-core/phase_reconstruction/reconstructed_oscillator.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"
#include "filter-core/elementary/sine.hpp"
#include "platform/cpu/cpu.hpp"
#include "synth-core/kernels/phase/phase.hpp"
#include "synth-core/phase_reconstruction/kernel_weights.hpp"

namespace qz::synth {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kModulationLimit = 64000000.0;

// Must run before a clamp, since std::clamp lets NaN through. Infinity also takes the fallback and
// not the nearer limit: an infinite level becomes 1, not 4.
double or_value(double x, double fallback) noexcept { return std::isfinite(x) ? x : fallback; }

// Steps 2 to 6 of a push: the frequency is already held to the band.
double record(ReconstructionHistory& h, double f, double d, double pm, double level, double fourth) noexcept {
  // The entry stores the phase from before the advance, and its increment leads to the phase of
  // the next entry.
  const double phi = h.phase;
  h.phase = phase::wrap(phi + d);
  ReconstructionControl c;
  c.phase_modulation = std::clamp(or_value(pm, 0.0), -kModulationLimit, kModulationLimit);
  c.level = std::clamp(or_value(level, 1.0), 0.0, 4.0);
  c.fourth = std::clamp(or_value(fourth, 0.0), 0.0, 1.0);
  c.frequency = f;
  c.increment = d;
  if (h.filled) {
    std::copy(h.window.begin() + 1, h.window.end(), h.window.begin());
    c.phase = phi;
    h.window[kReconstructionWindow - 1] = c;
  } else {
    // The first push after a start fills the whole window as if the same controls had been running
    // all along. With phi = 0.3 and d = 0.1 the last three entries hold 0.1, 0.2 and 0.3. Whatever
    // the window held earlier is overwritten.
    for (std::size_t k = 0; k < kReconstructionWindow; ++k) {
      c.phase = phase::wrap(phi - static_cast<double>(kReconstructionWindow - 1 - k) * d);
      h.window[k] = c;
    }
    h.filled = true;
  }
  return d;
}

double run_step(ReconstructedPhaseState& state) noexcept {
  const ReconstructedPhasePlan& plan = state.plan.get();
  const reconstruction::Trajectory t = reconstruction::fm_trajectory(state.history);
  std::array<double, 3 * kSubSamples> v{};
  reconstruction::sub_sample_values(plan, t, v);
  std::array<double, kSubSamples> phases{}, wave{}, y{};
  // The values lie in three blocks of kSubSamples: phase in turns, modulation in radians, level.
  // Dividing by two pi brings the modulation to turns before the two are added.
  for (std::size_t j = 0; j < kSubSamples; ++j) phases[j] = v[j] + v[kSubSamples + j] / kTwoPi;
  interpolation::select_kernel(wave, plan.table_kernel, plan.table, phases);
  // The level is applied per sub-sample, ahead of the decimation, so its changes are filtered
  // together with the wave.
  for (std::size_t j = 0; j < kSubSamples; ++j) y[j] = v[2 * kSubSamples + j] * wave[j];
  return Decimator::decimate(state.decimator, state.decimator_plan.get().decimator, y);
}

}  // namespace

double ReconstructionHistory::push(ReconstructionHistory& h, float rate, const ReconstructionInput& in) noexcept {
  const float lo = -0.45f * rate, hi = 0.45f * rate;
  // Fails for a negative or NaN rate, for which the bounds would be reversed or unordered.
  QZ_CHECK(lo <= hi, "reconstruction frequency bounds %g .. %g", static_cast<double>(lo), static_cast<double>(hi));
  // A frequency that is not finite becomes 440 and is then still held to the band. At a rate of
  // 48000, an input of 30000 is held to about 21600, an increment of about 0.45 turns.
  const float f = std::min(std::max(std::isfinite(in.frequency) ? in.frequency : 440.0f, lo), hi);
  const double d = static_cast<double>(f) / static_cast<double>(rate);
  return record(h, f, d, in.phase_modulation, in.level, in.fourth);
}

double ReconstructionHistory::push_wide(ReconstructionHistory& h, double rate,
                                        const WideReconstructionInput& in) noexcept {
  // The bounds and the clamp are in double here, so the increment can differ slightly from that of
  // the float push for the same numbers.
  const double lo = -0.45 * rate, hi = 0.45 * rate;
  QZ_CHECK(lo <= hi, "reconstruction frequency bounds %g .. %g", lo, hi);
  const double f = std::min(std::max(or_value(in.frequency, 440.0), lo), hi);
  return record(h, f, f / rate, in.phase_modulation, in.level, in.fourth);
}

ReconstructedPhasePlan ReconstructedPhasePlan::make() {
  const auto& f = cpu::features();
  // Table kernel 2 needs AVX-512F, 1 needs AVX2, and 0 serves the remaining processors.
  return make_with_kinds(f.avx512f ? 2 : (f.avx2 ? 1 : 0), interpolation::detect_kernel());
}

ReconstructedPhasePlan ReconstructedPhasePlan::make_with_kinds(std::uint8_t table_kernel,
                                                               std::uint8_t interpolation_kernel) {
  ReconstructedPhasePlan p;
  p.basis = dsp::interpolation::weight_table();
  // The interpolation kind is stored in the basis and in the plan; both are handed to
  // component_weights, so they have to agree.
  p.basis.kernel_kind = interpolation_kernel;
  p.table = sine_table();
  p.table_kernel = table_kernel;
  p.interpolation_kernel = interpolation_kernel;
  p.decimator = dsp::Decimator::make();
  return p;
}

const ReconstructedPhasePlan& PhasePlanHolder::get() const noexcept {
  // A backed plan takes precedence over a plain one, and a holder with neither fails the check.
  if (backed) return *backed;
  QZ_CHECK(plain != nullptr, "reconstructed phase plan holder is empty");
  return *plain;
}

const PhasePlanHolder& PhasePlanHolder::prepared() {
  // Built once, on the first call, and then shared; initialization of a local static is
  // thread-safe.
  static const PhasePlanHolder holder = [] {
    PhasePlanHolder h;
    h.plain = std::make_shared<const ReconstructedPhasePlan>(ReconstructedPhasePlan::make());
    return h;
  }();
  return holder;
}

ReconstructedPhaseState ReconstructedPhaseState::make(double sample_rate, double start_phase,
                                                      const PhasePlanHolder& plan) {
  QZ_CHECK(static_cast<bool>(plan), "reconstructed phase plan holder is empty");
  ReconstructedPhaseState s;
  // A finite rate is held to 8000 to 1536000 and any other becomes 48000, so the bounds check in a
  // push cannot fail for a state made here.
  s.sample_rate =
      std::isfinite(sample_rate) ? static_cast<float>(std::clamp(sample_rate, 8000.0, 1536000.0)) : 48000.0f;
  s.plan = plan;
  s.decimator_plan = plan;
  s.history.phase = phase::wrap(or_value(start_phase, 0.0));
  s.history.filled = false;
  return s;
}

// Clearing the filled flag is enough to retire the old window, because the next push rewrites
// every entry. The decimator is reset as well, or the tail of the previous note would sound in the
// new one. Plans and sample rate stay.
void ReconstructedPhaseState::start_note(double start_phase) noexcept {
  history.phase = phase::wrap(or_value(start_phase, 0.0));
  history.filled = false;
  decimator = DecimatorState<double>{};
}

// The plans are not copied: the target goes on with its own, so both states should have been made
// from equivalent plans.
void ReconstructedPhaseState::copy_checkpoint(const ReconstructedPhaseState& source) noexcept {
  decimator = source.decimator;
  history = source.history;
  sample_rate = source.sample_rate;
}

ReconstructedBlock::ReconstructedBlock(ReconstructedPhaseState state)
    : state_(std::make_unique<ReconstructedPhaseState>(std::move(state))) {}

// Copies the state itself, so two blocks never share one.
ReconstructedBlock::ReconstructedBlock(const ReconstructedBlock& other)
    : state_(other.state_ ? std::make_unique<ReconstructedPhaseState>(*other.state_) : nullptr) {}

// Writes into the state already held and does not allocate, which is why both sides must hold a
// state or both be empty. Only the checkpoint fields move; the plans of the target remain.
ReconstructedBlock& ReconstructedBlock::operator=(const ReconstructedBlock& other) noexcept {
  QZ_CHECK((state_ == nullptr) == (other.state_ == nullptr), "reconstructed state twins both hold a block");
  if (state_ && state_ != other.state_) state_->copy_checkpoint(*other.state_);
  return *this;
}

bool operator==(const ReconstructedBlock& a, const ReconstructedBlock& b) noexcept {
  // With at least one side empty, the pointers are equal only if both are null.
  if (!a.state_ || !b.state_) return a.state_ == b.state_;
  return a.state_->history == b.state_->history && a.state_->decimator == b.state_->decimator &&
         a.state_->sample_rate == b.state_->sample_rate;
}

namespace reconstruction {

Trajectory fm_trajectory(const ReconstructionHistory& h) noexcept {
  Trajectory t;
  const auto& w = h.window;
  const double newest = w[kReconstructionWindow - 1].increment;
  t.increment = newest;
  t.constant_increment = true;
  // Compared exactly: one differing increment in the window is enough to leave the straight-ramp
  // path.
  for (const ReconstructionControl& c : w) t.constant_increment = t.constant_increment && c.increment == newest;
  for (std::size_t k = 0; k < kReconstructionWindow; ++k) {
    t.values[3 * k] = w[k].phase;
    t.values[3 * k + 1] = w[k].phase_modulation;
    t.values[3 * k + 2] = w[k].level;
  }
  if (!t.constant_increment) {
    // Stored phases are wrapped and would jump between entries, so they are rebuilt outwards from
    // entry 9 by adding or subtracting increments. If entry 9 holds 0.95 with increment 0.1, entry
    // 10 becomes 1.05 instead of a wrapped value. Going back, the increment of entry k is the one
    // that leads from k to k + 1. With a constant increment this is skipped, since the ramp reads
    // only entry 9.
    for (std::size_t k = 9; k-- > 0;) t.values[3 * k] = t.values[3 * (k + 1)] - w[k].increment;
    for (std::size_t k = 10; k < kReconstructionWindow; ++k)
      t.values[3 * k] = t.values[3 * (k - 1)] + w[k - 1].increment;
  }
  return t;
}

void sub_sample_values(const ReconstructedPhasePlan& plan, const Trajectory& t,
                       std::span<double, 3 * kSubSamples> out) noexcept {
  for (std::size_t c = 0; c < 3; ++c) {
    const std::span<double, kSubSamples> o(out.data() + c * kSubSamples, kSubSamples);
    if (c == 0 && t.constant_increment) {
      // An exact ramp from the phase of entry 9.
      for (std::size_t j = 0; j < kSubSamples; ++j) {
        // The factor is 1/32, so 32 sub-steps make one increment. With an increment of 0.1, j = 7
        // lies 8/32 of the way, 0.025 past entry 9.
        o[j] = (static_cast<double>(j + 1) * t.increment) * 0.03125 + t.values[3 * 9];
      }
      continue;
    }
    const double first = t.values[c];
    // NaN is unequal to itself, so a NaN first value is not taken as constant and goes to the
    // weights. A channel that is constant over the window is passed on exactly, without rounding
    // from a weighted sum.
    bool constant = first == first;
    for (std::size_t k = 1; k < kReconstructionWindow && constant; ++k) constant = t.values[3 * k + c] == first;
    if (constant) {
      for (double& x : o) x = first;
    } else {
      interpolation::component_weights(plan.interpolation_kernel, plan.basis, t.values, c, o);
    }
  }
}

}  // namespace reconstruction

double ReconstructedFm::step(ReconstructedPhaseState& state, const ReconstructionInput& input) noexcept {
  ReconstructionInput in = input;
  // The fourth control is zeroed in a copy of the input, so whatever the caller put there cannot
  // reach the history or make two states compare unequal.
  in.fourth = 0.0f;
  ReconstructionHistory::push(state.history, state.sample_rate, in);
  return run_step(state);
}

double Fm64Source::step(ReconstructedPhaseState& state, const WideReconstructionInput& input) noexcept {
  WideReconstructionInput in = input;
  in.fourth = 0.0;
  ReconstructionHistory::push_wide(state.history, static_cast<double>(state.sample_rate), in);
  return run_step(state);
}

namespace {

double unit_phase(double x) noexcept {
  if (!std::isfinite(x)) return 0.0;
  double p = std::fmod(x, 1.0);
  // Folds to the range from 0 up to but excluding 1: -0.25 becomes 0.75. A tiny negative such as
  // -1e-20 rounds to exactly 1.0 here, which the last line turns into 0.
  if (p < 0.0) p += 1.0;
  return p >= 1.0 ? 0.0 : p;
}

}  // namespace

Fm64Source Fm64Source::prepare(double sample_rate, double initial_phase, std::uint8_t law,
                               const PhasePlanHolder* plan) {
  QZ_CHECK(law == kPlain || law == kReconstructed, "native FM does not grant Moment20");
  Fm64Source s;
  s.law = law;
  s.phase = unit_phase(initial_phase);
  if (law == kReconstructed) {
    // Only the reconstructed law needs a plan; for the plain law it may be null.
    QZ_CHECK(plan != nullptr && static_cast<bool>(*plan), "prepared native FM reconstruction plan");
    s.reconstructed = ReconstructedBlock(ReconstructedPhaseState::make(sample_rate, s.phase, *plan));
  }
  s.sample_rate = static_cast<float>(sample_rate);
  return s;
}

double Fm64Source::process(Fm64Source& s, std::span<const double> in, std::span<const double> c) noexcept {
  QZ_CHECK(in.size() >= 4 && c.size() >= 5, "native FM operator ports");
  double f = Binary64Tuning::frequency_wide(s.tuning, in, c);
  const double limit = 0.45 * static_cast<double>(s.sample_rate);
  if (!std::isfinite(f)) f = 440.0;
  f = std::clamp(f, -limit, limit);
  const double pm = in[3] * c[4];
  // The block keeps its own phase in its history, so s.phase does not advance on this path. Here
  // in[3] is the modulation signal, c[4] its depth and c[3] the level.
  if (s.reconstructed) return step(*s.reconstructed, {pm, f, c[3], 0.0});
  const double before = phase::wrap_add_rate(s.phase, f, s.sample_rate);
  return c[3] * filter::elementary::sine(6.283185307179586 * before + pm);
}

// Gives a run of samples the same treatment as the plain path of process, reusing out for each
// stage: frequencies, then angles, then sines, then scaled output. The modulation is read from
// inputs after out has been written, so the two must not overlap.
void Fm64Source::plain_run(Fm64Source& s, std::span<const double> inputs, std::size_t stride, std::span<const double> c,
                           std::span<double> out) noexcept {
  QZ_CHECK(!s.reconstructed, "native FM run of the plain form");
  QZ_CHECK(stride >= 4 && c.size() >= 5 && inputs.size() >= out.size() * stride, "native FM operator ports");
  const double limit = 0.45 * static_cast<double>(s.sample_rate);
  // The tuning reads only the inputs: the run's frequencies first, in `out`.
  Binary64Tuning::frequency_wide_run(s.tuning, inputs, stride, c, out);
  for (std::size_t e = 0; e < out.size(); ++e) {
    // Each sample owns stride inputs: with a stride of 4, sample 2 reads inputs 8 to 11. The loop
    // has to run in order because s.phase carries over from one sample to the next.
    const std::span<const double> in = inputs.subspan(e * stride, stride);
    double f = out[e];
    if (!std::isfinite(f)) f = 440.0;
    f = std::clamp(f, -limit, limit);
    const double pm = in[3] * c[4];
    const double before = phase::wrap_add_rate(s.phase, f, s.sample_rate);
    out[e] = 6.283185307179586 * before + pm;
  }
  filter::elementary::sine_run(out, out);
  const double level = c[3];
  for (double& x : out) x = level * x;
}

// Sets the phase for both laws and also restarts the block if there is one; the tuning is left as
// it is.
void Fm64Source::restart(Fm64Source& s, double x) noexcept {
  s.phase = unit_phase(x);
  if (s.reconstructed) s.reconstructed->start_note(s.phase);
}

void Fm64Source::copy_checkpoint(Fm64Source& twin, const Fm64Source& source) noexcept {
  QZ_CHECK(twin.law == source.law, "checkpoint program binds native FM source law");
  if (twin.law == kReconstructed) {
    // The running phase of this law lives in the block's history, so the block is assigned in
    // place and the plain phase is not copied. The law check above ensures that both sides keep
    // their phase in the same place.
    twin.reconstructed = source.reconstructed;
  } else {
    twin.phase = source.phase;
  }
  twin.tuning = source.tuning;
  twin.sample_rate = source.sample_rate;
}

}  // namespace qz::synth
