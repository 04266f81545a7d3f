#pragma once
// The piano of the keys role: a polyphonic modal piano.
//
// The preparation side builds a PianoInstrument for the output rate; every
// voice, pool array and work buffer is allocated then. Afterwards only the
// thread that renders it touches it: note, set_sustain, all_notes_off and
// render never allocate, lock or block. Render adds into the caller's buffers
// in chunks of at most kChunkFrames frames through two private work buffers,
// with a smoothed output gain. The voices of a chunk render side by side into
// rows of their own, which are then added in slot order: the sum the pool's
// render would form, bit for bit. The voices' sum is not bounded here: a loud
// chord may pass full scale, and the output stage guards what leaves.
//
// The sustain pedal lives here, not in the pool: a key that goes up while the
// pedal is down keeps its voice until the pedal goes up.
//
// An instrument of the render contract (dsp-core/render/contract.hpp):
// render(StereoBlock) writes the block, reset() silences it at once.

#include "dsp-core/render/contract.hpp"
#include "synth-core/instruments/piano/modal.hpp"
#include "synth-core/patch/piano_model.hpp"
#include "synth-core/voice/voice_pool.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qz::synth {

// One slot of the piano's voice pool: the modal engine plus the short fade
// of a panic stop.
struct PianoVoice {
  std::unique_ptr<ModalVoice> engine;
  float stop_gain = 1.0f;
  float stop_decay = 1.0f;  // per frame: -60 dB in 3 ms
  bool stopping = false;

  // A voice at rest for the rate and an already clamped model.
  PianoVoice(float sample_rate, const PianoModel& clamped_model);

  bool sounding() const noexcept { return engine->active; }
  bool held() const noexcept { return engine->active && !engine->release && !stopping; }
  void start(std::uint8_t key, float offset_cents, float velocity) noexcept;
  void release() noexcept { engine->release = true; }
  void stop() noexcept {
    stopping = true;
    stop_gain = 1.0f;
  }
  void render(std::span<float> left, std::span<float> right) noexcept;
};

class PianoInstrument {
 public:
  static constexpr std::size_t kChunkFrames = 256;
  static constexpr std::size_t kKeyCount = 128;
  static constexpr std::uint32_t kKeysRolePolyphony = 24;
  static constexpr float kDefaultSampleRate = 48000.0f;
  static constexpr float kMinSampleRate = 8000.0f;

  // The instrument with the default model.
  static PianoInstrument build(float sample_rate, std::uint32_t polyphony);
  // A non-finite rate becomes 48000 Hz and rates below 8000 Hz are raised;
  // polyphony 0 becomes 1 and is capped at the pool limit; the model is
  // clamped before any voice sees it.
  PianoInstrument(float sample_rate, std::uint32_t polyphony, const PianoModel& model);

  // Velocity 0 to 1; one that rounds to 7-bit 0 is a note-off. Keys above 127
  // are taken as 127.
  void note(std::uint8_t key, float offset_cents, float velocity) noexcept;
  void set_sustain(bool down) noexcept;
  // Immediate: every sounding voice fades within 3 ms; otherwise held voices
  // release with their damper times.
  void all_notes_off(bool immediate) noexcept;
  // Adds the piano into both buffers over their common length.
  void render(std::span<float> left, std::span<float> right) noexcept;
  // The contract's block: zeroed, then the piano added.
  void render(dsp::StereoBlock output) noexcept {
    output.fill_zero();
    render(output.left, output.right);
  }
  // Every voice silent at once (no fade), every key and the pedal up; the
  // output gain keeps its glide.
  void reset() noexcept;

  // Calls f(offset, length) for each render chunk of `frames` frames.
  template <class F>
  static void for_each_chunk(std::size_t frames, F&& f) {
    for (std::size_t offset = 0; offset < frames;) {
      const std::size_t length = std::min(kChunkFrames, frames - offset);
      f(offset, length);
      offset += length;
    }
  }

  const VoicePool<PianoVoice>& pool() const noexcept { return pool_; }
  const PianoModel& model() const noexcept { return model_; }
  float sample_rate() const noexcept { return sample_rate_; }
  float output_gain() const noexcept { return output_gain_; }
  float gain_target() const noexcept { return gain_target_; }
  float gain_coefficient() const noexcept { return gain_coefficient_; }
  bool sustain() const noexcept { return sustain_; }
  bool key_down(std::uint8_t key) const noexcept { return key_down_[std::min<std::size_t>(key, 127)]; }

 private:
  // The sounding voices of one chunk added into the zeroed work buffers.
  void render_voices(std::span<float> chunk_left, std::span<float> chunk_right) noexcept;

  // The clamped model and the sanitised rate come first: the voices are
  // built from them.
  PianoModel model_;
  float sample_rate_ = kDefaultSampleRate;
  VoicePool<PianoVoice> pool_;
  std::array<bool, kKeyCount> key_down_{};
  std::vector<float> work_left_;
  std::vector<float> work_right_;
  // One chunk of output per slot: the voices render side by side into
  // these, then they are added into the work buffers in slot order.
  std::vector<float> rows_left_;
  std::vector<float> rows_right_;
  float output_gain_ = 0.0f;
  float gain_target_ = 0.0f;
  float gain_coefficient_ = 0.0f;
  bool sustain_ = false;
};

}  // namespace qz::synth
