#pragma once
// Test helper: a band composer built by hand, for tests that arrange takes
// without the accompaniment engine's composer.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player-core/session/worker/arrange.hpp"
#include "sequencer-core/drums/drum_piece.hpp"

namespace qz::player::test {

// A band composer built by hand: what a band plan of the composed song looks
// like, with one keyboard chord, one bass note, a kick and a strum per chord
// of the chart. It records what it was given.
struct HandComposer {
  struct Call {
    float song_tempo = 0;
    std::string style_id;
    arranger::GenerationOptions options;
  };
  std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();

  BandComposer composer() const {
    return
        [calls = calls](const sequencer::Song& song, const sequencer::PerformanceSequence&,
                        const arranger::CheckedPerformance& performance, const arranger::StyleManifest& style,
                        const arranger::GenerationOptions& options,
                        const std::optional<arranger::Accompaniment>& previous) -> Result<ComposedBand, std::string> {
          EXPECT_FALSE(previous.has_value());
          calls->push_back({song.tempo_bpm, style.id, options});
          ComposedBand band;
          arranger::Accompaniment& a = band.plan;
          a.tempo = song.tempo_bpm;
          a.ticks_per_quarter = song.ticks_per_quarter;
          a.timeline_length = song.length_ticks;
          a.occurrences = performance.performance().occurrences;
          a.generation_options = options;
          KeyboardEvents keys;
          GuitarPlay guitar;
          for (std::size_t i = 0; i < song.chords.size(); ++i) {
            const sequencer::SongChord& c = song.chords[i];
            const auto root = static_cast<std::uint8_t>(48 + c.root);
            const std::uint64_t end = c.start_tick + c.length_ticks;
            keys.notes.push_back({c.start_tick, end, root, 70, 0});
            keys.notes.push_back({c.start_tick, end, static_cast<std::uint8_t>(root + 16), 80, 1});
            arranger::PartEvent bass;
            bass.start = c.start_tick;
            bass.length = c.length_ticks;
            bass.velocity = 96;
            bass.pitch = static_cast<std::uint8_t>(root - 12);
            a.bass_events.push_back(bass);
            arranger::PartEvent kick;
            kick.start = c.start_tick;
            kick.length = 240;
            kick.velocity = 110;
            kick.role = static_cast<std::uint8_t>(sequencer::DrumPiece::Kick);
            a.drum_events.push_back(kick);
            for (std::uint8_t s = 0; s < 6; ++s) {
              guitar.notes.push_back(
                  {s, static_cast<std::uint8_t>(40 + 5 * s + c.root % 3), 85, c.start_tick + 20u * s, end, 0});
            }
          }
          keys.pedals.push_back({0, song.length_ticks - 10});
          band.extras.keyboard = keys;
          band.extras.guitar = guitar;
          return band;
        };
  }
};

}  // namespace qz::player::test
