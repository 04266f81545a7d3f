#pragma once
// Modal piano voice: one struck group of strings, synthesised from the key,
// the velocity, the pitch offset and the seven piano model values.
//
// A strike excites up to kMaxPartials partials; each partial is two slightly
// detuned sine rotators (two strings) mixed towards opposite channels. While
// the key is held a partial decays in two stages (prompt sound and
// aftersound); after release the damper decay takes over. A hammer contact
// time smooths the attack, a short band-passed noise burst adds the knock and
// a velocity-dependent one-pole low-pass sets the brightness.
//
// Arithmetic is binary32 except the rotators, which are binary64 and are held
// at unit magnitude by a first-order correction every frame. Nothing here
// allocates; the voice is boxed by its piano voice slot.

#include "synth-core/patch/piano_model.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qz::synth {

// Variants of the per-frame partial update; all give the same bits. Scalar
// is the reference, Sse2 the x86-64 baseline, Avx2 where the processor has
// AVX2 and FMA; Avx512 is Avx2 with the side-by-side render (render_voices)
// on the 32 vector registers of AVX-512VL, still on 32-byte vectors.
enum class PartialKernel : std::uint8_t { Scalar, Sse2, Avx2, Avx512 };

// The fastest variant this processor runs; probed once.
PartialKernel best_partial_kernel() noexcept;
bool partial_kernel_available(PartialKernel kernel) noexcept;

struct StereoFrame {
  float left = 0.0f;
  float right = 0.0f;
};

struct ModalVoice {
  static constexpr std::size_t kMaxPartials = 20;
  // Below this, partials, low-pass states and levels count as silent.
  static constexpr float kSilence = 0.00001f;

  template <class T>
  using PerPartial = std::array<T, kMaxPartials>;

  // Bank A: phasors and their per-sample rotations.
  PerPartial<double> a_sin{};
  PerPartial<double> a_cos{};
  PerPartial<double> a_rot_sin{};
  PerPartial<double> a_rot_cos{};
  // Bank B, the second string of each partial.
  PerPartial<double> b_sin{};
  PerPartial<double> b_cos{};
  PerPartial<double> b_rot_sin{};
  PerPartial<double> b_rot_cos{};
  PerPartial<float> amplitude{};  // smoothed towards level A + level B
  PerPartial<float> level_a{};
  PerPartial<float> level_b{};
  PerPartial<float> prompt_decay{};
  PerPartial<float> aftersound_decay{};
  PerPartial<float> damper_decay{};
  std::uint64_t partial_count = 0;  // partials [0, count) sound
  float sample_rate = 0.0f;
  PianoModel model;           // already clamped
  float pitch_offset = 0.0f;  // cents, within +-1200
  float velocity_squared = 0.0f;
  float velocity = 0.0f;
  float hammer_coefficient = 0.0f;
  float brightness_coefficient = 0.0f;
  float lowpass_left = 0.0f;
  float lowpass_right = 0.0f;
  float left_gain = 0.0f;
  float right_gain = 0.0f;
  std::uint32_t noise_frame = 0;
  std::uint32_t noise_length = 0;
  float noise_s1 = 0.0f;
  float noise_s2 = 0.0f;
  float noise_s3 = 0.0f;
  float coefficient_420 = 0.0f;  // one-pole coefficients of the noise band-pass
  float coefficient_75 = 0.0f;
  std::uint32_t noise_state = 0;
  std::uint32_t strike_counter = 0;  // wraps; seeds each strike's noise
  std::uint8_t key = 0;
  bool active = false;
  bool release = false;
  PartialKernel kernel = PartialKernel::Scalar;  // chosen when the voice is built

  // An inactive voice at rest for this rate and clamped model.
  static ModalVoice at_rest(float sample_rate, const PianoModel& clamped_model) noexcept;

  // Starts or re-strikes the voice; velocity 0 releases it instead. A
  // re-strike keeps phases and adds energy to the existing levels.
  void strike(std::uint8_t key, float cents, float velocity) noexcept;
  // One output frame; (0, 0) when inactive. Ends the voice once partials,
  // low-pass and noise have all fallen silent.
  StereoFrame next_frame() noexcept { return next_frame(kernel); }
  StereoFrame next_frame(PartialKernel variant) noexcept;

  // Frames one render_block call produces at most.
  static constexpr std::size_t kBlockFrames = 64;
  // Up to kBlockFrames frames into left and right (overwritten), the same
  // bits and the same state as as many next_frame calls. Returns the frames
  // written: fewer than asked only when the voice ended, the last of them
  // then being the (0, 0) of its end; 0 when inactive. The vector variants
  // run each partial group through the whole block with its state in
  // registers; the scalar one is the per-frame reference.
  std::size_t render_block(float* left, float* right, std::size_t frames) noexcept;
  // Silences the voice at once. Phases stay; the next strike resets them.
  void hard_reset() noexcept;

  // Voices that render_voices runs side by side in one pass.
  static constexpr std::size_t kLaneVoices = 8;
  // Frames one render_voices call produces at most.
  static constexpr std::size_t kLaneBlockFrames = 256;
};

// One voice's output rows for render_voices.
struct VoiceRows {
  ModalVoice* voice = nullptr;
  float* left = nullptr;  // at least the block's frames, overwritten
  float* right = nullptr;
  std::size_t written = 0;  // set by render_voices
};

// Up to kLaneBlockFrames frames of every voice into its rows: the same bits,
// the same state and the same count written as render_block called until
// the voice ends or the block is full. Voices of a vector variant run up to
// kLaneVoices at a time, one voice per vector lane (partial i of each voice
// in one vector), each lane adding its voice's partials from partial 0 up
// as next_frame does; a group of too few voices for that to pay renders
// them one by one. A voice that may end inside the block is redone by
// render_block alone.
void render_voices(std::span<VoiceRows> voices, std::size_t frames) noexcept;

}  // namespace qz::synth
