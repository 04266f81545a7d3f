#pragma once
// The guitar capture of an accompaniment: building the catalog score of a
// canonical source, checking a stored capture's own consistency, composing
// it again from its canonical sources and comparing, and the rest mapping
// of a chart guitar silence. Every failure is the invalid-generation-options
// error of the accompaniment. Pure; runs on the preparation worker.

#include <cstdint>

#include "arranger-core/model/captures.hpp"
#include "arranger-core/model/errors.hpp"
#include "arranger-core/model/guitar_config.hpp"
#include "arranger-core/model/guitar_error.hpp"
#include "arranger-core/model/guitar_score.hpp"
#include "arranger-core/style/manifest.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

namespace guitar_capture {

// The catalog score of one canonical source at ALT mode 0; through the
// controlled harmony lane when the song carries a guitar Hold, Shot or
// SuppressAttacks.
[[nodiscard]] Result<GuitarScore, GuitarError> build_capture_score(const sequencer::Song& song,
                                                                   const StyleManifest& manifest,
                                                                   const GuitarConfig& config,
                                                                   std::int32_t chart_meter_revision,
                                                                   std::uint8_t pulse_policy);

// Validates the capture, composes it again from its sources over the
// performed song and requires the stored score to be equal.
[[nodiscard]] Result<void, AccompanimentError> check_captured_performance(const GuitarCapture& capture,
                                                                          const sequencer::Song& song);

// Wholly N.C.: the score has no sources, notes, gestures or harmonic
// entries, and its ranges are rests (kind 0) running without a gap from 0 to
// its length (no ranges: length 0).
bool wholly_no_chord(const GuitarScore& score);

// The chart-driven test: some harmonic entry of the score plays on the
// chart pulse clock.
bool plays_chart_pulse(const GuitarScore& score);

}  // namespace guitar_capture

namespace validation {

// The capture's ranges must be exactly the rests of its sources as the
// occurrences place them.
[[nodiscard]] Result<void, AccompanimentError> check_chart_guitar_silence(const GuitarCapture& capture);

}  // namespace validation

}  // namespace qz::arranger
