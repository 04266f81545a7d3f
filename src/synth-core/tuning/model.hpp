#pragma once
// The tuning of a patch: which frequency each key 0..127 plays. Equal
// temperament (the default), a scale played through a keyboard mapping, or
// an explicit list of 128 key frequencies; beside it the master tuning
// controls (transpose, fine offset, reference frequency).
//
// Reading takes the form only; TuningSpec::validate checks every limit and
// prepares the key table, TuningControls::validate the controls. Pure
// functions, callable from any thread; failures are owned message texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "synth-core/patch/write_error.hpp"
#include "synth-core/tuning/prepared.hpp"

namespace qz::synth {

// Limits of the tuning model.
inline constexpr std::size_t kTuningMaxNameBytes = 4096;
inline constexpr std::size_t kScaleMaxDegrees = 4096;
inline constexpr std::size_t kKeyboardMapMaxEntries = 4096;
inline constexpr double kIntervalMaxCents = 96000;
inline constexpr double kTuningMinHz = 0.000001;
inline constexpr double kTuningMaxHz = 1000000;
inline constexpr std::uint8_t kHighestKey = 127;

struct Interval {
  enum class Kind : std::uint8_t { cents, ratio };
  Kind kind = Kind::cents;
  double value = 0;               // cents
  std::uint64_t numerator = 0;    // ratio
  std::uint64_t denominator = 0;  // ratio

  static constexpr Interval in_cents(double value) noexcept { return {Kind::cents, value, 0, 0}; }
  static constexpr Interval ratio(std::uint64_t numerator, std::uint64_t denominator) noexcept {
    return {Kind::ratio, 0, numerator, denominator};
  }

  [[nodiscard]] static Result<Interval, json::Error> read_json(json::Reader& r);
  // The size in cents, or "ratio numerator and denominator must be
  // positive" / "interval must be finite and within +/-96000 cents".
  [[nodiscard]] static Result<double, std::string> cents(const Interval& interval);

  friend bool operator==(const Interval& a, const Interval& b) noexcept {
    if (a.kind != b.kind) return false;
    if (a.kind == Kind::cents) return a.value == b.value;
    return a.numerator == b.numerator && a.denominator == b.denominator;
  }
};

// The intervals are the degrees above the unison; the last is the period.
struct Scale {
  std::string name;
  std::vector<Interval> intervals;

  [[nodiscard]] static Result<void, std::string> validate(const Scale& scale);
  [[nodiscard]] static Result<double, std::string> cents_between(const Scale& scale, std::int64_t from,
                                                                 std::int64_t to);

  friend bool operator==(const Scale&, const Scale&) = default;
};

struct KeyboardMapping {
  std::uint8_t first_key = 0;
  std::uint8_t last_key = 0;
  std::uint8_t middle_key = 0;
  std::uint8_t reference_key = 0;
  double reference_hz = 0;
  std::int32_t formal_octave = 0;
  std::vector<std::optional<std::int32_t>> degrees;  // empty: one degree per key

  friend bool operator==(const KeyboardMapping&, const KeyboardMapping&) = default;
};

struct TuningSpec {
  enum class Kind : std::uint8_t { equal_temperament, scale, key_frequencies };
  Kind kind = Kind::equal_temperament;
  // Scale:
  Scale scale;
  KeyboardMapping mapping;
  // Key frequencies:
  std::string name;
  std::uint8_t reference_key = 0;
  std::vector<std::optional<double>> frequencies_hz;  // empty entries: unmapped keys

  bool is_equal_temperament() const noexcept { return kind == Kind::equal_temperament; }

  [[nodiscard]] static Result<TuningSpec, json::Error> read_json(json::Reader& r);
  // Writes `key` and the tagged object.
  static WriteStatus write_json(json::Writer& w, std::string_view key, const TuningSpec& tuning);
  static NonFinite non_finite_field(const TuningSpec& tuning);
  // The prepared key table, or the first failing limit's message.
  [[nodiscard]] static Result<PreparedTuning, std::string> validate(const TuningSpec& tuning);

  friend bool operator==(const TuningSpec& a, const TuningSpec& b) noexcept;
};

[[nodiscard]] json::Status read_json(json::Reader& r, TuningSpec& tuning);

inline constexpr float kMasterTransposeSemitones = 96;
inline constexpr float kMasterFineCents = 1200;

struct TuningControls {
  float transpose_semitones = 0;
  float fine_cents = 0;
  std::optional<double> reference_hz;

  // Bitwise: a -0.0 transpose or fine offset is a change.
  bool is_default() const noexcept;

  static WriteStatus write_json(json::Writer& w, const TuningControls& controls);
  static NonFinite non_finite_field(const TuningControls& controls);
  // "master controls require finite transpose +/-96, fine +/-1200 cents and
  // valid reference Hz" for any failing limit.
  [[nodiscard]] static Result<void, std::string> validate(const TuningControls& controls);
  // The voice's master pitch offset in semitones over a tuning whose
  // reference frequency is `tuning_reference_hz`.
  double master_offset_semitones(double tuning_reference_hz) const noexcept;

  friend bool operator==(const TuningControls&, const TuningControls&) = default;
};

[[nodiscard]] json::Status read_json(json::Reader& r, TuningControls& controls);

}  // namespace qz::synth
