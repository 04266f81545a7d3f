/*
 * Gives each concrete chord span a fingering by running a bounded voicing search per span and then
 * choosing one candidate per span with a phrase-wide optimizer. plan_harmonic_span_fingerings
 * drops no-chord spans, gets candidates from search_span or from an earlier search of the same
 * text, validates them into phrase steps, and turns the chosen indexes into harmonic entries. In
 * catalog mode the optimizer asks transition_feasibility about chord changes, which needs one
 * anchor tick per concrete span in the same order. plan_catalog_fingerings runs this once and
 * repeats it with a larger candidate limit when no route exists. A SpanSearches object passed in
 * carries searches and transition totals from call to call.
 */
#include "arranger-core/guitar/fingerings.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "arranger-core/fretboard/phrase.hpp"
#include "arranger-core/guitar/chord_text.hpp"
#include "arranger-core/guitar/material.hpp"
#include "arranger-core/style/no_chord.hpp"
#include "base/convert.hpp"
#include "harmony-core/chord/chord_symbol.hpp"

namespace qz::arranger {
namespace {

constexpr const char* kNoRoute =
    "no complete shared candidate route fits minimum gates and real chord-change preparation at the captured "
    "ceiling";

// Both bits of the mask must be set: modes 6 and 7 qualify, 2 and 4 do not.
bool compact_mode(const GuitarConfig& config) { return (config.playing_mode & 6u) == 6u; }

Tick span_end(const sequencer::SongChord& chord) { return base::ticks_add_sat(chord.start_tick, chord.length_ticks); }

// Silent strings keep the value-initialized slot, so a leading 1 marks a string that sounds.
EntryTones entry_tones(const SoundingPitches& sounding) {
  EntryTones tones{};
  for (std::size_t s = 0; s < kGuitarStrings; ++s) {
    if (sounding[s]) tones[s] = {1, *sounding[s]};
  }
  return tones;
}

GuitarError chord_error(const sequencer::SongChord& chord, std::string reason) {
  return GuitarError{GuitarError::Chord{chord.id, chord.symbol, std::move(reason)}};
}

// Distinct pitch classes root + interval, in interval order.
std::vector<std::uint8_t> pitch_classes(std::uint8_t root, std::span<const std::uint8_t> intervals) {
  // The sum is computed as int, so it cannot wrap before the modulo. Root 9 with intervals 0, 4,
  // 7, 12 gives 9, 1, 4; the octave repeats 9 and is skipped.
  std::vector<std::uint8_t> classes;
  for (const auto interval : intervals) {
    const auto pc = static_cast<std::uint8_t>((root + interval) % 12);
    if (std::find(classes.begin(), classes.end(), pc) == classes.end()) classes.push_back(pc);
  }
  return classes;
}

// Compares each sounding string with the previous sounding one, skipping muted strings in between.
// Two equal pitches fail; a voicing with one sounding string or none passes.
bool strictly_rising(const VoicingCandidate& c) {
  std::optional<std::uint8_t> previous;
  for (const auto& p : c.sounding) {
    if (!p) continue;
    if (previous && *p <= *previous) return false;
    previous = p;
  }
  return true;
}

// Distance between the lowest and highest fretted positions. Strings that are not fretted do not
// count, so frets 3, 5, 4 beside an open string give 2. lo still being 255 means nothing was
// fretted, and the span is 0.
std::uint8_t fret_span(const VoicingCandidate& c) {
  std::uint8_t lo = 255;
  std::uint8_t hi = 0;
  for (const StringFret sf : c.voicing.strings) {
    if (!sf.is_fretted()) continue;
    lo = std::min(lo, sf.fret);
    hi = std::max(hi, sf.fret);
  }
  return lo == 255 ? 0 : static_cast<std::uint8_t>(hi - lo);
}

// A preference rather than a requirement: candidates failing the test go only when at least one
// passes, so a list that had candidates never becomes empty here. Survivors keep their order.
template <class Keep>
void keep_if_any(std::vector<VoicingCandidate>& candidates, Keep keep) {
  if (std::none_of(candidates.begin(), candidates.end(), keep)) return;
  std::erase_if(candidates, [&](const VoicingCandidate& c) { return !keep(c); });
}

using catalog::SpanSearch;

// Builds the search request from the chord's text and the configuration, and tries a stricter
// request first in compact mode. Every configuration field read here is also part of
// SpanSearches::Key; a newly read field has to be added there too, or a kept result would be
// reused for a different configuration.
Result<SpanSearch, GuitarError> search_span(const sequencer::SongChord& chord, const GuitarConfig& config,
                                            bool catalog_mode, std::size_t candidate_limit) {
  if (chord.quality == sequencer::kLabelledChordCode) {
    return std::unexpected(chord_error(chord, "unresolved evidence is not concrete guitar harmony"));
  }
  const auto parsed = chord_text::canonical_chord(chord.symbol);
  if (!parsed) return std::unexpected(chord_error(chord, harmony::message(parsed.error())));

  VoicingSearchRequest request;
  // Any tone of the chord may appear, but the shell tones must. The search can therefore leave out
  // tones that are in the full chord and not in the shell.
  request.allowed_pitch_classes = pitch_classes(parsed->root, parsed->entry->tones);
  request.required_pitch_classes = pitch_classes(parsed->root, parsed->entry->shell);
  request.max_results = candidate_limit;
  for (std::size_t s = 0; s < kGuitarStrings; ++s) {
    // The capo raises every open string, so the search works with the pitches that actually sound.
    request.open_pitches[s] = static_cast<std::uint8_t>(config.open_pitches[s] + config.capo);
  }
  request.allow_barre = config.allow_barre != 0;
  request.allow_inner_mutes = catalog_mode;
  request.root_pitch_class = parsed->root;
  const std::uint8_t slash = parsed->bass == harmony::kNoBass ? kNoPitchClass : parsed->bass;
  request.bass_pitch_class = slash;
  request.lowest_fret = config.lowest_fret;
  request.highest_fret = config.highest_fret;
  request.max_fret_span = config.max_fret_span;
  request.min_sounding_strings = config.min_sounding_strings;

  // The strict request runs only at the first candidate limit of 24. The retry with 64 skips it
  // and goes straight to the wider search, so it can reach shapes that the strict request rules
  // out.
  const bool compact = catalog_mode && candidate_limit == HarmonicSpanLimits::kCandidates && compact_mode(config);
  auto run = [&](const VoicingSearchRequest& r) -> Result<SpanSearch, GuitarError> {
    auto outcome = search::search_fretted_voicings(r);
    if (!outcome) return std::unexpected(chord_error(chord, outcome.error()));
    return SpanSearch{std::move(outcome->candidates), outcome->exhausted};
  };
  if (compact) {
    // Stricter than the general request: no inner mutes, at least four sounding strings, and a
    // fixed bass, which is the slash bass if there is one and otherwise the root.
    VoicingSearchRequest tight = request;
    tight.allow_inner_mutes = false;
    tight.min_sounding_strings = std::max<std::uint8_t>(config.min_sounding_strings, 4);
    tight.bass_pitch_class = slash == kNoPitchClass ? parsed->root : slash;
    auto found = run(tight);
    // A failed strict search ends the call; only a successful one without candidates falls through
    // to the general request.
    if (!found) return found;
    if (!found->candidates.empty()) {
      // The second preference is judged on what the first left. If no rising candidate stays
      // within three frets, the wider rising ones are kept.
      keep_if_any(found->candidates, strictly_rising);
      keep_if_any(found->candidates, [](const VoicingCandidate& c) { return fret_span(c) <= 3; });
      return found;
    }
  }
  return run(request);
}

// The mode picks the work budgets, and compact mode changes the weights whether or not catalog
// mode is on. With wrap_around set, the route also accounts for the change from the last span back
// to the first.
ArrangementBudgets phrase_budgets(const GuitarConfig& config, bool catalog_mode) {
  ArrangementBudgets budgets;
  budgets.edge_budget = catalog_mode ? HarmonicSpanLimits::kCatalogEdgeBudget : HarmonicSpanLimits::kOrdinaryEdgeBudget;
  budgets.path_budget = catalog_mode ? HarmonicSpanLimits::kCatalogPathBudget : HarmonicSpanLimits::kOrdinaryPathBudget;
  budgets.transition_weights = {4, 48, 2, 3, 6, 2, 2, 2};
  budgets.shape_weights = {1, 1, 1};
  if (compact_mode(config)) {
    budgets.transition_weights[1] = 13;
    budgets.shape_weights = {5, 3, 1};
  }
  budgets.wrap_around = config.loops != 0;
  return budgets;
}

}  // namespace

namespace material {

// Follows the picking hand and the fretting hand through one change. With w = 0, strings 0 to 5
// sounding, q = 10 and g = 60, the last attack is at 50 and the gate ends at 110; with p = 40 a
// fretted shape is ready at 150, so an anchor of 150 passes and 149 fails. The early refusals
// return ready_tick 0, which is then no real time.
Feasibility transition_feasibility(const TransitionContext& context, std::size_t from, std::size_t to,
                                   const RealizedVoicing& a, const RealizedVoicing& b) {
  const GuitarConfig& cfg = context.config;
  const std::uint16_t tpq = context.song.ticks_per_quarter;
  auto ticks = [&](std::uint64_t ms) { return admission::ms_to_ceiling_ticks(ms, context.tempo, tpq); };
  std::optional<std::size_t> h;
  std::optional<std::size_t> l;
  std::optional<std::size_t> m;
  bool a_fretted = false;
  // l and h become the lowest and highest sounding string indexes of a, and m the lowest of b. If
  // either voicing is silent there is no stroke to time, and the change is refused.
  for (std::size_t s = 0; s < kGuitarStrings; ++s) {
    if (a.sounding[s]) {
      if (!l) l = s;
      h = s;
    }
    if (b.sounding[s] && !m) m = s;
    a_fretted = a_fretted || a.frets.strings[s].is_fretted();
  }
  if (!h || !m) return {};
  const Tick q = ticks(cfg.sweep_ms_per_string);
  const Tick g = ticks(cfg.min_gate_ms);
  const HandTransitionCost cost =
      evaluate_stroke(entry_fingering(a.frets), entry_tones(a.sounding), entry_fingering(b.frets),
                      entry_tones(b.sounding), cfg.shift_ms_per_fret, cfg.string_change_ms, cfg.base_preparation_ms);
  const Tick p = ticks(cost.cost_ms);
  const Tick w = context.anchors[from];
  // When to is not after from, the change crosses the loop, so the target anchor lies one song
  // length later. This includes a single span changing to itself.
  const Tick v = from < to ? context.anchors[to] : base::ticks_add_sat(context.anchors[to], context.song.length_ticks);
  const Tick last_attack = base::ticks_add_sat(w, base::ticks_mul_sat(q, *h - *l));
  const Tick gate_end = base::ticks_add_sat(last_attack, g);
  // The pick travels from the last string swept in a to the first one of b, in either direction.
  // From string 5 to string 1 it crosses 4.
  const std::size_t crossed = *m > *h ? *m - *h : *h - *m;
  const Tick r = ticks(std::uint64_t{crossed} * cfg.return_ms_per_string + cfg.pick_recovery_ms);
  if (v < base::ticks_add_sat(last_attack, r)) return {};
  if (span_end(*context.spans[from]) < gate_end) return {};
  // Fretted notes tie the hand down until their gate ends. With no fretted string in a,
  // preparation can begin at the anchor itself.
  const Tick ready = base::ticks_add_sat(a_fretted ? gate_end : w, p);
  return Feasibility{v >= ready, ready};
}

}  // namespace material

namespace catalog {

// Timing and loop settings are left out because search_span does not read them. playing_mode is
// included because it decides whether the strict request runs.
SpanSearches::Key SpanSearches::key_of(const std::string& symbol, const GuitarConfig& config, bool catalog_mode,
                                       std::size_t candidate_limit) {
  return Key{symbol,
             catalog_mode,
             candidate_limit,
             config.open_pitches,
             config.capo,
             config.allow_barre,
             config.lowest_fret,
             config.highest_fret,
             config.max_fret_span,
             config.min_sounding_strings,
             config.playing_mode};
}

// Null when nothing was kept. The pointer refers to a map node, so later keep calls do not
// invalidate it.
const SpanSearch* SpanSearches::find(const Key& key) const {
  const auto it = found_.find(key);
  return it == found_.end() ? nullptr : &it->second;
}

// An existing result for the same key stays and the new one is ignored.
void SpanSearches::keep(Key key, const SpanSearch& search) { found_.try_emplace(std::move(key), search); }

Result<std::vector<HarmonicEntry>, GuitarError> plan_harmonic_span_fingerings(
    const sequencer::Song& song, const GuitarConfig& config, bool catalog_mode, float tempo,
    std::size_t candidate_limit, std::span<const Tick> anchors, SpanSearches* earlier) {
  std::vector<const sequencer::SongChord*> spans;
  for (const auto& chord : song.chords) {
    if (!chord::is_no_chord(chord)) spans.push_back(&chord);
  }
  if (!catalog_mode && spans.size() > HarmonicSpanLimits::kOrdinarySpans) {
    return std::unexpected(
        GuitarError{GuitarError::BoundedPreparation{"at most64 harmonic spans per canonical source"}});
  }
  if (catalog_mode && spans.size() > HarmonicSpanLimits::kCatalogSpans) {
    return std::unexpected(GuitarError{GuitarError::BoundedPreparation{"catalog source exceeds4096 harmonic spans"}});
  }
  // Anchors are matched to spans by index after no-chord spans are removed, so their count has to
  // equal the concrete spans and not all chords of the song. Ordinary mode does not read them.
  if (catalog_mode && anchors.size() != spans.size()) {
    return std::unexpected(
        GuitarError{GuitarError::Performance{"catalog anchor count differs from concrete harmonic spans"}});
  }
  if (spans.empty()) return std::vector<HarmonicEntry>{};

  std::vector<SpanSearch> searches;
  searches.reserve(spans.size());
  std::map<std::string, std::size_t, std::less<>> by_text;  // ordered: results never depend on hashing
  std::vector<PhraseStep> steps;
  steps.reserve(spans.size());
  for (const auto* chord : spans) {
    // A span's search depends on its text alone, once the text is concrete
    // harmony: a repeated chord takes the first one's candidates.
    const bool reusable = catalog_mode || chord->quality != sequencer::kLabelledChordCode;
    const auto reused = reusable ? by_text.find(chord->symbol) : by_text.end();
    if (reused != by_text.end()) {
      searches.push_back(searches[reused->second]);
    } else {
      // Across calls only concrete chords: a labelled one is refused below.
      const bool shared = earlier != nullptr && chord->quality != sequencer::kLabelledChordCode;
      const auto key =
          shared ? SpanSearches::key_of(chord->symbol, config, catalog_mode, candidate_limit) : SpanSearches::Key{};
      const SpanSearch* known = shared ? earlier->find(key) : nullptr;
      if (known != nullptr) {
        searches.push_back(*known);
      } else {
        auto found = search_span(*chord, config, catalog_mode, candidate_limit);
        if (!found) return std::unexpected(found.error());
        // Kept before the empty check below, so a search without candidates is also remembered and
        // a later call is refused without searching again.
        if (shared) earlier->keep(key, *found);
        searches.push_back(std::move(*found));
      }
      if (reusable) by_text.emplace(chord->symbol, searches.size() - 1);
    }
    const SpanSearch& search = searches.back();
    if (search.candidates.empty()) {
      return std::unexpected(
          chord_error(*chord, "bounded shared material search found no candidate; other fingerings may exist"));
    }
    // The optimizer's choices index the realized voicings here and searches[i].candidates later,
    // so both lists have to stay in the same order.
    std::vector<FrettedVoicing> voicings;
    voicings.reserve(search.candidates.size());
    for (const auto& candidate : search.candidates) voicings.push_back(candidate.voicing);
    auto realized = FrettedVoicing::validate_all(config.open_pitches, config.capo, voicings);
    if (!realized) return std::unexpected(GuitarError{GuitarError::Performance{message(realized.error())}});
    PhraseStep step;
    step.candidates = std::move(*realized);
    steps.push_back(std::move(step));
  }

  const ArrangementBudgets budgets = phrase_budgets(config, catalog_mode);
  driver::TransitionTotals* totals = earlier != nullptr ? &earlier->transitions() : nullptr;
  // A placeholder that both branches overwrite.
  Result<PhrasePlan, PhraseArrangementError> plan = std::unexpected(PhraseArrangementError{});
  if (catalog_mode) {
    const material::TransitionContext context{config, tempo, song, anchors, spans};
    const TransitionCheck check = [&context](std::size_t from, std::size_t to, const RealizedVoicing& a,
                                             const RealizedVoicing& b) {
      return material::transition_feasibility(context, from, to, a, b).feasible;
    };
    plan = driver::optimize_phrase(steps, budgets, check, HarmonicSpanLimits::kCatalogSpans, totals);
  } else {
    plan = driver::run_phrase_optimizer(steps, budgets, totals);
  }
  if (!plan) {
    // Only a missing route becomes a PhysicalWitness, the one error that makes
    // plan_catalog_fingerings try again. Other optimizer errors become Performance and are final.
    if (plan.error().kind == PhraseArrangementErrorKind::NoRoute) {
      return std::unexpected(GuitarError{GuitarError::PhysicalWitness{0, kNoRoute}});
    }
    return std::unexpected(
        GuitarError{GuitarError::Performance{"shared candidate-graph phrase search: " + message(plan.error())}});
  }

  // One entry per span from the chosen candidates.
  std::vector<HarmonicEntry> entries;
  entries.reserve(spans.size());
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const sequencer::SongChord& chord = *spans[i];
    const std::size_t choice = plan->choices[i];
    const VoicingCandidate& c = searches[i].candidates[choice];
    HarmonicEntry e;
    e.source_identity = chord.id;
    e.chord_text = chord.symbol;
    e.finger_placements = c.fingering.placements;
    // The first section whose half-open range holds the chord's start wins: a chord starting
    // exactly at end_tick belongs to the next one. Without a match canonical_source keeps its
    // default.
    for (const auto& section : song.sections) {
      if (section.start_tick <= chord.start_tick && chord.start_tick < section.end_tick) {
        e.canonical_source = section.id;
        break;
      }
    }
    e.start = chord.start_tick;
    e.end = span_end(chord);
    e.source = 0;
    e.candidate_count = searches[i].candidates.size();
    e.candidate_index = choice;
    e.string_tones = entry_tones(c.sounding);
    e.fingering = entry_fingering(c.voicing);
    e.barre = c.fingering.barre;
    e.voicing_flag = searches[i].exhausted ? 1 : 0;
    entries.push_back(std::move(e));
  }
  return entries;
}

// The limit is part of the search key, so the second run does not pick up the shorter lists of the
// first. If it fails too, its own error is returned.
Result<std::vector<HarmonicEntry>, GuitarError> plan_catalog_fingerings(const sequencer::Song& song,
                                                                        const GuitarConfig& config, float tempo,
                                                                        std::span<const Tick> anchors,
                                                                        SpanSearches* searches) {
  auto first =
      plan_harmonic_span_fingerings(song, config, true, tempo, HarmonicSpanLimits::kCandidates, anchors, searches);
  if (first || !std::holds_alternative<GuitarError::PhysicalWitness>(first.error().value)) return first;
  return plan_harmonic_span_fingerings(song, config, true, tempo, HarmonicSpanLimits::kRetryCandidates, anchors,
                                       searches);
}

}  // namespace catalog

}  // namespace qz::arranger
