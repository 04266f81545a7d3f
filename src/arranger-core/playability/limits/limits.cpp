#include "arranger-core/playability/limits/limits.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/check.hpp"
#include "base/convert.hpp"
#include "base/stable_sort.hpp"
#include "base/try.hpp"

namespace qz::arranger::limits {

namespace {

using sequencer::DrumPiece;

bool is_foot(std::uint8_t code) {
  const DrumPiece piece = drum_piece(code);
  return piece == DrumPiece::Kick || piece == DrumPiece::PedalHiHat;
}

bool holds_tick_near(const Limb& limb, std::uint64_t tick, std::uint64_t recovery) {
  const std::uint64_t low = base::ticks_sub_sat(tick, recovery - 1);
  const std::uint64_t high = base::ticks_add_sat(tick, recovery - 1);
  const auto it = limb.lower_bound(low);
  return it != limb.end() && *it <= high;
}

}  // namespace

Result<void, AccompanimentError> check_tempo_ceiling(const sequencer::Song& song, float tempo_ceiling) {
  if (!std::isfinite(tempo_ceiling) || tempo_ceiling > kMaxTempoCeiling || tempo_ceiling < song.tempo_bpm) {
    return AccompanimentError::refuse_options(
        "playability tempo ceiling must cover the song tempo and be at most 320 BPM");
  }
  return {};
}

Result<void, AccompanimentError> validate_song(const sequencer::Song& song) {
  auto valid = sequencer::Song::validate(song);
  if (valid) return {};
  switch (valid.error().kind) {
    case sequencer::SongErrorKind::InvalidModel:
      return std::unexpected(AccompanimentError::invalid_song_model(valid.error().text));
    case sequencer::SongErrorKind::InvalidChord:
      return std::unexpected(AccompanimentError::invalid_chord(valid.error().text));
  }
  QZ_UNREACHABLE("song error kind");
}

Result<CheckedSong, AccompanimentError> CheckedSong::check(const sequencer::Song& song) {
  QZ_TRY(validate_song(song));
  return CheckedSong(song);
}

std::uint64_t fret_shift_ticks(const sequencer::Song& song, std::uint16_t ms_per_fret,
                               std::optional<std::uint8_t> from_fret, std::optional<std::uint8_t> to_fret) {
  if (!from_fret) return 0;
  const int frets = std::abs(int{*from_fret} - int{to_fret.value_or(0)});
  const double ticks = std::ceil(static_cast<double>(song.ticks_per_quarter) *
                                 (static_cast<double>(song.tempo_bpm) * (static_cast<double>(ms_per_fret) * frets)) /
                                 60000.0);
  if (!(ticks > 0.0)) return 0;
  return base::trunc_saturate<std::uint64_t>(ticks);
}

std::uint64_t recovery_ticks(std::uint16_t ms, float tempo, std::uint16_t ticks_per_quarter) {
  const double ticks = std::ceil(static_cast<double>(ms) * static_cast<double>(tempo) *
                                 static_cast<double>(ticks_per_quarter) / 60000.0);
  return std::max<std::uint64_t>(1, base::trunc_saturate<std::uint64_t>(ticks));
}

namespace {

// The song is checked here unless the caller checked it already.
Result<BassPlayabilityReport, AccompanimentError> bass_playability(std::uint16_t recovery_ms, std::uint8_t max_leap,
                                                                   const sequencer::Song& song, bool song_checked,
                                                                   std::vector<PartEvent>& events,
                                                                   float tempo_ceiling) {
  if (recovery_ms < kMinRecoveryMs || recovery_ms > kMaxRecoveryMs || max_leap < kMinLeap || max_leap > kMaxLeap) {
    return std::unexpected(AccompanimentError::invalid_generation_options(
        "bass recovery must be 1..=1000 ms and maximum leap 12..=24 semitones"));
  }
  if (!song_checked) {
    if (auto valid = validate_song(song); !valid) return std::unexpected(valid.error());
  }
  if (auto ceiling = check_tempo_ceiling(song, tempo_ceiling); !ceiling) return std::unexpected(ceiling.error());
  for (const PartEvent& e : events) {
    if (e.pitch && (*e.pitch < kLowestBass || *e.pitch > kHighestBass)) {
      return std::unexpected(AccompanimentError::invalid_generation_options(
          "bass playability requires pitched notes in MIDI range 28..=55"));
    }
  }
  const double real = std::ceil(static_cast<double>(song.ticks_per_quarter) *
                                (static_cast<double>(tempo_ceiling) * static_cast<double>(recovery_ms)) / 60000.0);
  const std::uint64_t recovery = std::max<std::uint64_t>(1, base::trunc_saturate<std::uint64_t>(real));

  BassPlayabilityReport report;
  base::stable_sort_moving_once(events, [](const PartEvent& a, const PartEvent& b) {
    if (a.accent != b.accent) return a.accent > b.accent;
    return a.start < b.start;
  });
  Limb kept_starts;
  std::vector<PartEvent> kept;
  kept.reserve(events.size());
  for (PartEvent& e : events) {
    if (holds_tick_near(kept_starts, e.start, recovery)) {
      ++report.removed;
      continue;
    }
    kept_starts.insert(e.start);
    kept.push_back(std::move(e));
  }
  base::stable_sort_moving_once(kept, [](const PartEvent& a, const PartEvent& b) { return a.start < b.start; });

  std::optional<int> previous;
  for (PartEvent& e : kept) {
    if (!e.pitch) continue;
    int pitch = *e.pitch;
    if (previous && std::abs(pitch - *previous) > max_leap) {
      int best = -1;
      for (int candidate = kLowestBass; candidate <= kHighestBass; ++candidate) {
        if (candidate % 12 != pitch % 12 || std::abs(candidate - *previous) > max_leap) continue;
        if (best < 0 || std::abs(candidate - pitch) < std::abs(best - pitch)) best = candidate;
      }
      QZ_CHECK(best >= 0, "a range of more than two octaves holds every class within a leap of 12");
      pitch = best;
      e.pitch = static_cast<std::uint8_t>(pitch);
      ++report.moved;
    }
    previous = pitch;
  }
  for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
    kept[i].length = std::min(kept[i].length, kept[i + 1].start - kept[i].start);
  }
  events = std::move(kept);
  return report;
}

}  // namespace

