#pragma once
// The voice engine of a modular instrument, chosen once from the patch's
// play mode: a pool of polyphonic voices, or one voice driven by the
// monophonic held-note state. The held-note state keeps the keys in
// pressing order and picks the sounding one by the configured priority;
// a change of note while another sounds is legato when so configured.
//
// Built on the preparing side; every operation afterwards runs on the
// render thread and allocates, locks and fails nothing (the held stack is a
// fixed array).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>

#include "synth-core/voice/modular_voice.hpp"
#include "synth-core/voice/staged_frame.hpp"
#include "synth-core/voice/voice_pool.hpp"

namespace qz::synth {

struct HeldNote {
  VoiceNote note;
  std::uint8_t identity = 0;  // notes are named by their key
  bool down = false;
};

struct HeldNotes {
  static constexpr std::size_t kCapacity = 192;
  std::array<HeldNote, kCapacity> entries{};
  std::size_t count = 0;

  // An entry of the same identity is removed first; false when full.
  bool push(std::uint8_t identity, const VoiceNote& note) noexcept;
  // Clears the entry's down flag and, with the pedal up, removes it; false
  // when the identity is not held.
  bool release(std::uint8_t identity, bool pedal) noexcept;
  // Removes every entry that is not down.
  void prune() noexcept;
  const HeldNote* find(std::uint8_t identity) const noexcept;
  // Down entries compete when there are any, else all.
  const HeldNote* select(NotePriority priority) const noexcept;
  void clear() noexcept { count = 0; }
};

class MonoVoiceState {
 public:
  // The voice and the held-note state of the twin `source`.
  void copy_from(const MonoVoiceState& source) noexcept;

  // An invalid glide makes the whole configuration the fallback: last-note
  // priority, legato, keep the first velocity, glide on overlap only, off.
  MonoVoiceState(ModularVoice voice, MonoConfig config);

  void note(std::uint8_t key, float cents, float velocity) noexcept;
  void note_off(std::uint8_t key) noexcept;
  void set_sustain(bool down) noexcept;
  void all_notes_off() noexcept;
  void stop_all() noexcept;

  ModularVoice& voice() noexcept { return voice_; }
  const ModularVoice& voice() const noexcept { return voice_; }
  const MonoConfig& config() const noexcept { return config_; }
  std::optional<std::uint8_t> current_note() const noexcept { return current_; }
  const HeldNotes& held() const noexcept { return held_; }

 private:
  bool overlap() const noexcept;
  void select_and_apply(std::optional<std::uint8_t> trigger, bool overlapped) noexcept;

  ModularVoice voice_;
  MonoConfig config_;
  std::optional<std::uint8_t> current_;
  HeldNotes held_;
  bool pedal_ = false;
  std::uint8_t sounding_key_ = 0;
};

namespace state_copy {
// Copies `source` into its twin `destination`; false, copying nothing,
// when they are not twins.
bool copy_voice_state(ModularVoice& destination, const ModularVoice& source) noexcept;
}  // namespace state_copy

class ModularVoices {
 public:
  using Pool = VoicePool<ModularVoice>;

  // Polyphonic: `polyphony` voices (1 ..= 64); monophonic: one voice.
  static ModularVoices make(const Program& program, float sample_rate, std::uint64_t polyphony,
                            std::span<const modular::parameters::ParameterValues> resolved,
                            const VoiceStoragePlan& plan);

  void note(std::uint8_t key, float cents, float velocity) noexcept;
  void note_off(std::uint8_t key) noexcept;
  void set_sustain(bool down) noexcept;
  void all_notes_off() noexcept;
  void stop_all() noexcept;
  // Adds every sounding voice into both over their common length.
  void render(std::span<float> left, std::span<float> right) noexcept;
  // Sounding voices (0 or 1 for the monophonic form).
  std::size_t any_sounding() const noexcept;
  void set_transport(const TransportClock& clock) noexcept;
  // Every voice restarted at once (no fade).
  void reset_all() noexcept;

  // Checkpoints of the checked render path: whether two engines are twins;
  // the whole engine copied into its twin; the sounding voices saved into
  // the twin before an attempt (one flag per slot) and put back after a
  // failed one. Silent voices carry only their transport, and only when
  // `transport` is set. A mismatch between twins is a broken build and stops.
  static bool same_topology(const ModularVoices& a, const ModularVoices& b) noexcept;
  static void copy_checkpoint(ModularVoices& destination, const ModularVoices& source) noexcept;
  static void save_cold_frame(const ModularVoices& owner, ModularVoices& twin, std::span<bool> sounding,
                              bool transport) noexcept;
  static void restore_cold_frame(ModularVoices& owner, const ModularVoices& twin, std::span<const bool> sounding,
                                 bool transport) noexcept;

  // The checked staged path (staged_frame.cpp): whether any voice sounds;
  // every voice, in order, for one frame into `context`; the moment states
  // of every voice (preparing side).
  bool is_sounding() const noexcept { return any_sounding() != 0; }
  void render_staged(StagedFrameContext& context) noexcept;
  void attach_moment_sources(const MomentResources& resources, bool renders);

  bool monophonic() const noexcept { return std::holds_alternative<std::unique_ptr<MonoVoiceState>>(form_); }
  const Pool* pool() const noexcept;
  Pool* pool() noexcept { return std::get_if<Pool>(&form_); }
  const MonoVoiceState* mono() const noexcept;

 private:
  std::variant<Pool, std::unique_ptr<MonoVoiceState>> form_;
  explicit ModularVoices(std::variant<Pool, std::unique_ptr<MonoVoiceState>> form) : form_(std::move(form)) {}
};

}  // namespace qz::synth
