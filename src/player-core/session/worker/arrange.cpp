/*
 * Turns settings and one role into that role's score. arrange_take puts the requested take number
 * into a copy of the settings, compose_accompaniment resolves style and song and fits the tempo to
 * the style, and generation_options maps the controls onto the composer's options. The composer
 * then returns a plan with extras, from which the score is built. A failing step returns an error
 * text and ends the call, so no partial score comes out.
 */
#include "player-core/session/worker/arrange.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "arranger-core/accompaniment/band/compose.hpp"
#include "arranger-core/model/guitar_config.hpp"
#include "arranger-core/model/guitar_score.hpp"
#include "arranger-core/model/keyboard_part.hpp"
#include "arranger-core/style/registry.hpp"
#include "arranger-core/style/style_id.hpp"
#include "player-core/chart/grid.hpp"

namespace qz::player::worker {
namespace {

using arranger::GenerationOptions;

// Indexed by take modulo 4, so takes 0 to 3 each scale the drum fill differently and take 4 starts
// over at 1.0.
constexpr std::array<float, 4> kDrumFillByTake{1.0F, 0.5F, 0.83F, 0.67F};

// The upper bounds are exclusive: 0.33 gives 0, 0.335 and 0.6 give 1, and 0.67 up to 1.0 gives 2.
std::uint8_t density_level(float density) { return density < 0.335F ? 0 : (density < 0.67F ? 1 : 2); }

// The keyboard settings take their own hand numbering, with natural at 1 and first at 0, while the
// other roles get the enum's plain value. A value outside the enum falls through to natural's 1.
std::uint8_t keyboard_hand(HandPosition hand) {
  switch (hand) {
    case HandPosition::natural: return 1;
    case HandPosition::first: return 0;
    case HandPosition::second: return 2;
    case HandPosition::third: return 3;
  }
  return 1;
}

// The keyboard capture laid out on the performed timeline: damper spans
// become pedal spans and every rest starts with a release.
Result<std::optional<KeyboardEvents>, std::string> keyboard_events(const arranger::Accompaniment& plan) {
  // A plan without a capture succeeds with an empty optional; only a capture that cannot be
  // projected is an error.
  if (!plan.keyboard_capture) return std::optional<KeyboardEvents>{};
  auto performed = arranger::KeyboardPart::project_events(*plan.keyboard_capture);
  if (!performed) return std::unexpected(std::move(performed.error()));
  KeyboardEvents out;
  out.notes.reserve(performed->notes.size());
  for (const arranger::KeyboardNote& n : performed->notes) {
    // Captured velocities are 0..=127; the capture's check refuses others.
    out.notes.push_back(
        {n.start, n.end, n.key, static_cast<std::uint8_t>(std::max<std::int8_t>(n.velocity, 0)), n.hand});
  }
  for (const arranger::TickSpan& d : performed->dampers) out.pedals.push_back({d.start, d.end});
  for (const arranger::TickSpan& r : performed->rests) out.releases.push_back(r.start);
  return std::optional<KeyboardEvents>{std::move(out)};
}

// The guitar capture's performed score: its notes (the stroke direction as
// the detail) and one shape per harmonic entry, held over the entry's span.
std::optional<GuitarPlay> guitar_play(const arranger::Accompaniment& plan) {
  if (!plan.guitar_capture) return std::nullopt;
  const arranger::GuitarScore& score = plan.guitar_capture->score;
  GuitarPlay out;
  out.notes.reserve(score.notes.size());
  for (const arranger::GuitarNote& n : score.notes) {
    out.notes.push_back({n.string, n.pitch, n.velocity, n.onset, n.gate_end, static_cast<std::uint8_t>(n.upstroke)});
  }
  for (const arranger::HarmonicEntry& entry : score.harmonic_entries) {
    GuitarPlay::Shape shape;
    for (std::size_t s = 0; s < kGuitarStrings; ++s) {
      const arranger::FingeringSlot slot = entry.fingering[s];
      shape.strings[s] = {slot.kind, slot.fret};
      // The offset is the fret for a fretted slot and 0 for every other kind, so only `strings`
      // tells those other kinds apart.
      shape.offsets[s] = slot.kind == arranger::FingeringSlot::kFretted ? slot.fret : 0;
    }
    // The size is read before the push, so it is the index the shape is about to get: the third
    // entry is placed with index 2. With the two pushes swapped, each placement would point one
    // past its shape.
    out.placements.push_back({out.shapes.size(), entry.start, entry.end});
    out.shapes.push_back(shape);
  }
  return out;
}

// Only the keyboard side can fail, and its error stops the whole band instead of leaving the
// keyboard out.
Result<BandExtras, std::string> band_extras(const arranger::Accompaniment& plan) {
  BandExtras extras;
  auto keys = keyboard_events(plan);
  if (!keys) return std::unexpected(std::move(keys.error()));
  extras.keyboard = std::move(*keys);
  extras.guitar = guitar_play(plan);
  return extras;
}

}  // namespace

const BandComposer& band_composer() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers that hold on to it. Initialization of a function-local static is thread-safe.
  static const BandComposer composer =
      [](const sequencer::Song&, const sequencer::PerformanceSequence& sequence,
         const arranger::CheckedPerformance& performance, const arranger::StyleManifest& style,
         const GenerationOptions& options,
         const std::optional<arranger::Accompaniment>& previous) -> Result<ComposedBand, std::string> {
    auto plan = arranger::compose::compose_band(performance, sequence, style, options, previous);
    if (!plan) return std::unexpected(std::move(plan.error()));
    auto extras = band_extras(*plan);
    if (!extras) return std::unexpected(std::move(extras.error()));
    return ComposedBand{std::move(*plan), std::move(*extras)};
  };
  return composer;
}

