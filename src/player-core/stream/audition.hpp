#pragma once
// The audition stream: single notes the user auditions from the interface,
// played on a voice of its own next to the looping score. Commands come
// from the interface thread through the output's ring; the stream lives in
// the instrument bundle, so it is replaced together with the instrument.
// Render thread only; fixed storage.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/result.hpp"
#include "player-core/parts/score.hpp"
#include "player-core/stream/insert.hpp"
#include "player-core/stream/voice.hpp"
#include "sync-core/channel/spsc/audition_command.hpp"
#include "sync-core/channel/spsc/ring.hpp"

namespace qz::player {

inline constexpr std::size_t kAuditionSlots = 16;
inline constexpr std::size_t kAuditionStepFrames = 128;
inline constexpr std::size_t kAuditionCommandsPerBlock = 16;
inline constexpr std::size_t kAuditionDrainEntries = 32;
inline constexpr std::uint8_t kAuditionChannel = 15;
inline constexpr float kAuditionGain = 0.82F;
inline constexpr std::uint16_t kMinAuditionMs = 25;
inline constexpr std::uint16_t kMaxAuditionMs = 2500;

using AuditionRing = sync::SpscRing<sync::kAuditionRingCapacity>;

namespace audition {

// Whether a command suits the role: its length, velocity, string and key.
bool accepts(const sync::AuditionCommand& command, InstrumentRole role) noexcept;

}  // namespace audition

struct AuditionSlot {
  bool held = false;
  ScoreEvent note;
  std::uint64_t remaining = 0;  // frames until the note is let go
};

class AuditionStream {
 public:
  [[nodiscard]] static Result<AuditionStream, std::string> make(InstrumentRole role, std::uint32_t sample_rate,
                                                                const Sound& sound);

  void apply_command(const sync::AuditionCommand& command, InsertEvents* list) noexcept;
  // Adds the auditioned notes into the slices, each sum held to -1..=1.
  void render(AuditionRing& ring, std::span<float> left, std::span<float> right, InsertEvents* list) noexcept;
  // Discards waiting commands and stops the notes at once.
  void drain(AuditionRing& ring) noexcept;

  InstrumentVoice& voice() noexcept { return voice_; }
  const std::array<AuditionSlot, kAuditionSlots>& slots() const noexcept { return slots_; }
  std::uint64_t remaining() const noexcept { return remaining_; }

 private:
  explicit AuditionStream(InstrumentVoice voice) : voice_(std::move(voice)) {}

  std::array<AuditionSlot, kAuditionSlots> slots_{};
  InstrumentVoice voice_;
  std::uint64_t round_robin_ = 0;
  std::uint64_t remaining_ = 0;
};

}  // namespace qz::player
