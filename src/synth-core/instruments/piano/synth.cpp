// Building the piano: everything it will ever hold is allocated here.
#include "synth-core/instruments/piano/instrument.hpp"

#include <cmath>

namespace qz::synth {
namespace {

constexpr float kLn1000 = 6.9077554f;  // -60 dB over the stop fade

// The finite test must come first: std::max returns its first argument when that is NaN, and
// infinity would also pass the lower bound.
float sanitise_rate(float rate) noexcept {
  if (!std::isfinite(rate)) return PianoInstrument::kDefaultSampleRate;
  return std::max(rate, PianoInstrument::kMinSampleRate);
}

// The layout's count sets how many voices are built, and the same layout then goes to the pool
// with them, so the two agree.
VoicePool<PianoVoice> make_pool(float rate, std::uint32_t polyphony, const PianoModel& clamped_model) {
  const auto layout = VoicePoolLayout::for_voices<PianoVoice>(polyphony);
  std::vector<PianoVoice> voices;
  voices.reserve(static_cast<std::size_t>(layout.voices.count));
  for (std::uint64_t i = 0; i < layout.voices.count; ++i) voices.emplace_back(rate, clamped_model);
  return VoicePool<PianoVoice>(std::move(voices), layout);
}

}  // namespace

// The fade factor's n-th power is 1/1000 after 3 ms of samples: 144 at 48 kHz. Rates below 8000
// count as 8000, so the fade spans at least 24 samples.
PianoVoice::PianoVoice(float sample_rate, const PianoModel& clamped_model)
    : engine(std::make_unique<ModalVoice>(ModalVoice::at_rest(sample_rate, clamped_model))),
      stop_decay(std::exp(-kLn1000 / (0.003f * std::max(sample_rate, 8000.0f)))) {}

PianoInstrument PianoInstrument::build(float sample_rate, std::uint32_t polyphony) {
  return PianoInstrument(sample_rate, polyphony, PianoModel{});
}

// Later initialisers read model_, sample_rate_ and pool_, so those members must stay declared
// ahead of their readers. The row buffers hold one chunk per pooled voice. Gain starts equal to
// its target.
PianoInstrument::PianoInstrument(float sample_rate, std::uint32_t polyphony, const PianoModel& model)
    : model_(PianoModel::clamp_params(model)),
      sample_rate_(sanitise_rate(sample_rate)),
      pool_(make_pool(sample_rate_, polyphony, model_)),
      work_left_(kChunkFrames, 0.0f),
      work_right_(kChunkFrames, 0.0f),
      rows_left_(pool_.size() * kChunkFrames, 0.0f),
      rows_right_(pool_.size() * kChunkFrames, 0.0f),
      output_gain_(model_.output_gain),
      gain_target_(model_.output_gain),
      gain_coefficient_(1.0f - std::exp(-1.0f / (sample_rate_ * 0.015f))) {}

}  // namespace qz::synth