Result<BassPlayabilityReport, AccompanimentError> check_bass_playability(std::uint16_t recovery_ms,
                                                                         std::uint8_t max_leap,
                                                                         const sequencer::Song& song,
                                                                         std::vector<PartEvent>& events,
                                                                         float tempo_ceiling) {
  return bass_playability(recovery_ms, max_leap, song, false, events, tempo_ceiling);
}

Result<BassPlayabilityReport, AccompanimentError> check_bass_playability(std::uint16_t recovery_ms,
                                                                         std::uint8_t max_leap,
                                                                         const CheckedSong& song,
                                                                         std::vector<PartEvent>& events,
                                                                         float tempo_ceiling) {
  return bass_playability(recovery_ms, max_leap, song.song(), true, events, tempo_ceiling);
}

LimbChoice freest_limb(std::span<const Limb* const> remaining, std::size_t first_index, std::uint64_t tick,
                       std::uint64_t recovery, LimbChoice best) {
  for (std::size_t i = 0; i < remaining.size(); ++i) {
    const Limb* limb = remaining[i];
    const std::size_t count = limb == nullptr ? 0 : limb->size();
    const bool free = limb == nullptr || !holds_tick_near(*limb, tick, recovery);
    if (free && count < best.count) best = {count, first_index + i, limb};
  }
  return best;
}

