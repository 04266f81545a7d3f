#pragma once
// Reused SoundFont synthesizers. FluidSynth keeps a little heap for every
// synthesizer (with its settings) created and deleted, and every prepared
// take builds new voices (six synthesizers for the kit), so a long evening
// of edits would grow the heap without bound. Synthesizers therefore come
// from a process-wide shelf keyed by bank, rate and polyphony: a voice takes
// one (or a new one when none waits), and gives it back, silenced, when the
// voice is freed. Freed voices only die on the preparing side (the mailbox
// hands every published value back to its producer), so taking and giving
// back happen there; the shelf's lock is never reached from a render path.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "synth-core/soundfont/instrument.hpp"

namespace qz::player::library {

// Idle synthesizers kept at most; more are deleted when given back.
inline constexpr std::size_t kMaxIdleSynthesizers = 96;

// One synthesizer on loan from the shelf; goes back when destroyed.
class PooledSynthesizer {
 public:
  // A synthesizer for the bank at the rate with that polyphony: an idle one
  // from the shelf, silenced, or a new one. The error is the synthesizer's
  // display text.
  [[nodiscard]] static Result<PooledSynthesizer, std::string> take(const synth::SoundFontBank& bank,
                                                                   std::int32_t sample_rate, std::uint32_t polyphony);

  PooledSynthesizer(PooledSynthesizer&&) noexcept = default;
  PooledSynthesizer& operator=(PooledSynthesizer&& other) noexcept;
  PooledSynthesizer(const PooledSynthesizer&) = delete;
  PooledSynthesizer& operator=(const PooledSynthesizer&) = delete;
  ~PooledSynthesizer();

  synth::SoundFontInstrument& instrument() noexcept { return *instrument_; }
  int active_voices() const { return instrument_->synth.active_voices(); }

  // Synthesizers waiting on the shelf, and made since the process started.
  static std::size_t idle_count();
  static std::size_t made_count();

 private:
  struct Key {
    const void* bank = nullptr;
    std::int32_t sample_rate = 0;
    std::uint32_t polyphony = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  PooledSynthesizer(Key key, std::unique_ptr<synth::SoundFontInstrument> instrument)
      : key_(key), instrument_(std::move(instrument)) {}
  void give_back() noexcept;

  Key key_;
  std::unique_ptr<synth::SoundFontInstrument> instrument_;
};

}  // namespace qz::player::library
