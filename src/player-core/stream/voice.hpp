#pragma once
// The instrument voice: the playable instrument of one role at one sample
// rate. Keys play the modal piano (or, when the take's sound names a
// program, that program in its place), bass and guitar a SoundFont
// synthesizer on the role's sound pack, drums the six-piece kit. The voice
// turns the score's note records into the engine's note events, renders a
// stereo block with the role's headroom gain and a soft limiter that keeps
// every sample finite and at most 0.98, and stops notes softly or at once.
//
// Built on the preparing side (everything it needs is allocated then); one
// thread at a time uses it afterwards: play_note, set_sustain, render and
// all_notes_off never allocate, free, lock or block. It is freed on the
// preparing side again (see library/synth_pool.hpp).

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.hpp"
#include "player-core/parts/score.hpp"
#include "player-core/session/document/document.hpp"
#include "player-core/library/sound_packs.hpp"
#include "player-core/library/synth_pool.hpp"
#include "player-core/stream/kit.hpp"
#include "sound-design-core/program/catalog.hpp"
#include "synth-core/instruments/piano/instrument.hpp"

namespace qz::player {

inline constexpr std::uint32_t kMinVoiceRate = 16000;
inline constexpr std::uint32_t kMaxVoiceRate = 192000;
inline constexpr std::string_view kUnsupportedAudioClock = "Unsupported audio clock";

inline constexpr std::uint32_t kPianoVoices = 24;
inline constexpr std::uint32_t kBassVoices = 12;
inline constexpr std::uint32_t kGuitarVoices = 48;

inline constexpr float kPianoHeadroom = 1.48F;
inline constexpr float kProgramHeadroom = 1.0F;
inline constexpr float kBassHeadroom = 6.5F;
inline constexpr float kDrumsHeadroom = 6.0F;
inline constexpr float kGuitarHeadroom = 1.8F;

// The soft limiter: linear up to the knee, then a tanh bend that never
// passes kLimiterCeiling; a non-finite sample becomes 0.
inline constexpr float kLimiterKnee = 0.82F;
inline constexpr float kLimiterCeiling = 0.98F;
float soft_limit(float sample) noexcept;

// The lift-sound channel of each guitar string.
inline constexpr std::array<std::uint8_t, kGuitarStrings> kLiftChannels{6, 7, 8, 10, 11, 12};

// The velocity of a guitar string's lift sound.
constexpr std::uint8_t lift_velocity(std::uint8_t velocity) noexcept {
  return static_cast<std::uint8_t>((velocity < 24 ? 24 : (velocity > 94 ? 94 : velocity)) / 2);
}

enum class VoiceEngine : std::uint8_t { Piano, ProgramOnly, Kit, SoundFont };

class InstrumentVoice {
 public:
  [[nodiscard]] static Result<InstrumentVoice, std::string> make(InstrumentRole role, std::uint32_t sample_rate,
                                                                 const Sound& sound);
  [[nodiscard]] static Result<library::PooledSynthesizer, std::string> new_soundfont(SoundPack pack,
                                                                                     std::uint32_t sample_rate,
                                                                                     std::uint32_t voices);
  [[nodiscard]] static Result<KitStream, std::string> new_kit(std::uint32_t sample_rate,
                                                              std::span<const Channel, kKitChannels> channels);

  InstrumentVoice(InstrumentVoice&&) noexcept = default;
  InstrumentVoice& operator=(InstrumentVoice&&) noexcept = default;

  void play_note(const ScoreEvent& note, bool on) noexcept;
  void set_sustain(bool down) noexcept;
  // Overwrites both slices; samples past the shorter length become 0.
  void render(std::span<float> left, std::span<float> right) noexcept;
  void all_notes_off(bool hard) noexcept;

  InstrumentRole role() const noexcept { return role_; }
  std::uint32_t sample_rate() const noexcept { return sample_rate_; }
  VoiceEngine engine() const noexcept { return static_cast<VoiceEngine>(engine_.index()); }
  KitStream* kit() noexcept { return std::get_if<KitStream>(&engine_); }
  library::PooledSynthesizer* soundfont() noexcept { return std::get_if<library::PooledSynthesizer>(&engine_); }
  const synth::PianoInstrument* piano() const noexcept {
    const auto* p = std::get_if<std::unique_ptr<synth::PianoInstrument>>(&engine_);
    return p ? p->get() : nullptr;
  }
  float headroom() const noexcept;

 private:
  struct ProgramOnly {};
  using Engine =
      std::variant<std::unique_ptr<synth::PianoInstrument>, ProgramOnly, KitStream, library::PooledSynthesizer>;

  InstrumentVoice(Engine engine, sound_design::OptionalProgram program, std::uint32_t rate, InstrumentRole role)
      : engine_(std::move(engine)), program_(std::move(program)), sample_rate_(rate), role_(role) {}

  Engine engine_;
  sound_design::OptionalProgram program_;
  std::uint32_t sample_rate_ = 0;
  InstrumentRole role_ = InstrumentRole::keys;
};

}  // namespace qz::player
