/*
 * Reads tunings and master controls from JSON, writes them back, and does the arithmetic on
 * intervals, scale degrees and the master offset. Field and word tables drive the reading: the
 * JSON layer matches names and hands back an index, and the callbacks store the value that belongs
 * to it. Reading checks form and number types only, while limits are left to the validate
 * functions. Writing first looks for a number that is not finite and refuses before it touches the
 * writer.
 */
#include "synth-core/tuning/model.hpp"

#include <bit>
#include <cmath>

#include "platform/json/record.hpp"

namespace qz::synth {
namespace {

// In the order of TuningSpec::Kind. Reading casts the index of the matched word to the enum and
// writing looks the word up by the enum, so a new kind must take the same place in both.
constexpr std::string_view kTuningWords[] = {"equal_temperament", "scale", "key_frequencies"};
// The place of a field here is the index its callback receives, and also its place in the array
// form of a record. Moving an entry changes which member is filled.
constexpr json::Field kScaleVariantFields[] = {{"scale"}, {"mapping"}};
constexpr json::RecordSpec kScaleVariant{"TuningSpec::Scale", kScaleVariantFields};
constexpr json::Field kKeyFrequenciesFields[] = {{"name"}, {"reference_key"}, {"frequencies_hz"}};
constexpr json::RecordSpec kKeyFrequencies{"TuningSpec::KeyFrequencies", kKeyFrequenciesFields};
constexpr json::Field kScaleFields[] = {{"name"}, {"intervals"}};
constexpr json::RecordSpec kScale{"Scale", kScaleFields};
constexpr json::Field kMappingFields[] = {{"first_key"},    {"last_key"},      {"middle_key"}, {"reference_key"},
                                          {"reference_hz"}, {"formal_octave"}, {"degrees"}};
constexpr json::RecordSpec kMapping{"KeyboardMapping", kMappingFields};

// Interval::read_json takes index 0 for cents and anything else for a ratio.
constexpr std::string_view kIntervalWords[] = {"cents", "ratio"};
constexpr json::Field kCentsFields[] = {{"value"}};
constexpr json::RecordSpec kCents{"Interval::Cents", kCentsFields};
constexpr json::Field kRatioFields[] = {{"numerator"}, {"denominator"}};
constexpr json::RecordSpec kRatio{"Interval::Ratio", kRatioFields};

// reference_hz may be left out of an object, but the array form still needs all three elements,
// with null for none.
constexpr json::Field kControlsFields[] = {
    {"transpose_semitones"}, {"fine_cents"}, {"reference_hz", json::Presence::optional_in_object}};
constexpr json::RecordSpec kControls{"TuningControls", kControlsFields};

// The numbers are written out in the text, not built from the limit constants, so both have to
// change together.
constexpr std::string_view kMasterControlsMessage =
    "master controls require finite transpose +/-96, fine +/-1200 cents and valid reference Hz";

// Turns the result of Interval::read_json into a status; the target is assigned only when the read
// succeeded.
json::Status read_interval(json::Reader& r, Interval& interval) {
  auto read = Interval::read_json(r);
  if (!read) return std::unexpected(std::move(read.error()));
  interval = *read;
  return {};
}

json::Status read_scale(json::Reader& r, Scale& scale) {
  return json::read_record(r, kScale, [&](std::size_t field, json::Reader& v) -> json::Status {
    if (field == 0) return v.read(scale.name);
    // The array is appended below, so whatever the list held before has to go first.
    scale.intervals.clear();
    auto count = json::read_array(v, "a sequence", [&](std::size_t, json::Reader& e) {
      // The element is added first and filled in place; when its read fails, a default interval
      // stays at the end of the list and the error stops the record.
      scale.intervals.emplace_back();
      return read_interval(e, scale.intervals.back());
    });
    if (!count) return std::unexpected(std::move(count.error()));
    return {};
  });
}

// Takes any value that fits the member's type: key 200 fits a byte and is read here, and the limit
// on keys is applied by validation. A null in degrees becomes an empty entry, which means an
// unmapped slot.
json::Status read_mapping(json::Reader& r, KeyboardMapping& mapping) {
  return json::read_record(r, kMapping, [&](std::size_t field, json::Reader& v) -> json::Status {
    switch (field) {
      case 0: return v.read(mapping.first_key);
      case 1: return v.read(mapping.last_key);
      case 2: return v.read(mapping.middle_key);
      case 3: return v.read(mapping.reference_key);
      case 4: return v.read(mapping.reference_hz);
      case 5: return v.read(mapping.formal_octave);
      default: return v.read(mapping.degrees);
    }
  });
}

}  // namespace

Result<Interval, json::Error> Interval::read_json(json::Reader& r) {
  Interval interval;
  const json::TaggedSpec spec{"Interval", kIntervalWords};
  auto kind = json::read_tagged(r, spec, [&](std::size_t variant, json::TaggedBody& body) -> json::Status {
    if (variant == 0) {
      // Sets the kind before the record is read and leaves the ratio members at zero; the ratio
      // branch does the reverse.
      interval = Interval::in_cents(0);
      return body.read_record(kCents, [&](std::size_t, json::Reader& v) { return v.read(interval.value); });
    }
    interval = Interval::ratio(0, 0);
    return body.read_record(kRatio, [&](std::size_t field, json::Reader& v) {
      return field == 0 ? v.read(interval.numerator) : v.read(interval.denominator);
    });
  });
  if (!kind) return std::unexpected(std::move(kind.error()));
  return interval;
}

// A ratio is turned into cents as 1200 * log2(n / d): 3/2 gives about 701.955. Two 64-bit numbers
// differ by at most 64 octaves, or 76800 cents, so the range limit can refuse only an interval
// given in cents.
Result<double, std::string> Interval::cents(const Interval& interval) {
  double cents = interval.value;
  if (interval.kind == Kind::ratio) {
    // Comes before the logarithm, which would give minus infinity for 0/2 and NaN for 0/0, and so
    // the wrong message.
    if (interval.numerator == 0 || interval.denominator == 0) {
      return std::unexpected("ratio numerator and denominator must be positive");
    }
    cents = 1200.0 * std::log2(static_cast<double>(interval.numerator) / static_cast<double>(interval.denominator));
  }
  // The finite test is needed by itself, because a NaN compares false with the limit and would
  // pass.
  if (!std::isfinite(cents) || std::fabs(cents) > kIntervalMaxCents) {
    return std::unexpected("interval must be finite and within +/-96000 cents");
  }
  return cents;
}

// Stops at the first failure, in the order name, degree count, intervals. The name is measured in
// bytes, not characters, and a scale without intervals is valid.
Result<void, std::string> Scale::validate(const Scale& scale) {
  if (scale.name.size() > kTuningMaxNameBytes) return std::unexpected("description exceeds 4096 UTF-8 bytes");
  if (scale.intervals.size() > kScaleMaxDegrees) return std::unexpected("scale exceeds 4096 degrees");
  for (const Interval& interval : scale.intervals) {
    if (auto c = Interval::cents(interval); !c) return std::unexpected(std::move(c.error()));
  }
  return {};
}

// Splits each degree into whole periods and a step inside the period, then adds the difference of
// the periods to the difference of the steps. With intervals 200, 500 and 1200, going from -1 to 1
// means from period -1, step 2 to period 0, step 1: 1200 * 1 + 200 - 500 = 900 cents.
Result<double, std::string> Scale::cents_between(const Scale& scale, std::int64_t from, std::int64_t to) {
  if (auto s = validate(scale); !s) return std::unexpected(std::move(s.error()));
  const auto n = static_cast<std::int64_t>(scale.intervals.size());
  // Without intervals all degrees are the unison. The return also keeps the divisions by n below
  // from dividing by zero.
  if (n == 0) return 0.0;
  // Validated above, so every interval has a size.
  const auto size = [&](std::int64_t step) {
    // Step 0 is the unison, which the list does not hold, so step s is found at index s - 1 and
    // step n is the period.
    return step == 0 ? 0.0 : *Interval::cents(scale.intervals[static_cast<std::size_t>(step - 1)]);
  };
  // C++ division rounds toward zero, so a negative remainder is moved up by one period: with n =
  // 3, degree -1 divides to 0 remainder -1 and becomes period -1, step 2.
  const auto euclid = [n](std::int64_t d) {
    std::int64_t octave = d / n;
    std::int64_t step = d % n;
    if (step < 0) {
      step += n;
      --octave;
    }
    return std::pair{octave, step};
  };
  const double period = size(n);
  const auto [from_octave, from_step] = euclid(from);
  const auto [to_octave, to_step] = euclid(to);
  __extension__ using Int128 = __int128;  // the difference of two 64-bit octaves, exactly
  // With a single interval the octave is the degree itself, and the distance from the lowest to
  // the highest 64-bit value is 2^64 - 1, which no signed 64-bit number holds.
  const Int128 octaves = static_cast<Int128>(to_octave) - static_cast<Int128>(from_octave);
  return period * static_cast<double>(octaves) + size(to_step) - size(from_step);
}

Result<TuningSpec, json::Error> TuningSpec::read_json(json::Reader& r) {
  TuningSpec tuning;
  // Unknown keys beside the type are skipped at this level. The records inside have their own
  // rule: an extra key in a cents interval is an error.
  const json::TaggedSpec spec{"TuningSpec", kTuningWords, "type", json::UnknownKeys::skip};
  auto kind = json::read_tagged(r, spec, [&](std::size_t variant, json::TaggedBody& body) -> json::Status {
    // Starts from defaults so that members of the kinds not chosen stay empty.
    tuning = TuningSpec{};
    tuning.kind = static_cast<Kind>(variant);
    switch (tuning.kind) {
      case Kind::equal_temperament: return {};
      case Kind::scale:
        return body.read_record(kScaleVariant, [&](std::size_t field, json::Reader& v) {
          return field == 0 ? read_scale(v, tuning.scale) : read_mapping(v, tuning.mapping);
        });
      case Kind::key_frequencies:
        return body.read_record(kKeyFrequencies, [&](std::size_t field, json::Reader& v) -> json::Status {
          switch (field) {
            case 0: return v.read(tuning.name);
            case 1: return v.read(tuning.reference_key);
            default: return v.read(tuning.frequencies_hz);
          }
        });
    }
    return {};
  });
  if (!kind) return std::unexpected(std::move(kind.error()));
  return tuning;
}

// The target keeps its old value when the read fails, since only a complete tuning is moved into
// it.
json::Status read_json(json::Reader& r, TuningSpec& tuning) {
  auto read = TuningSpec::read_json(r);
  if (!read) return std::unexpected(std::move(read.error()));
  tuning = std::move(*read);
  return {};
}

// Looks only at numbers that write_json would write for this kind and names the first that is NaN
// or infinite. Ratios are skipped because they are integers; indexes in the text count from 0.
NonFinite TuningSpec::non_finite_field(const TuningSpec& tuning) {
  switch (tuning.kind) {
    case Kind::equal_temperament: return std::nullopt;
    case Kind::scale:
      for (std::size_t i = 0; i < tuning.scale.intervals.size(); ++i) {
        const Interval& interval = tuning.scale.intervals[i];
        if (interval.kind == Interval::Kind::cents && !std::isfinite(interval.value)) {
          return "value of tuning interval " + std::to_string(i);
        }
      }
      if (!std::isfinite(tuning.mapping.reference_hz)) return "reference_hz of tuning mapping";
      return std::nullopt;
    case Kind::key_frequencies:
      for (std::size_t k = 0; k < tuning.frequencies_hz.size(); ++k) {
        // An empty entry is an unmapped key and is written as null, so it is no failure.
        if (tuning.frequencies_hz[k] && !std::isfinite(*tuning.frequencies_hz[k])) {
          return "frequency of key " + std::to_string(k) + " of tuning";
        }
      }
      return std::nullopt;
  }
  return std::nullopt;
}

WriteStatus TuningSpec::write_json(json::Writer& w, std::string_view key, const TuningSpec& tuning) {
  // Must come before w.key: a refusal then leaves the writer as it was, without a key that has no
  // value.
  if (auto s = refuse_non_finite(non_finite_field(tuning)); !s) return s;
  w.key(key);
  w.begin_object();
  w.member("type", kTuningWords[static_cast<std::size_t>(tuning.kind)]);
  switch (tuning.kind) {
    case Kind::equal_temperament: break;
    case Kind::scale: {
      w.key("scale");
      w.begin_object();
      w.member("name", tuning.scale.name);
      w.key("intervals");
      w.begin_array();
      for (const Interval& interval : tuning.scale.intervals) {
        w.begin_object();
        // These words must match kIntervalWords, or the text could not be read back.
        switch (interval.kind) {
          case Interval::Kind::cents:
            w.member("type", "cents");
            w.member("value", interval.value);
            break;
          case Interval::Kind::ratio:
            w.member("type", "ratio");
            w.member("numerator", interval.numerator);
            w.member("denominator", interval.denominator);
            break;
        }
        w.end_object();
      }
      w.end_array();
      w.end_object();
      const KeyboardMapping& m = tuning.mapping;
      w.key("mapping");
      w.begin_object();
      w.member("first_key", m.first_key);
      w.member("last_key", m.last_key);
      w.member("middle_key", m.middle_key);
      w.member("reference_key", m.reference_key);
      w.member("reference_hz", m.reference_hz);
      w.member("formal_octave", m.formal_octave);
      w.member("degrees", m.degrees);
      w.end_object();
      break;
    }
    case Kind::key_frequencies:
      w.member("name", tuning.name);
      w.member("reference_key", tuning.reference_key);
      w.member("frequencies_hz", tuning.frequencies_hz);
      break;
  }
  w.end_object();
  return {};
}

// Compares only the members the kind uses, so values left in the others make no difference. A NaN
// makes a tuning unequal even to itself.
bool operator==(const TuningSpec& a, const TuningSpec& b) noexcept {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case TuningSpec::Kind::equal_temperament: return true;
    case TuningSpec::Kind::scale: return a.scale == b.scale && a.mapping == b.mapping;
    case TuningSpec::Kind::key_frequencies:
      return a.name == b.name && a.reference_key == b.reference_key && a.frequencies_hz == b.frequencies_hz;
  }
  return false;
}