Result<GenerationOptions, std::string> generation_options(InstrumentRole role, const Settings& settings,
                                                          const arranger::StyleManifest& style) {
  // Both ends are allowed. NaN fails the comparisons and is refused as well, so the scaling below
  // works on values from 0 to 1.
  const auto unit = [](float v) { return v >= 0.0F && v <= 1.0F; };
  if (!unit(settings.density) || !unit(settings.effort)) return std::unexpected("Invalid hand position");
  GenerationOptions o;
  // For keys, effort reaches the accent below instead of the intensity.
  o.intensity = role == InstrumentRole::keys ? 0.5F : settings.effort;
  o.fill_level = settings.density;
  // Falls linearly as effort rises: 0.34 at effort 0, 0.178 at 0.9, 0.16 at 1.
  o.humanize = (1.0F - settings.effort) * 0.18F + 0.16F;
  o.seed_offsets[player_of(role)] = settings.take;
  const std::uint8_t level = density_level(settings.density);
  const auto hand = static_cast<std::uint8_t>(settings.hand);
  switch (role) {
    case InstrumentRole::keys:
      o.player_controls[arranger::kKeysPlayer].accent =
          static_cast<std::uint8_t>(std::clamp(std::round(settings.effort * 255.0F), 0.0F, 255.0F));
      o.keyboard = arranger::KeyboardSettings{level, keyboard_hand(settings.hand), 0};
      break;
    case InstrumentRole::bass:
      o.bass_touch = hand;
      o.bass_scene = level;
      break;
    case InstrumentRole::drums:
      o.drum_touch = hand;
      o.drum_scene = level;
      // Replaces the level set above: density 0.6 on take 5 uses the factor 0.5 and gives 0.3.
      o.fill_level = settings.density * kDrumFillByTake[settings.take % 4];
      break;
    case InstrumentRole::guitar: {
      auto picked = arranger::GuitarRole::resolve_for_style(style);
      if (!picked) return std::unexpected(arranger::message(picked.error()));
      const std::uint8_t flag = *picked ? 1 : 0;
      arranger::GuitarConfig g;
      g.feel = std::nullopt;
      // A starting value: resolve_derived makes the seed follow the take, so take 5 ends at the
      // default base seed plus 5.
      g.seed = GenerationOptions::kDefaultBaseSeed;
      g.allow_barre = 1;
      g.open_pitches = {40, 45, 50, 55, 59, 64};
      g.capo = 0;
      g.lowest_fret = 0;
      g.highest_fret = 12;
      g.max_fret_span = 4;
      g.min_sounding_strings = 3;
      g.intensity = 0.82F;
      g.fill = 0.35F;
      g.min_gate_ms = 60;
      g.sweep_ms_per_string = 6;
      g.pick_recovery_ms = 45;
      g.return_ms_per_string = 3;
      g.shift_ms_per_fret = 18;
      g.string_change_ms = 8;
      g.base_preparation_ms = 8;
      g.loops = 1;
      g.dynamics_style = hand;
      // Odd takes get 4 or 5 and even takes 6 or 7, with the style's flag in the lowest bit, so
      // consecutive takes switch the mode.
      g.playing_mode =
          settings.take % 2 == 1 ? static_cast<std::uint8_t>(4 + flag) : static_cast<std::uint8_t>(6 | flag);
      g.revision = 2;
      g.setting = 2;
      o.guitar = g;
      break;
    }
  }
  // Comes last because it derives values from the fields set above, the guitar's seed among them.
  return GenerationOptions::resolve_derived(o);
}

