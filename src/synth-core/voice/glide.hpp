#pragma once
// The pitch of a monophonic voice as it glides from note to note, and the
// pitch a binary64 voice graph delivers at each render epoch. Both follow
// the patch's MonoConfig and move through one Slew: VoiceGlide slews the
// target pitch in semitones relative to 440 Hz; WideGlide slews the offset
// from the frequency a glide starts at to the new note's.
//
// Built on the building thread; every other call runs on the render thread
// and allocates nothing.

#include <cstdint>
#include <memory>
#include <optional>

#include "synth-core/kernels/slew/slew.hpp"
#include "synth-core/patch/play_mode.hpp"

namespace qz::synth {

// Frequencies a glide accepts, Hz (inclusive), and the largest pitch offset
// in semitones.
inline constexpr double kGlideMinimumHz = 1e-6;
inline constexpr double kGlideMaximumHz = 1e6;
inline constexpr double kGlideMaximumOffset = 96.0;

struct VoiceGlide {
  MonoConfig config;
  Slew slew;
  double target = 0.0;
  bool has_target = false;
  bool overlapped = false;

  // An invalid glide replaces `config` (the caller's and the copy) by the
  // inactive configuration: off, legato, keep the initial velocity, glide
  // only on overlap, last-note priority.
  static VoiceGlide make(float sample_rate, MonoConfig& config) noexcept;
  // New rates and law for a valid glide (the config copied); an invalid one
  // changes nothing and gives false.
  bool update(const MonoConfig& new_config) noexcept;
  // False, and nothing changed, unless the frequency lies within
  // kGlideMinimumHz ..= kGlideMaximumHz and the offset within +/-96.
  bool set_target_note(double frequency, double offset, bool note_overlapped) noexcept;
  // One slew step toward the target: the pitch in semitones re 440 Hz.
  double current_pitch() noexcept;

  friend bool operator==(const VoiceGlide&, const VoiceGlide&) = default;
};

struct WideGlide {
  MonoConfig config;
  Slew slew;
  double base = 440.0;
  double current = 0.0;
  double span = 0.0;
  bool overlapped = false;
  bool has_target = false;
  bool settled = true;

  // The slew prepared as VoiceGlide::make prepares its own (an invalid
  // glide taken as the inactive configuration), at 440 Hz with no glide in
  // progress.
  static WideGlide make(float sample_rate, const MonoConfig& config) noexcept;

  friend bool operator==(const WideGlide&, const WideGlide&) = default;
};

struct PitchDelivery {
  double frequency = 440.0;
  double offset = 0.0;
  double note_pitch = 69.0;
  // Inputs of the last frequency computation; all bits set (a NaN) before
  // the first, so that nothing matches them.
  double cached_base = 0.0;
  double cached_offset = 0.0;
  double cached_frequency = 0.0;
  std::unique_ptr<WideGlide> glide;  // a block of its own

  // The start values, with a glide when `mono` is given.
  static PitchDelivery make(float sample_rate, const std::optional<MonoConfig>& mono);
  // Key 0..255 (note pitch from at most 127); a frequency outside the
  // accepted range plays 440 Hz, an offset beyond +/-96 is held there and a
  // non-finite one is 0.
  void start_note(std::uint8_t key, double note_frequency, double note_offset, bool note_overlapped) noexcept;
  // The frequency of this epoch with two further offsets (non-finite ones
  // count as 0), within kGlideMinimumHz ..= kGlideMaximumHz.
  double pitch_at_epoch(double first_offset, double second_offset) noexcept;
  // With a glide: VoiceGlide::update on it; without one: nothing, false.
  bool reconfigure(const MonoConfig& config) noexcept;
};

}  // namespace qz::synth
