/*
 * Renders one block of a looping score, splitting it where a timeline entry falls due or the loop
 * wraps. It first settles the tempo and the place in the loop, then walks the entries from the
 * stored index. Frame, entry index and key state must describe the same place, so a relocation
 * sets all three together.
 */
#include "player-core/stream/cursor.hpp"

#include <algorithm>
#include <cmath>

namespace qz::player {
namespace {

std::uint64_t looped_frame(double quarters, double loop_quarters, double frames_per_quarter,
                           std::uint64_t loop_frames) {
  // fmod keeps the sign of its input, so position -1 in a four-quarter loop becomes 3. The last
  // modulo covers a tiny negative remainder that rounds up to the full loop length, giving frame
  // 0.
  double r = std::fmod(quarters, loop_quarters);
  if (r < 0.0) r += std::fabs(loop_quarters);
  return to_frames(r * frames_per_quarter) % loop_frames;
}

}  // namespace

void CursorStream::render(CursorState& state, InstrumentVoice& voice, const Score& score, std::uint64_t generation,
                          const HostTransport& transport, std::span<float> left, std::span<float> right,
                          InsertEvents* list) noexcept {
  std::fill(left.begin(), left.end(), 0.0F);
  std::fill(right.begin(), right.end(), 0.0F);
  const std::size_t n = std::min(left.size(), right.size());
  if (n == 0) return;
  if (role_of(score.role) != voice.role()) return;

  if (!transport.playing) {
    if (state.sounding) state.hands.release_all(voice, list, false, 0);
    state.sounding = false;
    state.frame = 0;
    state.next_entry = 0;
    // Rendering goes on while stopped so that released notes can ring out.
    voice.render(left.first(n), right.first(n));
    return;
  }

  const double tempo = transport.tempo && std::isfinite(*transport.tempo) && *transport.tempo >= kMinHostTempo &&
                               *transport.tempo <= kMaxHostTempo
                           ? *transport.tempo
                           : static_cast<double>(score.tempo);
  const double tpq = score.ticks_per_quarter;
  const double fpq = static_cast<double>(voice.sample_rate()) * 60.0 / tempo;
  const double fpt = fpq / tpq;
  const double loop_quarters = static_cast<double>(score.loop_length) / tpq;
  const std::uint64_t loop_frames = std::max<std::uint64_t>(1, to_frames(static_cast<double>(score.loop_length) * fpt));

  std::optional<std::uint64_t> host;
  if (transport.position && std::isfinite(*transport.position)) {
    host = looped_frame(*transport.position, loop_quarters, fpq, loop_frames);
  }
  // Uses the old frames per quarter, so it must run before the new value is stored: at 48 kHz,
  // frame 12000 at 120 BPM becomes frame 24000 at 60 BPM.
  const std::uint64_t local = looped_frame(state.position(), loop_quarters, fpq, loop_frames);

  const auto relocate = [&](std::uint64_t x) {
    state.frame = x;
    state.next_entry = score.index_after_frame(fpt, x);
    state.hands.chase_to(voice, list, score, static_cast<double>(x) / fpt);
  };
  const bool continuous =
      state.cursor_bound && state.cursor_generation == generation && state.frames_per_quarter == fpq;
  if (host) {
    const std::uint64_t d = *host > local ? *host - local : local - *host;
    // One frame apart, directly or across the wrap, is no jump: 95999 against 0 in a 96000-frame
    // loop keeps the cursor's own place.
    if (d >= 2 && d + 1 < loop_frames) {
      state.hands.release_all(voice, list, true, 0);
      relocate(*host);
    } else if (!state.sounding || !continuous) {
      relocate(*host);
    }
  } else if (!state.sounding || !continuous) {
    relocate(local);
  }
  state.frames_per_quarter = fpq;
  state.cursor_bound = true;
  state.cursor_generation = generation;
  state.sounding = true;

  const std::size_t entries = score.timeline.size();
  for (std::size_t pos = 0; pos < n;) {
    std::uint64_t due = loop_frames;
    while (state.next_entry < entries) {
      const TimelineEntry& entry = score.timeline[state.next_entry];
      const std::uint64_t e = to_frames(static_cast<double>(entry.tick) * fpt);
      if (e > state.frame) {
        due = e;
        break;
      }
      state.hands.apply_event(voice, list, score, entry.kind, entry.index, pos);
      ++state.next_entry;
    }
    if (state.frame < loop_frames) {
      const auto m =
          static_cast<std::size_t>(std::min<std::uint64_t>(std::min(due, loop_frames) - state.frame, n - pos));
      voice.render(left.subspan(pos, m), right.subspan(pos, m));
      state.frame += m;
      pos += m;
      continue;
    }
    // Reached after entries due exactly at the loop end have been applied. The loop is at least
    // one frame long, so the next pass moves forward.
    state.frame = 0;
    state.next_entry = 0;
  }
}

}  // namespace qz::player