Result<ComposedTake, std::string> compose_accompaniment(const ChartRequest& request, const Settings& settings,
                                                        const BandComposer& composer) {
  const auto label = Settings::style_label(settings, request.styles);
  if (!label) return std::unexpected("Unknown scene");
  const arranger::StyleRegistry& registry = arranger::registry::shared_registry();
  auto id = arranger::StyleId::parse(*label);
  if (!id) return std::unexpected(arranger::message(id.error()));
  auto style = registry.lookup(*label);
  if (!style) return std::unexpected(arranger::message(style.error()));
  auto options = generation_options(request.role, settings, **style);
  if (!options) return std::unexpected(std::move(options.error()));
  auto parsed = Settings::song(settings);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const sequencer::Song& song = **parsed;

  // A tempo below the style's minimum is kept and slow practice switched on; one above the maximum
  // is lowered instead. For a style of 65 to 175 BPM, 50 stays 50 in slow practice and 200 becomes
  // 175 without it.
  if (song.tempo_bpm < (*style)->minimumBpm) options->slow_practice = arranger::SlowPractice{1, 1};
  sequencer::Song composed = song;
  composed.tempo_bpm = std::min(song.tempo_bpm, (*style)->maximumBpm);
  // Sequence and performance must come from the adjusted copy, after its tempo is set, since the
  // composer receives all three as one matching set.
  const sequencer::PerformanceSequence sequence = sequencer::Song::default_sequence(composed);
  auto performance = arranger::CheckedPerformance::compile(composed, sequence);
  if (!performance) return std::unexpected(sequencer::message(performance.error()));

  auto band = composer(composed, sequence, *performance, **style, *options, std::nullopt);
  if (!band) return std::unexpected(std::move(band.error()));
  // Hands back the chart's own song, not the adjusted copy, so the song can say 200 BPM while the
  // plan was composed at 175.
  return ComposedTake{song, std::move(*band)};
}

Result<Score, std::string> arrange_take(const Settings& settings, const ChartRequest& request, std::uint32_t take,
                                        const BandComposer& composer) {
  // One take is arranged whole, without regions; a caller that wants regions splices them in from
  // further calls.
  Settings copy = settings;
  copy.take = take;
  copy.variations.clear();
  auto composed = compose_accompaniment(request, copy, composer);
  if (!composed) return std::unexpected(std::move(composed.error()));
  return expression::build_parts(&composed->song, composed->band.plan, role_code(request.role), true,
                                 composed->band.extras);
}

}  // namespace qz::player::worker
