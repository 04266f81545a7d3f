/*
 * Runs the engine's voices through one staged frame that shares a single context, and hands moment
 * sources to the same voices. A pool goes in index order and the mono form has one voice, so a
 * voice's number matches its pool index only when the context's counter starts the frame at zero.
 */
#include "synth-core/voice/staged_frame.hpp"

#include "base/check.hpp"
#include "synth-core/voice/modular_voices.hpp"

namespace qz::synth {

void block_render::render_staged_voice(ModularVoice& voice, StagedFrameContext& context) noexcept {
  // Counted before the fault test, so skipped voices still take a number.
  const std::size_t index = context.voice++;
  if (context.fault) return;
  QZ_CHECK(context.work != nullptr, "staged frame tally");
  float left = 0.0f;
  float right = 0.0f;
  StagedFrameResult r = voice.render_staged(left, right, *context.work);
  if (!r) {
    InstrumentRenderFault fault = std::move(r.error());
    fault.voice = static_cast<std::uint8_t>(index);
    context.fault = std::move(fault);
    return;
  }
  const bool sounded = *r;
  if (sounded) {
    context.sum_left += left;
    context.sum_right += right;
  }
  // A silent voice overwrites its lane with zeros and false, so no earlier frame's output lingers
  // there. The faulting voice and those after it leave their lanes untouched.
  if (context.recording_lanes) {
    QZ_CHECK(index < kStagedLanes && context.lane_output && context.lane_active, "staged lane %zu", index);
    (*context.lane_output)[index] = sounded ? StagedLane{left, right} : StagedLane{};
    (*context.lane_active)[index] = sounded;
  }
}

void ModularVoices::render_staged(StagedFrameContext& context) noexcept {
  if (auto* pool = std::get_if<Pool>(&form_)) {
    for (std::size_t i = 0; i < pool->size(); ++i) block_render::render_staged_voice(pool->voice(i), context);
    return;
  }
  block_render::render_staged_voice(std::get<std::unique_ptr<MonoVoiceState>>(form_)->voice(), context);
}

void ModularVoices::attach_moment_sources(const MomentResources& resources, bool renders) {
  if (auto* pool = std::get_if<Pool>(&form_)) {
    for (std::size_t i = 0; i < pool->size(); ++i) pool->voice(i).attach_moment_sources(resources, renders);
    return;
  }
  std::get<std::unique_ptr<MonoVoiceState>>(form_)->voice().attach_moment_sources(resources, renders);
}

}  // namespace qz::synth