// Compares bits because -0.0 == 0 is true while its sign bit makes the pattern nonzero. A
// reference frequency counts as a change whatever its value.
bool TuningControls::is_default() const noexcept {
  return std::bit_cast<std::uint32_t>(transpose_semitones) == 0 && std::bit_cast<std::uint32_t>(fine_cents) == 0 &&
         !reference_hz;
}

// Fills the members directly, so a failed read may leave those before the failing field already
// changed.
json::Status read_json(json::Reader& r, TuningControls& controls) {
  return json::read_record(r, kControls, [&](std::size_t field, json::Reader& v) -> json::Status {
    switch (field) {
      case 0: return v.read(controls.transpose_semitones);
      case 1: return v.read(controls.fine_cents);
      default: return v.read(controls.reference_hz);
    }
  });
}

NonFinite TuningControls::non_finite_field(const TuningControls& controls) {
  if (!std::isfinite(controls.transpose_semitones)) return "transpose_semitones of tuning_controls";
  if (!std::isfinite(controls.fine_cents)) return "fine_cents of tuning_controls";
  if (controls.reference_hz && !std::isfinite(*controls.reference_hz)) return "reference_hz of tuning_controls";
  return std::nullopt;
}

WriteStatus TuningControls::write_json(json::Writer& w, const TuningControls& controls) {
  if (auto s = refuse_non_finite(non_finite_field(controls)); !s) return s;
  w.begin_object();
  w.member("transpose_semitones", controls.transpose_semitones);
  w.member("fine_cents", controls.fine_cents);
  w.member("reference_hz", controls.reference_hz);
  w.end_object();
  return {};
}

