#pragma once
// The nominal composition clock of a phase-aware song. A song whose meter
// points start bars at shifted phases, but whose every bar is a plain 4/4
// bar, is composed on consecutive nominal 4/4 bars and mapped back: the
// clock lays each stretch of the real timeline onto the nominal bar grid
// (one `ClockSpan` per unbroken stretch), moves sections and chords with it,
// fills the nominal gaps with unheard padding chords, and remembers which
// song chord each nominal chord came from.
//
// Flows in: a song. Flows out: the nominal song, the span mapping and the
// chord-id map, or one line of error text. Pure, on the composing thread.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger::meter_adapter {

// One stretch of the mapping; both sides have the same length.
struct ClockSpan {
  std::uint64_t nominal_start = 0;
  std::uint64_t nominal_end = 0;
  std::uint64_t actual_start = 0;
  std::uint64_t actual_end = 0;

  friend bool operator==(const ClockSpan&, const ClockSpan&) = default;
};

struct PhaseAwareClock {
  static constexpr std::uint64_t kMaxNominalBars = 4096;
  static constexpr std::uint64_t kMaxNominalTicks = 0x10000000;

  sequencer::Song nominal;
  std::vector<ClockSpan> spans;                  // in timeline order
  std::map<std::string, std::string> chord_ids;  // nominal chord id -> song chord id

  friend bool operator==(const PhaseAwareClock&, const PhaseAwareClock&) = default;
};

[[nodiscard]] Result<PhaseAwareClock, std::string> compose_phase_aware_clock(const sequencer::Song& song);

// The silent "N.C." chord that fills nominal..end where no song time lies;
// `position` is its index in the nominal chord list.
sequencer::SongChord unheard_padding_chord(std::uint64_t nominal_start, std::uint64_t nominal_end,
                                           std::size_t position);

// The actual (start, length) of the nominal range t..t+n, cut at the border
// of the span that holds t; none inside a nominal gap or past the last span.
std::optional<std::pair<std::uint64_t, std::uint64_t>> nominal_to_actual(const PhaseAwareClock& clock, std::uint64_t t,
                                                                         std::uint64_t n);

// The section on the nominal timeline: from the nominal position of its
// first overlap with a span to that of the end of its last; none when it
// overlaps no span.
std::optional<sequencer::SongSection> map_section(const sequencer::SongSection& section,
                                                  std::span<const ClockSpan> spans);

// Every section through map_section, in song order; dropped ones left out.
std::vector<sequencer::SongSection> map_sections(std::span<const sequencer::SongSection> sections,
                                                 std::span<const ClockSpan> spans);

}  // namespace qz::arranger::meter_adapter
