#pragma once
// The unison node: 1 to 16 basic oscillators around the key, each detuned
// by its spread position times the outer detune plus its own fine tune,
// panned by its position times the stereo spread plus its own offset, with
// a count-gain normalisation n^-exponent. Outputs: left, right, then each
// oscillator. Detune ratios, pan gains and the count gain are cached on the
// bits of their inputs, so steady controls cost no exp2, sqrt or pow. A
// frame whose inputs and controls repeat the last frame's bit for bit only
// steps the oscillators: every setting it would compute is the one the
// oscillators already hold; with the controls alone repeating, the
// oscillators' sanitised settings are kept.
//
// Controls 0 .. 6 as an oscillator's; 7 outer detune (cents), 8 stereo
// spread, 9 restart phase span, 10 count-gain exponent; per oscillator six
// from 11 + 6i: frequency ratio, fine tune, signed level, pan offset,
// restart phase offset, pulse width offset. Inputs: frequency, transpose,
// linear FM, pulse width, detune offset, spread offset.
//
// Render thread; allocates nothing (the oscillators are built with it).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "synth-core/modular/runtime/control_sanitisers.hpp"
#include "synth-core/modular/runtime/tuning.hpp"
#include "synth-core/voice/node_state.hpp"
#include "synth-core/voice/parameter_storage.hpp"

namespace qz::synth {

namespace unison {
// The settings read from the controls (c[7], c[8], c[10], c[3], c[4], c[5],
// c[9]) and oscillator i's six from 11 + 6i (defaults for an oscillator
// without them); neither sanitised.
UnisonSettings settings_from(std::span<const float> c) noexcept;
UnisonOscillatorSettings oscillator_settings_from(std::span<const float> c, std::size_t i) noexcept;
}  // namespace unison

struct UnisonAdapter {
  static constexpr std::size_t kMaxOscillators = 16;
  std::vector<UnisonVoice> voices;
  double ceiling = 21600.0;
  double count_gain = 1.0;
  std::uint32_t exponent_bits = 0xFFFFFFFFu;  // matches no exponent
  TuningCache tuning{};
  // The last frame: its six inputs then its controls (frame_size words, 0
  // before the first frame or when the controls do not fit), the count gain
  // times the level and each oscillator's sanitised settings.
  static constexpr std::size_t kMaxFrameWords = 6 + 11 + 6 * kMaxOscillators;
  std::size_t frame_size = 0;
  std::array<float, kMaxFrameWords> frame{};
  double gain = 0.0;
  std::array<UnisonOscillatorSettings, kMaxOscillators> settings{};

  static UnisonAdapter make(std::uint64_t oscillators, float sample_rate, std::uint8_t waveform,
                            std::span<const float> c);
  static void process(UnisonAdapter& state, std::span<const float> in, std::span<const float> c,
                      std::span<float> out) noexcept;
  // process over `epochs` epochs of still controls, each with its bits:
  // epoch e's inputs at in[e x stride], its n + 2 outputs at out[e x
  // width]. An epoch whose inputs repeat the last frame's only steps the
  // oscillators, so a stretch of them steps each oscillator through the
  // stretch in turn, each epoch's stereo sums still taken in oscillator
  // order.
  static void process_run(UnisonAdapter& state, const float* in, std::size_t stride, std::span<const float> c,
                          std::size_t epochs, float* out, std::size_t width) noexcept;
  // Each oscillator's phase from the note start phase, its own offset and
  // its share of the span by position.
  static void restart_phases(UnisonAdapter& state, std::span<const float> c) noexcept;
  static void restart_phases(UnisonAdapter& state, const UnisonSettings& settings,
                             std::span<const UnisonOscillatorSettings> oscillators) noexcept;
  // Note start and restart: the phases from the smoothers' targets (note
  // start phase 5, restart phase span 9, each oscillator's restart phase
  // offset 15 + 6i, for at most 16 oscillators), whatever the smoothers'
  // current values.
  static void restart_from_targets(UnisonAdapter& state, const SmootherArray& storage) noexcept;
};

}  // namespace qz::synth