// The limits themselves are allowed. An absent reference passes; zero and negative ones fall below
// kTuningMinHz.
Result<void, std::string> TuningControls::validate(const TuningControls& controls) {
  const bool valid =
      std::isfinite(controls.transpose_semitones) &&
      std::fabs(controls.transpose_semitones) <= kMasterTransposeSemitones && std::isfinite(controls.fine_cents) &&
      std::fabs(controls.fine_cents) <= kMasterFineCents &&
      (!controls.reference_hz || (std::isfinite(*controls.reference_hz) && *controls.reference_hz >= kTuningMinHz &&
                                  *controls.reference_hz <= kTuningMaxHz));
  if (!valid) return std::unexpected(std::string(kMasterControlsMessage));
  return {};
}

// Cents are hundredths of a semitone and the reference change adds 12 * log2 of its ratio: 432
// over a tuning at 440 gives about -0.318. Without a reference of its own the ratio is 1 and adds
// nothing. The tuning's reference must be above zero.
double TuningControls::master_offset_semitones(double tuning_reference_hz) const noexcept {
  const double reference = reference_hz.value_or(tuning_reference_hz);
  return static_cast<double>(transpose_semitones) + static_cast<double>(fine_cents) / 100.0 +
         12.0 * std::log2(reference / tuning_reference_hz);
}

}  // namespace qz::synth
