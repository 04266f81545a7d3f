/*
 * Resolves the song's comping instructions against the silences of an assembled score, then cuts
 * the score's harmony along the result. Both passes gather the ticks where something starts or
 * ends into a sorted set and walk the pieces between neighbouring ticks; nothing changes inside a
 * piece, so looking at its first tick is enough. The second pass takes the control spans of the
 * first and needs them ordered and non-overlapping. What a piece becomes depends on the state left
 * by the one before it, so the walks run strictly left to right.
 */
#include "arranger-core/guitar/timeline.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "base/stable_sort.hpp"
#include "sequencer-core/timing/instructions.hpp"

namespace qz::arranger::timeline {
namespace {

// The numbering matters: `kind <= kHold` is used below to mean a held sound, either a hold or its
// continuation.
constexpr std::uint8_t kContinuation = 0;
constexpr std::uint8_t kHold = 1;
constexpr std::uint8_t kSuppress = 2;
constexpr std::uint8_t kSilence = 3;
constexpr std::uint8_t kShot = 4;
constexpr std::uint8_t kRestrike = 5;

std::unexpected<GuitarError> compose(std::string_view text) { return std::unexpected(GuitarError::from_message(text)); }

struct Span {
  Tick start = 0;
  Tick end = 0;
};

// The ranges of [min_kind, max_kind], ordered by start and merged where
// they touch or overlap.
std::vector<Span> merged(const std::vector<ScoreRange>& ranges, std::uint8_t min_kind, std::uint8_t max_kind) {
  std::vector<Span> kept;
  for (const ScoreRange& r : ranges) {
    if (r.kind >= min_kind && r.kind <= max_kind) kept.push_back({r.start, r.end});
  }
  base::stable_sort(kept, [](const Span& a, const Span& b) { return a.start < b.start; });
  std::vector<Span> out;
  for (const Span& s : kept) {
    // `<=` also joins spans that merely touch: [0, 960) and [960, 1920) become [0, 1920). The
    // maximum keeps the longer end when one span lies inside another.
    if (!out.empty() && s.start <= out.back().end) {
      out.back().end = std::max(out.back().end, s.end);
    } else {
      out.push_back(s);
    }
  }
  return out;
}

bool inside(const std::vector<Span>& spans, Tick t) {
  // The last span starting at or before `t` is the sole candidate, because merged spans do not
  // overlap. Ends are exclusive, so `t == end` is outside.
  const auto it = std::upper_bound(spans.begin(), spans.end(), t, [](Tick x, const Span& s) { return x < s.start; });
  return it != spans.begin() && t < std::prev(it)->end;
}

// The index of the span (ordered by start, non-overlapping) holding `t`.
std::optional<std::size_t> holding(const std::vector<LaneSpan>& spans, Tick t) {
  const auto it =
      std::upper_bound(spans.begin(), spans.end(), t, [](Tick x, const LaneSpan& s) { return x < s.start_tick; });
  if (it == spans.begin() || t >= std::prev(it)->end_tick) return std::nullopt;
  return static_cast<std::size_t>(std::prev(it) - spans.begin());
}

// The pieces in their canonical form: touching pieces of a merging kind
// (suppressed attacks, silence) become one span, as the admission expects.
// Neither kind attacks at its start, so the merge changes nothing played.
Result<std::vector<LaneSpan>, GuitarError> canonical(const std::vector<LaneSpan>& spans, Tick length) {
  auto checked = sequencer::PlaybackInstructions::make(spans, length);
  if (!checked) return compose(sequencer::message(checked.error()));
  return std::move(checked->items);
}

}  // namespace

Result<std::vector<LaneSpan>, GuitarError> resolve_guitar_controls(const sequencer::Song& song,
                                                                   const GuitarScore& assembled) {
  auto instructions = sequencer::PlaybackInstructions::make(song.playback_instructions, song.length_ticks);
  if (!instructions) return compose(sequencer::message(instructions.error()));
  std::vector<LaneSpan> guitar;
  for (const auto& i : instructions->items) {
    if (i.part == sequencer::InstructionPart::Comping) guitar.push_back(i);
  }
  // Range kinds numbered kDisabledSource and above count as silence here; lower ones leave the
  // instructions alone.
  const std::vector<Span> silent = merged(assembled.ranges, ScoreRange::kDisabledSource, 255);
  std::set<Tick> bounds{0, song.length_ticks};
  for (const LaneSpan& s : guitar) bounds.insert({s.start_tick, s.end_tick});
  for (const Span& s : silent) bounds.insert({s.start, s.end});

  std::vector<LaneSpan> out;
  // `carry` remembers that a silence has cut off a hold. The remainder is then suppressed instead
  // of struck late: a hold over [0, 3840) with silence over [0, 960) gives silence up to 960 and
  // suppressed attacks from there to 3840.
  bool carry = false;
  std::optional<std::size_t> previous;
  for (auto it = bounds.begin(); it != bounds.end() && std::next(it) != bounds.end(); ++it) {
    const Tick a = *it;
    const Tick b = *std::next(it);
    const std::optional<std::size_t> current = holding(guitar, a);
    if (!previous || !current) {
      carry = carry && !previous && !current;
    } else if (*previous != *current) {
      const LaneSpan& p = guitar[*previous];
      // A new instruction inherits the cut only as a continuation that directly follows a hold or
      // another continuation; a fresh strike clears it.
      carry = guitar[*current].kind == kContinuation && carry && p.kind <= kHold && p.end_tick == a;
    }
    std::optional<std::uint8_t> kind;
    if (inside(silent, a)) {
      kind = kSilence;
      if (current && guitar[*current].kind <= kHold) carry = true;
    } else if (current) {
      const LaneSpan& s = guitar[*current];
      const bool hold_family = s.kind == kContinuation || s.kind == kHold || s.kind == kRestrike;
      if (s.kind == kShot) {
        // A shot strikes on its own first tick and suppresses attacks for the rest, so one whose
        // start was silenced is not struck afterwards.
        kind = a == s.start_tick ? kShot : kSuppress;
      } else if (hold_family && carry) {
        kind = kSuppress;
      } else if (s.kind == kHold && a > s.start_tick) {
        kind = kContinuation;
        carry = false;
      } else {
        kind = s.kind;
      }
    }
    previous = current;
    if (!kind) continue;
    if (out.size() >= ControlTimelineLimits::kMaxControls) {
      return std::unexpected(GuitarError{GuitarError::BoundedPreparation{"resolved guitar control capacity"}});
    }
    out.push_back(LaneSpan{a, b, *kind, sequencer::InstructionPart::Comping});
  }
  return canonical(out, song.length_ticks);
}

Result<ControlledSpans, GuitarError> build_controlled_spans(const GuitarScore& assembled,
                                                            const std::vector<LaneSpan>& controls) {
  const std::vector<Span> disabled = merged(assembled.ranges, ScoreRange::kDisabledSource, ScoreRange::kDisabledSource);
  const std::vector<Span> no_chord = merged(assembled.ranges, ScoreRange::kNoChord, ScoreRange::kNoChord);
  std::set<Tick> bounds{0, assembled.length};
  for (const HarmonicEntry& e : assembled.harmonic_entries) bounds.insert({e.start, e.end});
  for (const LaneSpan& s : controls) bounds.insert({s.start_tick, s.end_tick});
  for (const Span& s : disabled) bounds.insert({s.start, s.end});
  for (const Span& s : no_chord) bounds.insert({s.start, s.end});

  const auto& harmony = assembled.harmonic_entries;
  // Relies on the entries being ordered and non-overlapping. A tick in a gap between them has no
  // source entry.
  auto source_entry_at = [&](Tick t) -> std::optional<std::size_t> {
    const auto it =
        std::upper_bound(harmony.begin(), harmony.end(), t, [](Tick x, const HarmonicEntry& e) { return x < e.start; });
    if (it == harmony.begin() || t >= std::prev(it)->end) return std::nullopt;
    return static_cast<std::size_t>(std::prev(it) - harmony.begin());
  };

  ControlledSpans out;
  std::optional<std::size_t> previous_control;
  std::optional<std::size_t> previous_used;  // the source entry the previous piece went on with
  bool sounding = false;
  for (auto it = bounds.begin(); it != bounds.end() && std::next(it) != bounds.end(); ++it) {
    const Tick a = *it;
    const Tick b = *std::next(it);
    const std::optional<std::size_t> control = holding(controls, a);
    const std::optional<std::size_t> source = source_entry_at(a);
    std::optional<std::size_t> used;
    auto open = [&](std::size_t s) {
      HarmonicEntry copy = harmony[s];
      copy.start = a;
      copy.end = b;
      out.entries.push_back(std::move(copy));
      out.source_entries.push_back(s);
      used = s;
    };
    // Prolongs the last entry when it has the same source and ends exactly here; otherwise cuts a
    // new entry from that source. A chord over [0, 3840) split by a bound at 1920 thus stays one
    // entry.
    auto go_on = [&](std::size_t s) {
      if (!out.entries.empty() && out.source_entries.back() == s && out.entries.back().end == a) {
        out.entries.back().end = b;
        used = s;
      } else {
        open(s);
      }
    };
    const bool changed = previous_control.has_value() != control.has_value() ||
                         (control && previous_control && *control != *previous_control);
    if (changed && control) {
      switch (controls[*control].kind) {
        case kSilence: sounding = false; break;
        case kContinuation: {
          const bool held = previous_control && controls[*previous_control].kind <= kHold &&
                            controls[*previous_control].end_tick == a && sounding && previous_used;
          if (!held) return compose("a performed hold continuation has no captured preceding strike");
          // The held chord goes on even if the harmony underneath has changed, so a hold struck on
          // one chord keeps its fingering across the next.
          go_on(*previous_used);
          break;
        }
        case kHold:
        case kShot:
        case kRestrike:
          if (!source) return compose("an instruction strike needs its captured concrete guitar fingering");
          sounding = true;
          // A restrike may prolong the entry already open on this chord, whereas a hold or shot
          // starts a new one at its strike.
          if (controls[*control].kind == kRestrike) {
            go_on(*source);
          } else {
            open(*source);
          }
          break;
        default:  // SuppressAttacks: the chord that sounded before goes on
          // A silence piece leaves `used` empty, so right after one there is no previous chord and
          // the suppressed piece stays without harmony.
          if (previous_used) go_on(*previous_used);
          sounding = used.has_value();
          break;
      }
    } else if (changed) {
      sounding = false;
      if (source) go_on(*source);
    } else if (control) {
      if (controls[*control].kind != kSilence && sounding && previous_used) go_on(*previous_used);
    } else if (source) {
      go_on(*source);
    }

    std::optional<std::uint8_t> range;
    if (inside(disabled, a)) {
      range = ScoreRange::kDisabledSource;
    } else if (control && controls[*control].kind == kSilence) {
      range = ScoreRange::kSilence;
    } else if (!used && inside(no_chord, a)) {
      // Recorded only where no entry sounds, since a held chord may ring on into a no-chord range.
      range = ScoreRange::kNoChord;
    }
    if (range) {
      if (!out.ranges.empty() && out.ranges.back().kind == *range && out.ranges.back().end == a) {
        out.ranges.back().end = b;
      } else {
        out.ranges.push_back(ScoreRange{a, b, *range});
      }
    }
    previous_control = control;
    previous_used = used;
  }
  if (out.entries.size() > ControlTimelineLimits::kMaxSpans || out.ranges.size() > ControlTimelineLimits::kMaxSpans) {
    return std::unexpected(GuitarError{GuitarError::BoundedPreparation{"controlled guitar span capacity"}});
  }
  // Keeps the sources still referenced, renumbered by first use: entries naming sources 2, 0, 2
  // end up with 0, 1, 0, and `sources` holds old 2, then old 0. List and indices must change
  // together, as the new indices mean nothing against the assembled list.
  std::map<std::uint64_t, std::uint64_t> remap;
  for (HarmonicEntry& e : out.entries) {
    const auto [at, fresh] = remap.emplace(e.source, out.sources.size());
    if (fresh) out.sources.push_back(assembled.sources[e.source]);
    e.source = at->second;
  }
  return out;
}

}  // namespace qz::arranger::timeline
