#pragma once
// The drum kit: six SoundFont synthesizers on the drums pack's one bank, one
// per kit piece in the order of the kit mix (bass drum, snare, hats, toms,
// ride, crash), each mixed with its channel's stereo gains. A mix change
// ramps each gain linearly over 5 ms so that fader moves do not click.
//
// Built on the preparing side; note, apply_channels, render and
// all_notes_off run on the thread that renders and never allocate or lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "player-core/library/synth_pool.hpp"
#include "player-core/session/document/document.hpp"

namespace qz::player {

inline constexpr std::uint32_t kKitPiecePolyphony = 16;
inline constexpr std::uint8_t kDrumChannel = 9;
inline constexpr std::size_t kKitBlockFrames = 256;

// The kit piece (index into the kit mix) that plays a MIDI key.
std::size_t kit_piece(std::uint8_t key) noexcept;

struct KitVoice {
  library::PooledSynthesizer synth;
  StereoGains current;
  StereoGains target;
  StereoGains step;
  std::uint64_t ramp = 0;
};

class KitStream {
 public:
  [[nodiscard]] static Result<KitStream, std::string> make(const synth::SoundFontBank& bank, std::uint32_t sample_rate,
                                                           std::span<const Channel, kKitChannels> channels);

  // Velocity 0 is a note-off; the program is the hit's sample variant.
  void note(std::uint8_t key, std::uint8_t program, std::uint8_t velocity) noexcept;
  void apply_channels(std::span<const Channel, kKitChannels> channels) noexcept;
  // Overwrites both slices (equal lengths).
  void render(std::span<float> left, std::span<float> right) noexcept;
  void all_notes_off(bool hard) noexcept;

  const std::vector<KitVoice>& voices() const noexcept { return voices_; }
  std::uint64_t ramp_frames() const noexcept { return ramp_frames_; }

 private:
  KitStream() = default;

  std::vector<KitVoice> voices_;  // exactly kKitChannels
  std::array<Channel, kKitChannels> channels_{};
  std::uint64_t ramp_frames_ = 1;
};

}  // namespace qz::player
