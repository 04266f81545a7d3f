/*
 * Plays drum hits on one synthesizer per kit piece and sums them into a stereo pair. make gives
 * each voice equal current and target gains, so nothing ramps at the start. apply_channels sets a
 * new target and a step per frame, and render walks current towards it while it mixes. note picks
 * the voice by key, so a note-off finds the synthesizer that had its note-on.
 */
#include "player-core/stream/kit.hpp"

#include <algorithm>

namespace qz::player {
namespace {

// A NaN gain counts as different, so it is always replaced.
bool same_gain(const StereoGains& a, const StereoGains& b) { return a.left == b.left && a.right == b.right; }

}  // namespace

// The result indexes voices_, which take their gains in channel order, so the numbers must follow
// that order. Keys without a case, such as 49, go to piece 5.
std::size_t kit_piece(std::uint8_t key) noexcept {
  switch (key) {
    case 35:
    case 36: return 0;
    case 37:
    case 38:
    case 39:
    case 40: return 1;
    case 42:
    case 44:
    case 46: return 2;
    case 41:
    case 43:
    case 45:
    case 47:
    case 48:
    case 50: return 3;
    case 51:
    case 53:
    case 59: return 4;
    default: return 5;
  }
}

Result<KitStream, std::string> KitStream::make(const synth::SoundFontBank& bank, std::uint32_t sample_rate,
                                               std::span<const Channel, kKitChannels> channels) {
  KitStream kit;
  const auto gains = KitMix::stereo_gains(channels);
  kit.voices_.reserve(kKitChannels);
  for (std::size_t i = 0; i < kKitChannels; ++i) {
    auto synth = library::PooledSynthesizer::take(bank, static_cast<std::int32_t>(sample_rate), kKitPiecePolyphony);
    if (!synth) return std::unexpected(std::move(synth.error()));
    kit.voices_.push_back(KitVoice{std::move(*synth), gains[i], gains[i], {}, 0});
  }
  std::copy(channels.begin(), channels.end(), kit.channels_.begin());
  // 48000 gives 240 frames and 44100 gives 220; the lower bound of 1 keeps apply_channels from
  // dividing by zero.
  kit.ramp_frames_ = std::max<std::uint64_t>(1, sample_rate / 200);
  return kit;
}

void KitStream::note(std::uint8_t key, std::uint8_t program, std::uint8_t velocity) noexcept {
  if (key > 127) return;
  synth::SoundFontInstrument& synth = voices_[kit_piece(key)].synth.instrument();
  if (velocity > 0) {
    synth::soundfont::program_and_note_on(synth, kDrumChannel, program, key, velocity);
  } else {
    synth::soundfont::note_off(synth, kDrumChannel, key);
  }
}

void KitStream::apply_channels(std::span<const Channel, kKitChannels> channels) noexcept {
  if (std::equal(channels.begin(), channels.end(), channels_.begin())) return;
  std::copy(channels.begin(), channels.end(), channels_.begin());
  const auto gains = KitMix::stereo_gains(channels);
  const auto frames = static_cast<float>(ramp_frames_);
  for (std::size_t i = 0; i < kKitChannels; ++i) {
    KitVoice& v = voices_[i];
    // A voice whose target stays put keeps its running ramp and step.
    if (same_gain(v.target, gains[i])) continue;
    v.target = gains[i];
    v.ramp = ramp_frames_;
    // Starting from current lets a change during a ramp go on without a jump: from 0.5 to 0.98
    // over 240 frames the step is 0.002.
    v.step = {(v.target.left - v.current.left) / frames, (v.target.right - v.current.right) / frames};
  }
}

void KitStream::render(std::span<float> left, std::span<float> right) noexcept {
  const std::size_t n = std::min(left.size(), right.size());
  std::fill(left.begin(), left.end(), 0.0F);
  std::fill(right.begin(), right.end(), 0.0F);
  std::array<float, kKitBlockFrames> scratch_left;
  std::array<float, kKitBlockFrames> scratch_right;
  for (std::size_t offset = 0; offset < n; offset += kKitBlockFrames) {
    const std::size_t m = std::min(kKitBlockFrames, n - offset);
    for (KitVoice& v : voices_) {
      synth::soundfont::render_stereo(v.synth.instrument(), std::span(scratch_left).first(m),
                                      std::span(scratch_right).first(m));
      for (std::size_t i = 0; i < m; ++i) {
        if (v.ramp > 0) {
          --v.ramp;
          v.current.left += v.step.left;
          v.current.right += v.step.right;
          // Snapping to the target drops the rounding error that the added steps build up.
          if (v.ramp == 0) v.current = v.target;
        }
        left[offset + i] += scratch_left[i] * v.current.left;
        right[offset + i] += scratch_right[i] * v.current.right;
      }
    }
  }
}

void KitStream::all_notes_off(bool hard) noexcept {
  for (KitVoice& v : voices_) {
    synth::soundfont::notes_off(v.synth.instrument(), hard);
    // A hard stop also ends the ramps, so the next hit starts at its full target gain.
    if (hard) {
      v.ramp = 0;
      v.current = v.target;
    }
  }
}

}  // namespace qz::player
