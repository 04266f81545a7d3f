#pragma once
// SoundFont 2 banks and synthesizers over FluidSynth, banks read from memory.
//
// A `Bank` is parsed once and shared read-only by every synthesizer that
// plays it. FluidSynth parses the preset tables again for each synthesizer
// (they are small) but keeps one copy of the sample data per bank in its
// process-wide sample cache, which is keyed by the name a bank is opened
// under; every bank gets a name of its own, and the bank keeps one loaded
// copy alive so that the cache entry lives exactly as long as the bank. Once
// that copy is loaded the bank drops its own sample bytes.
//
// A `Synthesizer` is used by one thread at a time: FluidSynth's own API lock
// is switched off so that rendering and note events never lock.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace qz::soundfont {

struct Preset {
  int bank = 0;
  int program = 0;
  std::string name;
};

class Bank {
 public:
  // Parses an SF2 file with 16-bit samples. The error text is the reader's
  // own message. A bank whose sample data is empty has no presets and no
  // sample points (and cannot make a synthesizer).
  [[nodiscard]] static Result<std::shared_ptr<const Bank>, std::string> parse(std::vector<std::uint8_t> bytes);

  ~Bank();
  Bank(const Bank&) = delete;
  Bank& operator=(const Bank&) = delete;

  const std::vector<Preset>& presets() const;
  bool has_preset(int bank, int program) const;
  // 16-bit sample points in the bank's sample data.
  std::uint64_t sample_points() const;

  struct State;
  const State& state() const { return *state_; }

 private:
  explicit Bank(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

struct SynthesizerLimits {
  double min_sample_rate = 0;
  double max_sample_rate = 0;
  int min_polyphony = 0;
  int max_polyphony = 0;
};

// FluidSynth's own bounds for the settings we pass.
const SynthesizerLimits& limits();

class Synthesizer {
 public:
  // Reverb and chorus off, master gain 1.0. Refused settings give a text
  // naming the accepted range.
  [[nodiscard]] static Result<Synthesizer, std::string> create(std::shared_ptr<const Bank> bank,
                                                               std::int32_t sample_rate, std::uint32_t polyphony);

  Synthesizer(Synthesizer&&) noexcept;
  Synthesizer& operator=(Synthesizer&&) noexcept;
  ~Synthesizer();

  void program_change(int channel, int program);
  void note_on(int channel, int key, int velocity);
  void note_off(int channel, int key);
  // Every voice cut at once.
  void sounds_off();
  // Every voice still playing moves into its release; releasing ones go on.
  void release_all();
  // Overwrites `frames` values of both channels.
  void render(float* left, float* right, std::size_t frames);

  double gain() const;
  // The program selected on a channel (-1 when none).
  int program(int channel) const;
  int active_voices() const;
  const std::shared_ptr<const Bank>& bank() const { return bank_; }

 private:
  struct Handle;
  Synthesizer(std::shared_ptr<const Bank> bank, std::unique_ptr<Handle> handle);
  std::shared_ptr<const Bank> bank_;
  std::unique_ptr<Handle> handle_;
};

}  // namespace qz::soundfont
