#pragma once
// The performance order of a song's sections and the compiled performance:
// the song laid out on its performed timeline (every pass a section of its
// own, chords cut to their sections, meter map and playback instructions
// carried over) with the occurrences that map performed ticks back to source
// ticks. The default order plays every section once in time order; then the
// song itself is the performance.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::sequencer {

struct SequenceLimits {
  static constexpr std::size_t kMaxSteps = 128;
  static constexpr std::uint64_t kMaxParts = 512;  // sum of repeats
  static constexpr std::uint16_t kMaxRepeat = 32;
  static constexpr std::size_t kMaxIdScalars = 256;
  static constexpr std::uint32_t kSchemaVersion = 1;
};

struct SequenceStep {
  std::string id;
  std::string section_id;
  std::uint16_t repeat = 1;

  friend bool operator==(const SequenceStep&, const SequenceStep&) = default;
};

struct PerformanceSequence {
  std::vector<SequenceStep> steps;  // empty: the default sequence
  std::uint32_t schema_version = SequenceLimits::kSchemaVersion;

  [[nodiscard]] static Result<void, PerformanceError> validate(const PerformanceSequence& sequence, const Song& song);
  static bool is_default(const PerformanceSequence& sequence, const Song& song);

  friend bool operator==(const PerformanceSequence&, const PerformanceSequence&) = default;
};

// One played pass of a section.
struct SectionOccurrence {
  std::string step_id;
  std::string section_id;
  Tick source_start = 0;
  Tick source_end = 0;
  Tick performance_start = 0;
  Tick performance_end = 0;  // exclusive
  std::uint16_t repeat_index = 0;

  PerformanceSpan span() const noexcept { return {source_start, source_end, performance_start, performance_end}; }

  friend bool operator==(const SectionOccurrence&, const SectionOccurrence&) = default;
};

struct CompiledPerformance {
  Song song;  // the performed song, validated
  std::vector<SectionOccurrence> occurrences;
  bool identity = false;  // the performed song is the source song unchanged

  friend bool operator==(const CompiledPerformance&, const CompiledPerformance&) = default;
};

enum class PerformanceErrorKind : std::uint8_t {
  SongInvalid = 0,
  UnsupportedSchema = 1,
  TooManySteps = 2,
  TooManyParts = 3,
  InvalidId = 4,
  DuplicateStepId = 5,
  UnknownSection = 6,
  InvalidRepeat = 7,
  EmptyPerformance = 8,
  TimelineOverflow = 9,
  TooLong = 10,
  InvalidCompiled = 11,
};

struct PerformanceError {
  PerformanceErrorKind kind;
  std::string text;               // song or compile text, the id, or the step id
  std::string_view id_kind = {};  // InvalidId: "sequence step" or "section reference"
  std::uint64_t value = 0;        // found schema, count, repeat or length
  std::uint64_t maximum = 0;      // supported schema or the limit

  friend bool operator==(const PerformanceError&, const PerformanceError&) = default;
};

std::string message(const PerformanceError& error);

}  // namespace qz::sequencer