namespace {

// The song is checked here unless the caller checked it already.
Result<RecoveryReport, AccompanimentError> limb_recovery(std::uint16_t hand_ms, std::uint16_t foot_ms,
                                                         const sequencer::Song& song, bool song_checked,
                                                         std::vector<PartEvent>& events, float tempo_ceiling) {
  if (hand_ms < kMinRecoveryMs || hand_ms > kMaxRecoveryMs || foot_ms < kMinRecoveryMs ||
      foot_ms > kMaxRecoveryMs) {
    return std::unexpected(
        AccompanimentError::invalid_generation_options("drummer recovery must be between 1 and 1000 milliseconds"));
  }
  if (!song_checked) {
    if (auto valid = validate_song(song); !valid) return std::unexpected(valid.error());
  }
  if (auto ceiling = check_tempo_ceiling(song, tempo_ceiling); !ceiling) return std::unexpected(ceiling.error());
  // The windows are those of the fastest tempo the part must survive.
  const std::uint64_t hand_window = recovery_ticks(hand_ms, tempo_ceiling, song.ticks_per_quarter);
  const std::uint64_t foot_window = recovery_ticks(foot_ms, tempo_ceiling, song.ticks_per_quarter);

  // Rank and order positions rather than the events themselves: the
  // records carry texts and are costly to move.
  std::vector<std::size_t> ranked(events.size());
  for (std::size_t i = 0; i < ranked.size(); ++i) ranked[i] = i;
  base::stable_sort(ranked, [&](std::size_t ia, std::size_t ib) {
    const PartEvent& a = events[ia];
    const PartEvent& b = events[ib];
    const bool fill_a = a.fill != 0;
    const bool fill_b = b.fill != 0;
    if (fill_a != fill_b) return !fill_a;
    const bool ghost_a = a.articulation == kDrumGhost;
    const bool ghost_b = b.articulation == kDrumGhost;
    if (ghost_a != ghost_b) return !ghost_a;
    if (a.accent != b.accent) return a.accent > b.accent;
    if (a.start != b.start) return a.start < b.start;
    return a.role < b.role;
  });
  Limb hands[2];
  Limb feet[2];
  RecoveryReport report;
  std::vector<std::size_t> kept;
  kept.reserve(events.size());
  for (std::size_t index : ranked) {
    const PartEvent& e = events[index];
    const bool foot = is_foot(e.role);
    Limb* family = foot ? feet : hands;
    const std::uint64_t window = foot ? foot_window : hand_window;
    std::size_t first = 2;
    for (std::size_t i = 0; i < 2; ++i) {
      if (!holds_tick_near(family[i], e.start, window)) {
        first = i;
        break;
      }
    }
    if (first == 2) {
      ++(foot ? report.removed_foot_hits : report.removed_hand_hits);
      continue;
    }
    const Limb* rest[1] = {&family[1]};
    LimbChoice choice{family[first].size(), first, &family[first]};
    if (first == 0) choice = freest_limb(rest, 1, e.start, window, choice);
    family[choice.index].insert(e.start);
    kept.push_back(index);
  }
  base::stable_sort(kept, [&](std::size_t ia, std::size_t ib) {
    const PartEvent& a = events[ia];
    const PartEvent& b = events[ib];
    if (a.start != b.start) return a.start < b.start;
    return a.role < b.role;
  });
  std::vector<PartEvent> out;
  out.reserve(kept.size());
  for (std::size_t index : kept) out.push_back(std::move(events[index]));
  events = std::move(out);
  return report;
}

}  // namespace

Result<RecoveryReport, AccompanimentError> drummer_recovery(std::uint16_t hand_ms, std::uint16_t foot_ms,
                                                            const sequencer::Song& song,
                                                            std::vector<PartEvent>& events, float tempo_ceiling) {
  return limb_recovery(hand_ms, foot_ms, song, false, events, tempo_ceiling);
}

Result<RecoveryReport, AccompanimentError> drummer_recovery(std::uint16_t hand_ms, std::uint16_t foot_ms,
                                                            const CheckedSong& song,
                                                            std::vector<PartEvent>& events, float tempo_ceiling) {
  return limb_recovery(hand_ms, foot_ms, song.song(), true, events, tempo_ceiling);
}

}  // namespace qz::arranger::limits
