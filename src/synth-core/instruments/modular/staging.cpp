/*
 * Renders a block frame by frame, so that a frame which fails can be undone without losing the
 * ones before it. Before each attempt the voices and transport are saved into a twin instrument
 * held in the staged storage; a good frame is then mixed into the output, while a failed one is
 * restored from the twin and ends the block. The storage must be made before the first render, and
 * its attempted flag marks the span in which a rollback is possible.
 */
#include "synth-core/instruments/modular/staging.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/check.hpp"

namespace qz::synth {

namespace {

using modular::parameters::ParameterValues;

// Compares shape alone, meaning row count, domain and length, not the values. It is checked before
// copy_rows, which walks the target's rows and indexes the source without a bounds check.
bool same_rows(std::span<const ParameterValues> a, std::span<const ParameterValues> b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].domain() != b[i].domain() || a[i].size() != b[i].size()) return false;
  }
  return true;
}

void copy_rows(std::span<ParameterValues> to, std::span<const ParameterValues> from) noexcept {
  for (std::size_t i = 0; i < to.size(); ++i) ParameterValues::copy_from(to[i], from[i]);
}

// Either fault is set, or the frame's finite sum waits in the storage with pending_ok true. The
// work is reported in both cases.
struct FrameAttempt {
  std::optional<InstrumentRenderFault> fault;
  StagedWork work;
};

InstrumentRenderFault frame_fault(InstrumentRenderFault::Cause cause) {
  return InstrumentRenderFault{std::nullopt, std::nullopt, std::nullopt, std::move(cause)};
}

}  // namespace

std::unique_ptr<StagedStorage> StagedAccess::make_storage(ModularInstrument& owner, const VoiceBankPlan& plan) {
  auto storage = std::make_unique<StagedStorage>(
      ModularInstrument(owner.program_, owner.sample_rate_, plan, owner.moments_, false));
  ModularInstrument& twin = storage->twin;
  // The twin can stand in for its owner only if both share the same program record and moments and
  // have rows and voices of the same shape. The rates are compared as bits, so even a difference
  // that == would overlook counts.
  const bool exact =
      &twin.program_.record() == &owner.program_.record() && twin.moments_ == owner.moments_ &&
      std::bit_cast<std::uint32_t>(twin.sample_rate_) == std::bit_cast<std::uint32_t>(owner.sample_rate_) &&
      same_rows(twin.base_parameters_, owner.base_parameters_) &&
      same_rows(twin.resolved_parameters_, owner.resolved_parameters_) &&
      ModularVoices::same_topology(twin.voices_, owner.voices_);
  QZ_CHECK(exact, "cold twin uses its owner's exact resources");
  // State is copied only after the check above, since these copies rely on matching shapes.
  ModularVoices::copy_checkpoint(twin.voices_, owner.voices_);
  copy_rows(twin.base_parameters_, owner.base_parameters_);
  copy_rows(twin.resolved_parameters_, owner.resolved_parameters_);
  twin.transport_ = owner.transport_;
  twin.macros_ = owner.macros_;
  twin.voice_config_ = owner.voice_config_;
  twin.tuning_controls_ = owner.tuning_controls_;
  twin.has_musical_clock_ = owner.has_musical_clock_;
  storage->block_transport = owner.transport_;
  return storage;
}

namespace {

// Rolls an attempt back: the voices from the cold frame, the transport
// from the twin's copy.
void abandon_frame(ModularInstrument& instrument, StagedStorage& s, ModularVoices& voices,
                   TransportClock& transport) noexcept {
  (void)instrument;
  // Without an attempt in progress nothing was saved, so nothing is restored. The restore uses the
  // clock flag recorded at the save, so that both cover the same state.
  if (s.attempted) {
    ModularVoices::restore_cold_frame(voices, s.twin.voices(), s.saved_voices, s.attempt_clock_sync);
    transport = s.twin.transport();
    s.attempted = false;
  }
  s.pending_ok = false;
}

}  // namespace

