/*
 * Works out the rates, voice count and storage of a voice bank from a compiled program. The node
 * shapes are checked first, then the rates and the voice count are fixed, because the plan of a
 * single voice depends on the internal rate and the total on both. Sizes are summed through
 * checked additions, and the first error ends the planning with no partial plan returned.
 */
#include "synth-core/instruments/modular/resource_plan.hpp"

#include <algorithm>
#include <cmath>

#include "synth-core/modular/runtime/node_dispatch.hpp"
#include "synth-core/voice/voice_pool.hpp"

namespace qz::synth {

namespace {

// The finite test comes first because clamp would let a NaN through. Otherwise the rate is
// clamped, then rounded: 44100.4 gives 44100 and 1000 gives 8000.
float clock_rate_of(float sample_rate) noexcept {
  if (!std::isfinite(sample_rate)) return 48000.0f;
  return std::round(std::clamp(sample_rate, 8000.0f, 384000.0f));
}

}  // namespace

Result<VoiceBankPlan, dsp::StorageLayoutError> VoiceBankPlan::make(const Program& program, float sample_rate,
                                                                   std::uint64_t polyphony) {
  using dsp::StorageLayoutError;
  using dsp::StorageSize;
  const ProgramRecord& record = program.record();
  const DocumentCopy& document = record.document;
  const std::vector<ExecutableNode>& nodes = record.nodes.nodes;
  if (nodes.size() > kMaxVoiceNodes) return std::unexpected(StorageLayoutError::InvalidShape);
  for (const ExecutableNode& node : nodes) {
    if (node.parameters.size() != node.kind.parameters().size()) {
      return std::unexpected(StorageLayoutError::InvalidShape);
    }
  }

  VoiceBankPlan plan;
  plan.clock_rate = clock_rate_of(sample_rate);
  plan.internal_rate = plan.clock_rate * static_cast<float>(compile::quality_factor(document.quality));
  plan.monophonic = document.play_mode.is_monophonic();
  // A request for 0 voices still plans one, and a monophonic patch ignores the requested polyphony
  // altogether.
  plan.voices = plan.monophonic ? 1 : std::clamp<std::uint64_t>(polyphony, 1, kMaxPoolVoices);
  plan.staged = std::any_of(nodes.begin(), nodes.end(),
                            [](const ExecutableNode& n) { return n.phase_source_law == PhaseSourceLaw::moment20; });

  auto voice = VoiceStoragePlan::make(program, plan.internal_rate);
  if (!voice) return std::unexpected(voice.error());
  plan.voice = *voice;

  // Each voice twice over (its rows and their twins), the pool's arrays,
  // and the two parameter matrices.
  StorageSize total;
  // Added one at a time so that each sum is checked for overflow: 8 voices make 16 additions. The
  // voice limit above keeps the loop short.
  for (std::uint64_t i = 0; i < 2 * plan.voices; ++i) {
    auto next = StorageSize::plus(total, plan.voice.total);
    if (!next) return std::unexpected(next.error());
    total = *next;
  }
  const VoicePoolLayout layout = VoicePoolLayout::for_voices<std::byte>(plan.voices);
  for (const auto& array : {layout.keys, layout.age_stamps, layout.key_down}) {
    auto next = StorageSize::plus(total, StorageSize{array.bytes, array.bytes != 0 ? 1u : 0u});
    if (!next) return std::unexpected(next.error());
    total = *next;
  }
  const bool wide = document.target_precision == Precision::binary64;
  for (const ExecutableNode& node : nodes) {
    // One row per node, as wide as the target precision: 10 parameters take 80 bytes in binary64
    // or 40 in binary32, and the inner loop adds that row once for each matrix.
    auto row = StorageSize::array(node.parameters.size(), wide ? sizeof(double) : sizeof(float));
    if (!row) return std::unexpected(row.error());
    for (int matrix = 0; matrix < 2; ++matrix) {
      auto next = StorageSize::plus(total, *row);
      if (!next) return std::unexpected(next.error());
      total = *next;
    }
  }
  plan.total = total;
  return plan;
}

}  // namespace qz::synth
