#include "player-core/session/worker/arrange.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "arranger-core/guitar/config.hpp"
#include "arranger-core/style/registry.hpp"
#include "arranger-core/style/style_id.hpp"
#include "player-core/chart/grid.hpp"

namespace qz::player::worker {
namespace {

using arranger::GenerationOptions;

constexpr std::array<float, 4> kDrumFillByTake{1.0F, 0.5F, 0.83F, 0.67F};

std::uint8_t density_level(float density) { return density < 0.335F ? 0 : (density < 0.67F ? 1 : 2); }

std::size_t player_of(InstrumentRole role) {
  switch (role) {
    case InstrumentRole::keys: return arranger::kKeysPlayer;
    case InstrumentRole::bass: return arranger::kBassPlayer;
    case InstrumentRole::drums: return arranger::kDrumsPlayer;
    case InstrumentRole::guitar: return arranger::kGuitarPlayer;
  }
  return arranger::kKeysPlayer;
}

std::uint8_t keyboard_hand(HandPosition hand) {
  switch (hand) {
    case HandPosition::natural: return 1;
    case HandPosition::first: return 0;
    case HandPosition::second: return 2;
    case HandPosition::third: return 3;
  }
  return 1;
}

}  // namespace

const BandComposer& band_composer() {
  // The band composer lands in the accompaniment engine; until then every
  // arrangement reports that it is missing.
  static const BandComposer composer = [](const sequencer::Song&, const sequencer::PerformanceSequence&,
                                          const sequencer::CompiledPerformance&, const arranger::StyleManifest&,
                                          const GenerationOptions&, const std::optional<arranger::Accompaniment>&)
      -> Result<ComposedBand, std::string> { return std::unexpected(kBandComposerMissing); };
  return composer;
}

Result<GenerationOptions, std::string> generation_options(InstrumentRole role, const Settings& settings,
                                                          const arranger::StyleManifest& style) {
  const auto unit = [](float v) { return v >= 0.0F && v <= 1.0F; };
  if (!unit(settings.density) || !unit(settings.effort)) return std::unexpected("Invalid hand position");
  GenerationOptions o;
  o.intensity = role == InstrumentRole::keys ? 0.5F : settings.effort;
  o.fill_level = settings.density;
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
      o.fill_level = settings.density * kDrumFillByTake[settings.take % 4];
      break;
    case InstrumentRole::guitar: {
      auto picked = arranger::GuitarRole::resolve_for_style(style);
      if (!picked) return std::unexpected(arranger::message(picked.error()));
      const std::uint8_t flag = *picked ? 1 : 0;
      arranger::GuitarConfig g;
      g.feel = std::nullopt;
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
      g.playing_mode = settings.take % 2 == 1 ? static_cast<std::uint8_t>(4 + flag) : static_cast<std::uint8_t>(6 | flag);
      g.revision = 2;
      g.setting = 2;
      o.guitar = g;
      break;
    }
  }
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

  if (song.tempo_bpm < (*style)->minimumBpm) options->slow_practice = arranger::SlowPractice{1, 1};
  sequencer::Song composed = song;
  composed.tempo_bpm = std::min(song.tempo_bpm, (*style)->maximumBpm);
  const sequencer::PerformanceSequence sequence = sequencer::Song::default_sequence(composed);
  auto performance = sequencer::Song::compile_performance(composed, sequence);
  if (!performance) return std::unexpected(sequencer::message(performance.error()));

  auto band = composer(composed, sequence, *performance, **style, *options, std::nullopt);
  if (!band) return std::unexpected(std::move(band.error()));
  return ComposedTake{song, std::move(*band)};
}

Result<Score, std::string> arrange_take(const Settings& settings, const ChartRequest& request, std::uint32_t take,
                                        const BandComposer& composer) {
  Settings copy = settings;
  copy.take = take;
  copy.variations.clear();
  auto composed = compose_accompaniment(request, copy, composer);
  if (!composed) return std::unexpected(std::move(composed.error()));
  return expression::build_parts(&composed->song, composed->band.plan, static_cast<std::uint8_t>(request.role), true,
                                 composed->band.extras);
}

}  // namespace qz::player::worker