// Adds to what left and right already hold, over the shorter of the two. On a fault,
// outcome.frames tells how many leading frames were mixed; later samples are untouched.
StagedBlockOutcome StagedAccess::render_block(ModularInstrument& instrument, std::span<float> left,
                                              std::span<float> right) noexcept {
  QZ_CHECK(instrument.staged_ != nullptr, "cold staged storage");
  StagedStorage& s = *instrument.staged_;
  ModularVoices& voices = instrument.voices_;
  TransportClock& transport = instrument.transport_;
  const std::uint64_t n = std::min(left.size(), right.size());
  StagedBlockOutcome outcome;

  // One frame, every voice: the cold frame saved, the voices rendered into
  // the lanes and the frame sum.
  const auto attempt_frame = [&]() noexcept -> FrameAttempt {
    QZ_CHECK(!s.attempted && s.count < s.frames, "staged attempt within its sub-block");
    // Everything from here to the attempted flag must come before the voices or transport change,
    // or a rollback would restore a state already altered.
    s.attempt_clock_sync = instrument.has_musical_clock_ && !s.voices_idle;
    s.twin.transport_ = transport;
    ModularVoices::save_cold_frame(voices, s.twin.voices_, s.saved_voices, s.attempt_clock_sync);
    s.attempted = true;
    // The position is derived anew from the start of the sub-block: the third frame has count 2
    // and advances the block's clock by 2.
    TransportClock t = s.block_transport;
    if (t.running && !s.voices_idle) t.advance(s.count);
    const double rate = TransportClock::rate_of(instrument.sample_rate_);
    if (rate != t.clock_rate) {
      // The beat is read before the frame count and rate are overwritten, so the position carries
      // on from the same beat under the new rate.
      t.beat_base = t.beat_position();
      t.frames = 0;
      t.clock_rate = rate;
    }
    transport = t;
    FrameAttempt a;
    // Flags left from the previous frame would mix its lanes in again. With idle voices they all
    // stay false, and the frame adds nothing.
    if (s.recording_lanes) s.lane_active.fill(false);
    float sum_left = 0.0f;
    float sum_right = 0.0f;
    if (!s.voices_idle) {
      if (instrument.has_musical_clock_) voices.set_transport(transport);
      StagedFrameContext context{std::nullopt,   &a.work,           0.0f, 0.0f, &s.lane_output,
                                 &s.lane_active, s.recording_lanes, 0};
      voices.render_staged(context);
      if (!context.fault && transport.running) transport.advance(1);
      a.fault = std::move(context.fault);
      sum_left = context.sum_left;
      sum_right = context.sum_right;
    }
    if (!a.fault) {
      // A NaN or infinity in either sum turns the frame into a fault before any of it reaches the
      // output. A fault from the voices themselves takes precedence.
      if (std::isfinite(sum_left) && std::isfinite(sum_right)) {
        s.pending_ok = true;
        s.pending_frame = {sum_left, sum_right};
      } else {
        a.fault = frame_fault(InstrumentRenderFault::NonfiniteSample{});
      }
    }
    return a;
  };

  std::uint64_t committed = 0;
  while (committed < n && !outcome.fault) {
    const std::uint64_t sub = std::min<std::uint64_t>(n - committed, STAGED_BLOCK_FRAMES);
    const TransportClock kept = transport;
    // Read once per sub-block, so voices that fall silent midway are still rendered until its end.
    const bool sounding = voices.is_sounding();
    QZ_CHECK(!s.attempted && sub <= STAGED_BLOCK_FRAMES, "staged sub-block begins with no attempt in progress");
    s.block_transport = transport;
    s.frames = sub;
    s.count = 0;
    s.voices_idle = !sounding;
    s.pending_ok = false;
    s.recording_lanes = true;
    for (std::uint64_t f = 0; f < sub; ++f) {
      FrameAttempt a = attempt_frame();
      // Merged before the fault checks, so the work of a failed attempt counts too. The overflow
      // test below looks at the running total for the block, not at this frame alone.
      StagedWork::merge(outcome.work, a.work);
      if (a.fault) {
        abandon_frame(instrument, s, voices, transport);
        outcome.fault = std::move(a.fault);
        break;
      }
      if (outcome.work.overflow) {
        abandon_frame(instrument, s, voices, transport);
        outcome.fault = frame_fault(InstrumentRenderFault::WorkOverflow{});
        break;
      }
      QZ_CHECK(s.attempted, "staged commit follows an attempt");
      QZ_CHECK(s.pending_ok, "successful pending frame");
      s.pending_left[s.count] = s.pending_frame.left;
      s.pending_right[s.count] = s.pending_frame.right;
      ++s.count;
      // Clearing the flag is the commit: from here the voices keep their new state and
      // abandon_frame would no longer undo this frame.
      s.attempted = false;
      // committed runs over the whole block, while s.count starts again at 0 in each sub-block, so
      // only the former can index the output.
      const std::size_t at = static_cast<std::size_t>(committed);
      for (std::size_t lane = 0; lane < kStagedLanes; ++lane) {
        if (!s.lane_active[lane]) continue;
        left[at] += s.lane_output[lane].left;
        right[at] += s.lane_output[lane].right;
      }
      ++committed;
      ++outcome.frames;
    }
    // Replaces the per-frame positions with a single advance over the committed frames. If the
    // sixth frame fails, count is 5 and the transport ends 5 frames after the start of the
    // sub-block.
    transport = kept;
    transport.advance(s.count);  // nothing while the transport is stopped
  }
  s.last_outcome = outcome;
  return outcome;
}

StagedBlockOutcome staging::render_staged_block(ModularInstrument& instrument, std::span<float> left,
                                                std::span<float> right) noexcept {
  return StagedAccess::render_block(instrument, left, right);
}

}  // namespace qz::synth
