/*
 * Runs a multi-segment function generator, in binary32 and binary64 forms, from one control word
 * per sample. step_form finds the gate, trigger and reset edges by comparing the word with the
 * flags it kept from the step before, launches or releases, and then moves the level one sample
 * along the current segment's curve. settle and next_segment choose what follows an ended segment:
 * a sustain, a loop, the next segment or completion. Changes to settings or segments restart the
 * curve from the present level over the samples that remain. MsegEngine picks the form out of its
 * variant, and step_run is a block version of the binary32 step.
 */
#include "synth-core/kernels/envelope/mseg.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "base/check.hpp"
#include "platform/cpu/cpu.hpp"

namespace qz::synth {

namespace {

template <class T>
T sanitise(T x, T lo, T hi, T fallback) noexcept {
  return std::isfinite(x) ? std::clamp(x, lo, hi) : fallback;
}

// ceil(time x scale x rate / 1000) samples, saturated; the binary64 form
// gives at least 1 for any time above 0.
template <class T>
std::uint64_t segment_length(const MsegForm<T>& f, const MsegSegmentOf<T>& s) noexcept {
  // The product is formed in binary64 for both forms. A time of 100 with multiplier 0.5 at 48000
  // Hz gives 2400 samples.
  const double samples =
      std::ceil(static_cast<double>(s.time) * static_cast<double>(f.settings.time_multiplier) * f.sample_rate / 1000.0);
  std::uint64_t length = 0;
  // Tested before the cast, because converting a double of 2^64 or more to a 64-bit integer is
  // undefined.
  if (samples >= 0x1p64) {
    length = std::numeric_limits<std::uint64_t>::max();
  } else if (samples > 0.0) {
    length = static_cast<std::uint64_t>(samples);
  }
  if constexpr (std::is_same_v<T, double>) {
    // The ceiling already gives 1 for any positive product; this covers a time so small that the
    // product itself rounds to 0.
    if (s.time != 0.0 && length == 0) length = 1;
  }
  return length;
}

// Starts the curve of the current segment over `samples` from the level.
void start_curve(MsegForm<float>& f, std::uint64_t samples) noexcept {
  const MsegSegment& s = f.segments[f.index];
  const double n = static_cast<double>(std::max<std::uint64_t>(samples, 1));
  const double k = static_cast<double>(s.curve);
  MsegCurve& c = f.curve;
  c.start = static_cast<double>(f.level);
  c.target = static_cast<double>(s.value);
  c.accumulator = 0.0;
  c.compensation = 0.0;
  // Curvature 0 would make the general formula 0/0, so the line has equal steps of 1/n.
  if (k == 0.0) {
    c.c1 = 0.0;
    c.c2 = 1.0 / n;
  } else {
    // Makes the accumulator reach 1 after n steps. For k = 2 and n = 2, c1 is 1.718 and c2 is
    // 0.269: the first step gives 0.269, the second 0.269 + 0.462 + 0.269 = 1.
    c.c1 = std::expm1(k / n);
    c.c2 = c.c1 / std::expm1(k);
  }
}

void start_curve(MsegForm<double>& f, std::uint64_t samples) noexcept {
  const MsegSegmentWide& s = f.segments[f.index];
  f.curve = SegmentLaw::prepare(f.level, s.value, samples, s.curve);
}

void advance_curve(MsegForm<float>& f) noexcept {
  MsegCurve& c = f.curve;
  // Compensated summation: the rounding error of each addition is kept and taken off the next
  // increment, so long segments do not drift. The order of these operations matters, as algebraic
  // simplification would reduce the compensation to 0.
  const double e = c.c1 * c.accumulator + c.c2 - c.compensation;
  const double next = c.accumulator + e;
  c.compensation = (next - c.accumulator) - e;
  c.accumulator = next;
  // The clamp stops a last rounding error from carrying the level past the target.
  f.level = static_cast<float>(std::clamp(c.accumulator, 0.0, 1.0) * (c.target - c.start) + c.start);
}

void advance_curve(MsegForm<double>& f) noexcept { f.level = f.curve.next(); }

void clear_curve(MsegForm<float>& f) noexcept { f.curve = MsegCurve{}; }
void clear_curve(MsegForm<double>& f) noexcept { f.curve = SegmentLaw{}; }

template <class T>
void start_segment(MsegForm<T>& f, std::uint8_t i) noexcept {
  // Sets index, length and curve but not elapsed, which every caller clears first. A count left
  // over from the previous segment would end this one early.
  QZ_CHECK(i < f.segment_count, "function generator: segment %u of %u", i, f.segment_count);
  f.index = i;
  f.length = segment_length(f, f.segments[i]);
  start_curve(f, f.length);
}

// The current segment under new times: the remaining samples from the level,
// the elapsed count kept.
template <class T>
void retime(MsegForm<T>& f) noexcept {
  f.length = segment_length(f, f.segments[f.index]);
  // A segment at sample 100 whose length becomes 960 covers the rest of its way in 860 samples. If
  // the new length has already passed, elapsed is not below it and the next settle ends the
  // segment.
  start_curve(f, f.length > f.elapsed ? f.length - f.elapsed : 0);
}

// Events collected during one step. Several segments can end in the same step, and output then
// reports them as one.
struct Flags {
  bool segment_end = false;
  bool cycle = false;
};

template <class T>
bool gate_holds_sustain(const MsegForm<T>& f, std::uint8_t b) noexcept {
  // The hold applies at the end of the hold segment, and only until the gate falls or a release
  // has begun.
  return f.gate_seen && !f.released && f.settings.hold_enabled && b == f.settings.hold_segment;
}

template <class T>
void next_segment(MsegForm<T>& f, std::uint8_t b, Flags& flags) noexcept {
  // The hold is tested before the loop, so a segment that is both the hold segment and the loop's
  // last one sustains while the gate is high.
  if (gate_holds_sustain(f, b)) {
    f.stage = MsegStage::Sustaining;
    f.index = b;
    return;
  }
  std::size_t next = static_cast<std::size_t>(b) + 1;
  const MsegSettingsOf<T>& s = f.settings;
  // Mode 0 never loops, mode 1 loops only while the gate is high, and other modes loop until a
  // release. With first_loop 1 and last_loop 2, the end of segment 2 goes back to 1 and reports a
  // cycle.
  if (!f.released && s.last_loop >= s.first_loop && s.loop_mode != 0 && b == s.last_loop &&
      (s.loop_mode != 1 || f.gate_seen)) {
    flags.cycle = true;
    next = s.first_loop;
  }
  f.elapsed = 0;
  // Completion leaves level and index as they are, so the output rests on the last value reached.
  if (next == f.segment_count) {
    f.stage = MsegStage::Complete;
  } else {
    f.stage = MsegStage::Running;
    start_segment(f, static_cast<std::uint8_t>(next));
  }
}

template <class T>
void settle(MsegForm<T>& f, Flags& flags) noexcept {
  // A sustain can lose its reason between steps, through a fallen gate on an ungated form or a
  // change of settings, so it is tested again each time.
  if (f.stage == MsegStage::Sustaining && !gate_holds_sustain(f, f.index)) next_segment(f, f.index, flags);
  std::uint64_t ended = 0;  // the segments that ended during this call
  while (f.stage == MsegStage::Running && f.elapsed >= f.length) {
    // One bit per segment index, so indices must stay below 64 for the shift to be defined.
    const std::uint64_t bit = std::uint64_t{1} << f.index;
    // A segment ending twice in one call means the loop consists of zero-length segments and would
    // spin forever. If segments 0 and 1 loop with no length, 0 ends, 1 ends, and the second end of
    // 0 blocks the loop.
    if ((ended & bit) != 0) {
      f.stage = MsegStage::BlockedLoop;
      return;
    }
    // Assigned outright because a zero-length segment never runs its curve.
    f.level = f.segments[f.index].value;
    flags.segment_end = true;
    ended |= bit;
    next_segment(f, f.index, flags);
  }
}

template <class T>
void launch_form(MsegForm<T>& f) noexcept {
  // Without this setting the first segment starts from whatever level the last run left.
  if (f.settings.restart_from_initial) f.level = f.settings.initial_value;
  // Allows holding and looping again, which a previous release had switched off.
  f.released = false;
  f.elapsed = 0;
  if (f.segment_count == 0) {
    f.stage = MsegStage::Complete;
    return;
  }
  f.stage = MsegStage::Running;
  start_segment(f, 0);
}

// Runs or completes the current segment again from the level.
template <class T>
void restart_current(MsegForm<T>& f) noexcept {
  f.elapsed = 0;
  if (f.index >= f.segment_count) {
    f.stage = MsegStage::Complete;
  } else {
    f.stage = MsegStage::Running;
    start_segment(f, f.index);
  }
}

template <class T>
void release(MsegForm<T>& f) noexcept {
  // Cleared before anything else so that the loop and hold rules below already see the gate as
  // low.
  f.gate_seen = false;
  const bool engaged =
      f.stage == MsegStage::Running || f.stage == MsegStage::Sustaining || f.stage == MsegStage::BlockedLoop;
  if (f.gated && !f.released && engaged) {
    f.released = true;
    f.elapsed = 0;
    // A release segment equal to the count means there is none: the generator completes at its
    // present level.
    if (f.settings.release_segment >= f.segment_count) {
      f.stage = MsegStage::Complete;
    } else {
      f.stage = MsegStage::Running;
      start_segment(f, f.settings.release_segment);
    }
    return;
  }
  if (f.stage != MsegStage::BlockedLoop) return;
  const MsegSettingsOf<T>& s = f.settings;
  // A loop that does not depend on the gate is still blocked. In mode 1 the fallen gate ends the
  // looping, so the current segment runs again and can pass on to the next.
  if (!f.released && s.last_loop >= s.first_loop && s.loop_mode >= 2) return;
  restart_current(f);
}

template <class T>
MsegStep output(const MsegForm<T>& f, const Flags& flags) noexcept {
  MsegStep out;
  out.level = static_cast<double>(f.level);
  switch (f.stage) {
    case MsegStage::Running:
      // Under hold, settle does not run, so a zero length or an elapsed count beyond a shortened
      // length can reach this line. The test avoids 0/0 and the limit keeps the phase at 1 or
      // below.
      out.phase = f.length == 0 ? 0.0 : std::min(static_cast<double>(f.elapsed) / static_cast<double>(f.length), 1.0);
      break;
    case MsegStage::Sustaining:
    case MsegStage::Complete: out.phase = 1.0; break;
    case MsegStage::Idle:
    case MsegStage::BlockedLoop: out.phase = 0.0; break;
  }
  const bool engaged =
      f.stage == MsegStage::Running || f.stage == MsegStage::Sustaining || f.stage == MsegStage::BlockedLoop;
  out.active = engaged;
  out.running_sustaining_or_blocked = engaged;
  out.segment = engaged ? f.index : 0;
  out.segment_end = flags.segment_end;
  out.cycle = flags.cycle;
  out.complete = f.stage == MsegStage::Complete;
  out.blocked_loop = f.stage == MsegStage::BlockedLoop;
  return out;
}

template <class T>
MsegStep step_form(MsegForm<T>& f, std::uint32_t w) noexcept {
  const bool gate = (w & kMsegGate) != 0;
  const bool trigger = (w & kMsegTrigger) != 0;
  const bool reset = (w & kMsegReset) != 0;
  const bool hold = (w & kMsegHold) != 0;
  // Either edge launches, so a trigger starts the generator again even while the gate stays high.
  const bool launch_edge = (gate && !f.gate_seen) || (trigger && !f.trigger_seen);
  const bool gate_fell = f.gate_seen && !gate;
  Flags flags;
  // A reset edge takes the whole step and wins over a launch in the same word. Gate and trigger
  // are recorded as seen, so one that is already high must fall and rise again before it launches.
  if (reset && !f.reset_seen) {
    f.level = f.settings.initial_value;
    f.stage = MsegStage::Idle;
    f.elapsed = 0;
    f.length = 0;
    clear_curve(f);
    f.released = false;
    f.gate_seen = gate;
    f.trigger_seen = trigger;
    f.reset_seen = true;
    return output(f, flags);
  }
  f.trigger_seen = trigger;
  f.reset_seen = reset;
  // A trigger that arrives as the gate falls counts as a launch, not a release.
  if (launch_edge) {
    f.gate_seen = gate;
    launch_form(f);
  } else if (gate_fell) {
    release(f);
  } else {
    f.gate_seen = gate;
  }
  // Hold freezes the level and the elapsed count, but the edges above have still taken effect.
  if (!hold) {
    // Needed before the step as well, since a launch or a changed setting may have left a segment
    // of no length or one already past its end.
    settle(f, flags);
    if (f.stage == MsegStage::Running) {
      ++f.elapsed;
      advance_curve(f);
      if (f.elapsed == f.length) {
        // The last sample lands on the segment's exact value. The settle that follows skips any
        // empty segments, so the output already shows the segment that runs next, at phase 0.
        f.level = f.segments[f.index].value;
        flags.segment_end = true;
        next_segment(f, f.index, flags);
        settle(f, flags);
      }
    }
  }
  return output(f, flags);
}

template <class T>
void configure_form(MsegForm<T>& f, const MsegSettingsOf<T>& raw) noexcept {
  // The raw comparison spares the sanitising when nothing changed; the second one catches raw
  // values that sanitise to the settings in force.
  if (raw == f.settings) return;
  const MsegSettingsOf<T> s = raw.sanitise(f.segment_count);
  if (s == f.settings) return;
  const bool rescaled = !(s.time_multiplier == f.settings.time_multiplier);
  f.settings = s;
  if (f.stage == MsegStage::Running) {
    // Only the time multiplier affects a curve under way. Loop, hold and release settings are read
    // when a segment ends or the gate falls, and settle tests a sustain again by itself.
    if (rescaled) retime(f);
  } else if (f.stage == MsegStage::BlockedLoop) {
    // Any change may open the blocked loop. If it does not, the next settle blocks it again.
    restart_current(f);
  }
}

template <class T>
bool set_segment_form(MsegForm<T>& f, std::size_t i, const MsegSegmentOf<T>& raw) noexcept {
  if (i >= f.segment_count) return false;
  if (raw == f.segments[i]) return true;
  const MsegSegmentOf<T> s = raw.sanitise();
  if (s == f.segments[i]) return true;
  const bool value_changed = !(s.value == f.segments[i].value);
  f.segments[i] = s;
  // Any segment counts here, not just the current one, because a length given to one segment of
  // the loop is enough to open it.
  if (f.stage == MsegStage::BlockedLoop) {
    f.elapsed = 0;
    if (f.index >= f.segment_count) {
      f.stage = MsegStage::Complete;
    } else {
      f.stage = MsegStage::Running;
      retime(f);
    }
  } else if (f.stage == MsegStage::Sustaining) {
    // A new value for the held segment is reached by running that segment again over its full
    // time, after which the hold applies once more. A change of time or curve alone is only
    // stored.
    if (i == f.index && value_changed) {
      f.elapsed = 0;
      f.stage = MsegStage::Running;
      retime(f);
    }
  } else if (f.stage == MsegStage::Running && i == f.index) {
    // The segment keeps its elapsed count and heads for the new value from the present level.
    retime(f);
  }
  return true;
}

template <class T>
MsegForm<T> make_form(double sample_rate, bool gated, std::span<const MsegSegmentOf<T>> segments,
                      const MsegSettingsOf<T>& settings) noexcept {
  QZ_CHECK(!segments.empty() && segments.size() <= kMaxMsegSegments, "function generator with %zu segments",
           segments.size());
  MsegForm<T> f;
  f.segment_count = static_cast<std::uint8_t>(segments.size());
  for (std::size_t i = 0; i < segments.size(); ++i) f.segments[i] = segments[i].sanitise();
  f.sample_rate = std::isfinite(sample_rate) ? std::clamp(sample_rate, 8000.0, 1536000.0) : 48000.0;
  f.settings = settings.sanitise(segments.size());
  // Read from the form's settings and not from the argument, so the level starts at a sanitised
  // value.
  f.level = f.settings.initial_value;
  f.gated = gated;
  return f;
}

template <class T>
MsegForm<T>& form_of(MsegEngine& e) noexcept {
  auto* f = std::get_if<MsegForm<T>>(&e.form);
  // Each engine holds one numeric form for its calls, so a binary32 call on a binary64 engine is a
  // caller's error.
  QZ_CHECK(f != nullptr, "function generator: %s call on the other numeric form",
           std::is_same_v<T, double> ? "a binary64" : "a binary32");
  return *f;
}

}  // namespace

template <class T>
MsegSegmentOf<T> MsegSegmentOf<T>::sanitise() const noexcept {
  // The namespace is spelled out because the member function of the same name would hide the free
  // one.
  return {synth::sanitise<T>(time, 0, 60000, 100), synth::sanitise<T>(value, -1000000, 1000000, 0),
          synth::sanitise<T>(curve, -8, 8, 0)};
}

template <class T>
MsegSettingsOf<T> MsegSettingsOf<T>::sanitise(std::size_t n) const noexcept {
  MsegSettingsOf out = *this;
  const auto last = static_cast<std::uint8_t>(n > 0 ? n - 1 : 0);
  out.initial_value = synth::sanitise<T>(initial_value, -1000000, 1000000, 0);
  // The binary64 lane's floor is binary32's 0.001.
  out.time_multiplier = synth::sanitise<T>(time_multiplier, static_cast<T>(0.001f), 1000, 1);
  // Indices are limited to the last segment: with 3 segments, a last_loop of 7 becomes 2.
  out.first_loop = std::min(first_loop, last);
  out.last_loop = std::min(last_loop, last);
  // This limit is n itself, not n - 1, because release takes an index equal to the count to mean
  // no release segment.
  out.release_segment = static_cast<std::uint8_t>(std::min<std::size_t>(release_segment, n));
  out.hold_enabled = hold_enabled && hold_segment < n;
  return out;
}

// The member definitions live in this source file, so code elsewhere needs these instantiations to
// link.
template struct MsegSegmentOf<float>;
template struct MsegSegmentOf<double>;
template struct MsegSettingsOf<float>;
template struct MsegSettingsOf<double>;

MsegEngine MsegEngine::make(double sample_rate, bool gated, std::span<const MsegSegment> segments,
                            const MsegSettings& settings) noexcept {
  return MsegEngine{make_form<float>(sample_rate, gated, segments, settings)};
}

MsegEngine MsegEngine::make_wide(double sample_rate, bool gated, std::span<const MsegSegmentWide> segments,
                                 const MsegSettingsWide& settings) noexcept {
  return MsegEngine{make_form<double>(sample_rate, gated, segments, settings)};
}

bool MsegEngine::set_segment(std::size_t i, const MsegSegment& s) noexcept {
  return set_segment_form(form_of<float>(*this), i, s);
}
bool MsegEngine::set_segment_wide(std::size_t i, const MsegSegmentWide& s) noexcept {
  return set_segment_form(form_of<double>(*this), i, s);
}
void MsegEngine::configure(const MsegSettings& s) noexcept { configure_form(form_of<float>(*this), s); }
void MsegEngine::configure_wide(const MsegSettingsWide& s) noexcept { configure_form(form_of<double>(*this), s); }
MsegStep MsegEngine::step(std::uint32_t control) noexcept { return step_form(form_of<float>(*this), control); }
namespace {

// MsegEngine::step_run's steps over the binary32 form.
[[gnu::always_inline]] inline void run_steps(MsegForm<float>& f, const std::uint32_t* controls, std::size_t n,
                                             MsegStep* out) noexcept {
  // True for a word that neither holds nor changes any of the three inputs, so step_form would do
  // nothing with it but advance.
  const auto quiet = [&f](std::uint32_t w) {
    return (w & kMsegHold) == 0 && ((w & kMsegGate) != 0) == f.gate_seen &&
           ((w & kMsegTrigger) != 0) == f.trigger_seen && ((w & kMsegReset) != 0) == f.reset_seen;
  };
  for (std::size_t e = 0; e < n;) {
    // The step that reaches the segment's end is left to step_form. In a 48-sample segment from
    // elapsed 0, the short path takes 47 steps and step_form the 48th, with its exact value and
    // its flags.
    if (!(quiet(controls[e]) && f.stage == MsegStage::Running && f.elapsed + 1 < f.length)) {
      out[e] = step_form(f, controls[e]);
      ++e;
      continue;
    }
    // No edge, nothing to settle and the segment goes on past each step:
    // advance_curve and output's running form, the curve in locals.
    MsegCurve c = f.curve;
    std::uint64_t elapsed = f.elapsed;
    const std::uint64_t length = f.length;
    const double span = c.target - c.start;
    float level = f.level;
    MsegStep step;
    step.active = true;
    step.running_sustaining_or_blocked = true;
    step.segment = f.index;
    do {
      ++elapsed;
      // These four lines must match advance_curve operation for operation, or a block would give
      // different bits from single steps.
      const double d = c.c1 * c.accumulator + c.c2 - c.compensation;
      const double next = c.accumulator + d;
      c.compensation = (next - c.accumulator) - d;
      c.accumulator = next;
      level = static_cast<float>(std::clamp(c.accumulator, 0.0, 1.0) * span + c.start);
      step.level = static_cast<double>(level);
      step.phase = std::min(static_cast<double>(elapsed) / static_cast<double>(length), 1.0);
      out[e] = step;
      ++e;
    } while (e < n && quiet(controls[e]) && elapsed + 1 < length);
    // Written back before the loop goes round, as step_form continues from these fields.
    f.curve = c;
    f.elapsed = elapsed;
    f.level = level;
  }
}

// The same in the AVX encoding of its scalar operations (the same
// operations, so the same bits), whose three operands spare the register
// copies of the two-operand forms.
[[gnu::target("avx")]] void run_steps_avx(MsegForm<float>& f, const std::uint32_t* controls, std::size_t n,
                                          MsegStep* out) noexcept {
  // run_steps is always inlined, so its body is compiled for this function's target; an ordinary
  // call would lead back to the plain encoding.
  run_steps(f, controls, n, out);
}

// Set during static initialisation. A call made before that reads false and takes the plain path,
// which gives the same result.
const bool kAvxEncoding = cpu::features().avx;

}  // namespace

void MsegEngine::step_run(const std::uint32_t* controls, std::size_t n, MsegStep* out) noexcept {
  MsegForm<float>& f = form_of<float>(*this);
  if (kAvxEncoding) return run_steps_avx(f, controls, n, out);
  run_steps(f, controls, n, out);
}

MsegStep MsegEngine::step_wide(std::uint32_t control) noexcept { return step_form(form_of<double>(*this), control); }

// Starts the generator without a control word. If the first step's gate is low, it counts as a
// falling gate and goes through release.
void MsegEngine::launch() noexcept {
  std::visit(
      [](auto& f) {
        f.gate_seen = true;  // the note's gate in its first sample is not a second launch
        launch_form(f);
      },
      form);
}

void MsegEngine::copy_from(const MsegEngine& source) noexcept {
  MsegForm<float>& f = form_of<float>(*this);
  const auto* s = std::get_if<MsegForm<float>>(&source.form);
  // The assignment below replaces the whole form, including segments, settings and rate, so both
  // engines must have the same numeric form and segment count.
  QZ_CHECK(s != nullptr && s->segment_count == f.segment_count, "checkpoint function law is bound by its Program");
  f = *s;
}

void MsegEngine::copy_from_wide(const MsegEngine& source) noexcept {
  MsegForm<double>& f = form_of<double>(*this);
  const auto* s = std::get_if<MsegForm<double>>(&source.form);
  QZ_CHECK(s != nullptr && s->segment_count == f.segment_count, "checkpoint function law is bound by its Program");
  f = *s;
}

MsegStage MsegEngine::stage() const noexcept {
  return std::visit([](const auto& f) { return f.stage; }, form);
}

}  // namespace qz::synth
