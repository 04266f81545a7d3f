// Notes, pedal and render of the piano. Runs on the rendering thread only.
#include "synth-core/instruments/piano/instrument.hpp"

#include "base/convert.hpp"

#include <cmath>
#include <limits>

namespace qz::synth {
void PianoVoice::start(std::uint8_t key, float offset_cents, float velocity) noexcept {
  if (stopping) {
    engine->hard_reset();
    stopping = false;
    stop_gain = 1.0f;
  }
  engine->strike(key, offset_cents, velocity);
}

void PianoVoice::render(std::span<float> left, std::span<float> right) noexcept {
  const std::size_t n = std::min(left.size(), right.size());
  ModalVoice& voice = *engine;
  if (!stopping) {
    // Voice-major: a block of the engine's frames, then added in frame order.
    std::array<float, ModalVoice::kBlockFrames> block_left, block_right;
    for (std::size_t offset = 0; offset < n;) {
      const std::size_t want = std::min(ModalVoice::kBlockFrames, n - offset);
      const std::size_t got = voice.render_block(block_left.data(), block_right.data(), want);
      for (std::size_t i = 0; i < got; ++i) {
        left[offset + i] += block_left[i];
        right[offset + i] += block_right[i];
      }
      if (got < want) return;
      offset += got;
    }
    return;
  }
  // The stop fade may end the voice at any frame: frame by frame.
  for (std::size_t i = 0; i < n; ++i) {
    if (!voice.active) return;
    StereoFrame frame = voice.next_frame();
    if (stopping) {
      frame.left *= stop_gain;
      frame.right *= stop_gain;
      stop_gain *= stop_decay;
      if (stop_gain < 0.001f) {
        voice.hard_reset();
        stopping = false;
        stop_gain = 1.0f;
      }
    }
    left[i] += frame.left;
    right[i] += frame.right;
  }
}

void PianoInstrument::note(std::uint8_t key, float offset_cents, float velocity) noexcept {
  key = std::min<std::uint8_t>(key, 127);
  float v = std::isfinite(velocity) ? velocity : 0.0f;
  v = std::clamp(v, 0.0f, 1.0f);
  if (base::round_saturate<std::uint8_t>(v * 127.0f) > 0) {
    key_down_[key] = true;
    // The engine sanitises the velocity again; it is passed as given.
    pool_.note_on(key, offset_cents, velocity);
    return;
  }
  if (!key_down_[key]) return;
  key_down_[key] = false;
  if (!sustain_) pool_.release_key(key);
}

void PianoInstrument::set_sustain(bool down) noexcept {
  if (down == sustain_) return;
  sustain_ = down;
  if (down) return;
  for (std::size_t key = 0; key < kKeyCount; ++key) {
    if (!key_down_[key]) pool_.release_key(static_cast<std::uint8_t>(key));
  }
}

void PianoInstrument::all_notes_off(bool immediate) noexcept {
  if (sustain_) set_sustain(false);
  key_down_.fill(false);
  if (immediate) {
    pool_.stop_all();
  } else {
    pool_.release_all();
  }
}

void PianoInstrument::reset() noexcept {
  all_notes_off(false);
  for (std::size_t slot = 0; slot < pool_.size(); ++slot) {
    PianoVoice& voice = pool_.voice(slot);
    voice.engine->hard_reset();
    voice.stopping = false;
    voice.stop_gain = 1.0f;
  }
}

static_assert(dsp::BlockInstrument<PianoInstrument>);

void PianoInstrument::render_voices(std::span<float> chunk_left, std::span<float> chunk_right) noexcept {
  static_assert(kChunkFrames <= ModalVoice::kLaneBlockFrames, "a chunk is one side-by-side block");
  const std::size_t length = std::min(chunk_left.size(), chunk_right.size());
  const std::size_t slots = pool_.size();
  std::array<VoiceRows, kMaxPoolVoices> batch;
  std::array<std::size_t, kMaxPoolVoices> batch_slot{};
  std::array<std::size_t, kMaxPoolVoices> written{};  // 0 for slots not sounding
  std::size_t count = 0;
  for (std::size_t slot = 0; slot < slots; ++slot) {
    PianoVoice& voice = pool_.voice(slot);
    if (!voice.sounding()) continue;
    float* row_left = rows_left_.data() + slot * kChunkFrames;
    float* row_right = rows_right_.data() + slot * kChunkFrames;
    if (voice.stopping) {
      // The stop fade renders alone; into a zeroed row it adds its frames.
      std::fill(row_left, row_left + length, 0.0f);
      std::fill(row_right, row_right + length, 0.0f);
      voice.render(std::span(row_left, length), std::span(row_right, length));
      written[slot] = length;
      continue;
    }
    batch[count] = {voice.engine.get(), row_left, row_right, 0};
    batch_slot[count] = slot;
    ++count;
  }
  synth::render_voices(std::span(batch.data(), count), length);
  for (std::size_t i = 0; i < count; ++i) written[batch_slot[i]] = batch[i].written;

  // Slot order, as the pool adds the voices; frames after a voice's end add
  // nothing, which in a sum begun at +0 is the same as adding its zeros.
  for (std::size_t slot = 0; slot < slots; ++slot) {
    const float* row_left = rows_left_.data() + slot * kChunkFrames;
    const float* row_right = rows_right_.data() + slot * kChunkFrames;
    for (std::size_t i = 0; i < written[slot]; ++i) {
      chunk_left[i] += row_left[i];
      chunk_right[i] += row_right[i];
    }
  }
}

void PianoInstrument::render(std::span<float> left, std::span<float> right) noexcept {
  const std::size_t n = std::min(left.size(), right.size());
  if (n == 0) return;

  if (pool_.sounding_count() == 0) {
    // Nothing to write; the gain still travels as if n frames had passed.
    const std::size_t steps =
        std::min<std::size_t>(n, static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
    output_gain_ =
        gain_target_ + (output_gain_ - gain_target_) * std::pow(1.0f - gain_coefficient_, static_cast<float>(steps));
    return;
  }

  const std::span<float> work_left(work_left_);
  const std::span<float> work_right(work_right_);
  for_each_chunk(n, [&](std::size_t offset, std::size_t length) {
    const auto chunk_left = work_left.first(length);
    const auto chunk_right = work_right.first(length);
    std::fill(chunk_left.begin(), chunk_left.end(), 0.0f);
    std::fill(chunk_right.begin(), chunk_right.end(), 0.0f);
    render_voices(chunk_left, chunk_right);
    for (std::size_t i = 0; i < length; ++i) {
      output_gain_ += (gain_target_ - output_gain_) * gain_coefficient_;
      // Unbounded: a loud chord may sum past 1; the output stage guards it.
      left[offset + i] += chunk_left[i] * output_gain_;
      right[offset + i] += chunk_right[i] * output_gain_;
    }
  });
}

}  // namespace qz::synth
