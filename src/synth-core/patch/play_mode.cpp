/*
 * Reads and writes the play mode, glide and control memory of a patch as JSON, and holds the table
 * that gives each global control its range. Readers and writers share the field tables at the top,
 * whose positions decide which value goes where. Readers do not judge ranges; that is left to
 * Glide::validate and control_memory::validate. The write_json functions ask non_finite_field
 * first and write nothing when it names a field.
 */
#include "synth-core/patch/play_mode.hpp"

#include <cmath>
#include <string>

#include "platform/json/record.hpp"

namespace qz::synth {
namespace {

// Positions are the numeric values of GlideLaw: the writer indexes this list by law and the reader
// casts the position back. Reordering one side alone would change what saved patches mean.
constexpr std::string_view kGlideWords[] = {"off", "linear", "exponential"};
// Rise comes first in both pairs. The readers, write_pair and glide_field address the keys by
// position, so swapping them here would make saved patches read with rise and fall exchanged.
constexpr json::Field kLinearFields[] = {{"rise_semitones_per_second"}, {"fall_semitones_per_second"}};
constexpr json::Field kExponentialFields[] = {{"rise_ms"}, {"fall_ms"}};
constexpr json::RecordSpec kGlideLinear{"Glide::Linear", kLinearFields};
constexpr json::RecordSpec kGlideExponential{"Glide::Exponential", kExponentialFields};
// The same keys as the two glide variants, for the records in ControlMemory, which carry no "type"
// key.
constexpr json::RecordSpec kLinearControls{"LinearGlideControls", kLinearFields};
constexpr json::RecordSpec kExponentialControls{"ExponentialGlideControls", kExponentialFields};

// Polyphonic must stay at 0: the reader takes variant 0 as having no config, and the writer picks
// 0 or 1 by whether monophonic is set.
constexpr std::string_view kPlayModeWords[] = {"polyphonic", "monophonic"};
constexpr json::Field kMonophonicFields[] = {{"config"}};
constexpr json::RecordSpec kMonophonic{"PlayMode::Monophonic", kMonophonicFields};

// The order is the case order in read_json for MonoConfig, where glide falls to the default
// branch. write_mono puts the keys out in the same order.
constexpr json::Field kMonoFields[] = {{"priority"}, {"legato"}, {"velocity"}, {"glide_application"}, {"glide"}};
constexpr json::RecordSpec kMono{"MonoConfig", kMonoFields};

constexpr json::Presence kOptional = json::Presence::optional;
// Every member may be absent, which is why the writer can leave out unset ones and a memory with
// nothing set becomes an empty object.
constexpr json::Field kMemoryFields[] = {
    {"mono", kOptional}, {"linear_glide", kOptional}, {"exponential_glide", kOptional}, {"reference_hz", kOptional}};
constexpr json::RecordSpec kMemory{"ControlMemory", kMemoryFields};

// Both ends belong to the range, so a linear rate of exactly 0 passes.
bool finite_within(float value, float low, float high) noexcept {
  return std::isfinite(value) && value >= low && value <= high;
}

// A position other than 0 means fall, which holds because both specs passed in have two fields.
json::Status read_pair(json::Reader& r, const json::RecordSpec& spec, float& rise, float& fall) {
  return json::read_record(
      r, spec, [&](std::size_t field, json::Reader& v) { return field == 0 ? v.read(rise) : v.read(fall); });
}

// Writes members only and opens no object: write_glide has already put "type" into its own, while
// the control memory writer opens a bare one around the pair. keys must hold two entries, rise
// first.
void write_pair(json::Writer& w, std::span<const json::Field> keys, float rise, float fall) {
  w.member(keys[0].key, rise);
  w.member(keys[1].key, fall);
}

// An off glide is written with its type alone, so its rise and fall do not survive a round trip
// and read back as 0.
void write_glide(json::Writer& w, const Glide& glide) {
  w.begin_object();
  w.member("type", kGlideWords[static_cast<std::size_t>(glide.law)]);
  switch (glide.law) {
    case GlideLaw::off: break;
    case GlideLaw::linear: write_pair(w, kLinearFields, glide.rise, glide.fall); break;
    case GlideLaw::exponential: write_pair(w, kExponentialFields, glide.rise, glide.fall); break;
  }
  w.end_object();
}

// Has no way to report failure, so both write_json functions that use it check for non-finite
// values beforehand.
void write_mono(json::Writer& w, const MonoConfig& config) {
  w.begin_object();
  w.key("priority");
  write_word(w, config.priority);
  w.member("legato", config.legato);
  w.key("velocity");
  write_word(w, config.velocity);
  w.key("glide_application");
  write_word(w, config.glide_application);
  w.key("glide");
  write_glide(w, config.glide);
  w.end_object();
}

// An off glide writes no values, so whatever it holds cannot fail.
NonFinite glide_field(const Glide& glide, std::string_view owner) {
  if (glide.law == GlideLaw::off) return std::nullopt;
  // Off has been dealt with above, so a law that is not linear is taken as exponential.
  const std::span<const json::Field> keys = glide.law == GlideLaw::linear
                                                ? std::span<const json::Field>(kLinearFields)
                                                : std::span<const json::Field>(kExponentialFields);
  // Rise is looked at first and is the one named when both are bad. A NaN rise in a play mode's
  // linear glide gives "rise_semitones_per_second of play_mode glide".
  if (!std::isfinite(glide.rise)) return std::string(keys[0].key) + " of " + std::string(owner);
  if (!std::isfinite(glide.fall)) return std::string(keys[1].key) + " of " + std::string(owner);
  return std::nullopt;
}

// The number beside each label is the control's value, so the last number in a list has to agree
// with the maximum in kControls. Note priority runs from 0 to 2; a fourth choice would need a
// maximum of 3.
constexpr ControlChoice kPlayModeChoices[] = {{"Polyphonic", 0}, {"Monophonic", 1}};
constexpr ControlChoice kPriorityChoices[] = {{"Last played", 0}, {"Highest key", 1}, {"Lowest key", 2}};
constexpr ControlChoice kOffOn[] = {{"Off", 0}, {"On", 1}};
constexpr ControlChoice kLegatoVelocityChoices[] = {{"Keep first note", 0}, {"Follow each note", 1}};
constexpr ControlChoice kGlideApplicationChoices[] = {{"Every note", 0}, {"Overlapping notes only", 1}};
constexpr ControlChoice kGlideLawChoices[] = {{"Off", 0}, {"Linear rate", 1}, {"Exponential time constant", 2}};

constexpr ControlScale kLinear = ControlScale::linear;
constexpr ControlScale kPositive = ControlScale::positive;
constexpr ControlScale kStepped = ControlScale::stepped;

// Values that come from floats are cast, not retyped as decimals. Sustain's 0.7f widens to about
// 0.69999999, exactly what a float field holds, whereas a plain 0.7 would compare unequal to it.
constexpr std::array<GlobalControlDescriptor, kGlobalControls> kControls = {{
    {"Attack", "ms", {}, 0.5, 20000, 5, 0, kPositive, false},
    {"Decay", "ms", {}, 1, 20000, 150, 1, kPositive, false},
    {"Sustain", "linear", {}, 0, 1, static_cast<double>(0.7f), 2, kLinear, false},
    {"Release", "ms", {}, 2, 30000, 250, 3, kPositive, false},
    {"Voice gain", "linear", {}, 0, 4, 0.5, 4, kLinear, false},
    {"Velocity amount", "linear", {}, 0, 1, 1, 5, kLinear, false},
    {"Play mode", "", kPlayModeChoices, 0, 1, 0, 6, kStepped, false},
    {"Note priority", "", kPriorityChoices, 0, 2, 0, 7, kStepped, false},
    {"Legato", "", kOffOn, 0, 1, 1, 8, kStepped, false},
    {"Legato velocity", "", kLegatoVelocityChoices, 0, 1, 0, 9, kStepped, false},
    {"Glide application", "", kGlideApplicationChoices, 0, 1, 1, 10, kStepped, false},
    {"Glide law", "", kGlideLawChoices, 0, 2, 0, 11, kStepped, false},
    {"Linear glide rise", "st/s", {}, 0, 1e9, 24, 12, kLinear, false},
    {"Linear glide fall", "st/s", {}, 0, 1e9, 36, 13, kLinear, false},
    {"Exponential glide rise",
     "ms",
     {},
     static_cast<double>(kExponentialGlideMinimumMs),
     60000,
     80,
     14,
     kPositive,
     false},
    {"Exponential glide fall",
     "ms",
     {},
     static_cast<double>(kExponentialGlideMinimumMs),
     60000,
     120,
     15,
     kPositive,
     false},
    {"Master transpose", "st", {}, -96, 96, 0, 16, kLinear, false},
    {"Master fine tune", "cent", {}, -1200, 1200, 0, 17, kLinear, false},
    {"Override reference", "", kOffOn, 0, 1, 0, 18, kStepped, false},
    {"Reference frequency", "Hz", {}, 1e-6, 1e6, 440, 19, kPositive, true},
}};

// global_control indexes the table by the enum's value, so a row out of place would give a control
// another one's range. This stops the build when a row's written index differs from its position;
// GlobalControl has to follow the same order.
static_assert([] {
  for (std::size_t i = 0; i < kGlobalControls; ++i) {
    if (kControls[i].index != i) return false;
  }
  return true;
}());

}  // namespace

// Off passes whatever rise and fall hold, in line with the writer, which ignores them for that
// law.
bool Glide::validate(const Glide& glide) noexcept {
  switch (glide.law) {
    case GlideLaw::off: return true;
    case GlideLaw::linear:
      return finite_within(glide.rise, 0, kLinearGlideMaximum) && finite_within(glide.fall, 0, kLinearGlideMaximum);
    case GlideLaw::exponential:
      return finite_within(glide.rise, kExponentialGlideMinimumMs, kExponentialGlideMaximumMs) &&
             finite_within(glide.fall, kExponentialGlideMinimumMs, kExponentialGlideMaximumMs);
  }
  // Reached only when law holds a number outside the three laws, for instance after a cast.
  return false;
}

json::Status read_json(json::Reader& r, Glide& glide) {
  const json::TaggedSpec spec{"Glide", kGlideWords};
  auto law = json::read_tagged(r, spec, [&](std::size_t variant, json::TaggedBody& body) -> json::Status {
    // Set before the body is read, so that the switch sees the new law and an off glide ends with
    // 0 in both values. A body that then fails to read still leaves glide overwritten.
    glide = Glide{static_cast<GlideLaw>(variant), 0, 0};
    switch (glide.law) {
      case GlideLaw::off: return {};
      case GlideLaw::linear:
        return body.read_record(kGlideLinear, [&](std::size_t field, json::Reader& v) {
          return field == 0 ? v.read(glide.rise) : v.read(glide.fall);
        });
      case GlideLaw::exponential:
        return body.read_record(kGlideExponential, [&](std::size_t field, json::Reader& v) {
          return field == 0 ? v.read(glide.rise) : v.read(glide.fall);
        });
    }
    return {};
  });
  // The callback has already stored the law, so only an error is left to pass on.
  if (!law) return std::unexpected(std::move(law.error()));
  return {};
}

json::Status read_json(json::Reader& r, MonoConfig& config) {
  return json::read_record(r, kMono, [&](std::size_t field, json::Reader& v) -> json::Status {
    switch (field) {
      case 0: return read_word(v, config.priority);
      case 1: return v.read(config.legato);
      case 2: return read_word(v, config.velocity);
      case 3: return read_word(v, config.glide_application);
      default: return v.read(config.glide);
    }
  });
}

json::Status read_json(json::Reader& r, PlayMode& mode) {
  const json::TaggedSpec spec{"PlayMode", kPlayModeWords};
  auto kind = json::read_tagged(r, spec, [&](std::size_t variant, json::TaggedBody& body) -> json::Status {
    // Clears a config left from an earlier value, which is all that polyphonic needs. A monophonic
    // config is read into a local and stored once complete, so an error in it leaves the mode
    // polyphonic, not half filled.
    mode.monophonic.reset();
    if (variant == 0) return {};
    MonoConfig config;
    if (auto s = body.read_record(kMonophonic, [&](std::size_t, json::Reader& v) { return v.read(config); }); !s) {
      return s;
    }
    mode.monophonic = config;
    return {};
  });
  if (!kind) return std::unexpected(std::move(kind.error()));
  return {};
}

json::Status read_json(json::Reader& r, LinearGlideControls& controls) {
  return read_pair(r, kLinearControls, controls.rise_semitones_per_second, controls.fall_semitones_per_second);
}

json::Status read_json(json::Reader& r, ExponentialGlideControls& controls) {
  return read_pair(r, kExponentialControls, controls.rise_ms, controls.fall_ms);
}

json::Status read_json(json::Reader& r, ControlMemory& memory) {
  return json::read_record(r, kMemory, [&](std::size_t field, json::Reader& v) -> json::Status {
    switch (field) {
      case 0: return v.read(memory.mono);
      case 1: return v.read(memory.linear_glide);
      case 2: return v.read(memory.exponential_glide);
      default: return v.read(memory.reference_hz);
    }
  });
}

NonFinite non_finite_field(const PlayMode& mode) {
  if (!mode.monophonic) return std::nullopt;
  return glide_field(mode.monophonic->glide, "play_mode glide");
}

// Visits the members in the order write_json puts them out and names the first bad one. Absent
// members are skipped, and range is not judged: a linear rate of -5 passes here but fails
// validate.
NonFinite non_finite_field(const ControlMemory& memory) {
  if (memory.mono) {
    if (auto field = glide_field(memory.mono->glide, "control_memory mono glide")) return field;
  }
  if (memory.linear_glide) {
    if (!std::isfinite(memory.linear_glide->rise_semitones_per_second)) {
      return "rise_semitones_per_second of control_memory linear_glide";
    }
    if (!std::isfinite(memory.linear_glide->fall_semitones_per_second)) {
      return "fall_semitones_per_second of control_memory linear_glide";
    }
  }
  if (memory.exponential_glide) {
    if (!std::isfinite(memory.exponential_glide->rise_ms)) return "rise_ms of control_memory exponential_glide";
    if (!std::isfinite(memory.exponential_glide->fall_ms)) return "fall_ms of control_memory exponential_glide";
  }
  if (memory.reference_hz && !std::isfinite(*memory.reference_hz)) return "reference_hz of control_memory";
  return std::nullopt;
}

WriteStatus write_json(json::Writer& w, const PlayMode& mode) {
  // Checked before begin_object, so a refused mode adds nothing to the writer, not even an open
  // object.
  if (auto s = refuse_non_finite(non_finite_field(mode)); !s) return s;
  w.begin_object();
  w.member("type", kPlayModeWords[mode.monophonic ? 1 : 0]);
  if (mode.monophonic) {
    w.key("config");
    write_mono(w, *mode.monophonic);
  }
  w.end_object();
  return {};
}

WriteStatus write_json(json::Writer& w, const ControlMemory& memory) {
  if (auto s = refuse_non_finite(non_finite_field(memory)); !s) return s;
  w.begin_object();
  if (memory.mono) {
    w.key("mono");
    write_mono(w, *memory.mono);
  }
  if (memory.linear_glide) {
    w.key("linear_glide");
    w.begin_object();
    write_pair(w, kLinearFields, memory.linear_glide->rise_semitones_per_second,
               memory.linear_glide->fall_semitones_per_second);
    w.end_object();
  }
  if (memory.exponential_glide) {
    w.key("exponential_glide");
    w.begin_object();
    write_pair(w, kExponentialFields, memory.exponential_glide->rise_ms, memory.exponential_glide->fall_ms);
    w.end_object();
  }
  if (memory.reference_hz) w.member("reference_hz", *memory.reference_hz);
  w.end_object();
  return {};
}

bool GlobalControlDescriptor::accepts(double value) const noexcept {
  if (!std::isfinite(value) || value < minimum || value > maximum) return false;
  // Stepped controls take whole numbers only: note priority accepts 0, 1 and 2 but not 1.5.
  if (scale == ControlScale::stepped && std::trunc(value) != value) return false;
  // Without this exit the reference frequency would refuse its own minimum: 1e-6 rounds to a float
  // of about 9.99999997e-7, which lies below it.
  if (binary64_only) return true;
  // The remaining controls are judged by the float they round to as well as by the double given.
  const double rounded = static_cast<float>(value);
  return std::isfinite(rounded) && rounded >= minimum && rounded <= maximum;
}

std::span<const GlobalControlDescriptor, kGlobalControls> global_controls() noexcept { return kControls; }

// The array index is not range-checked, so control must be a value that has a row in the table.
const GlobalControlDescriptor& global_control(GlobalControl control) noexcept {
  return kControls[static_cast<std::size_t>(control)];
}

namespace control_memory {

// An absent member passes. The bare rise and fall pairs are wrapped in a Glide so that remembered
// values meet the same limits as a glide in use.
bool validate(const ControlMemory& memory) noexcept {
  if (memory.mono && !Glide::validate(memory.mono->glide)) return false;
  if (memory.linear_glide && !Glide::validate(Glide::linear(memory.linear_glide->rise_semitones_per_second,
                                                            memory.linear_glide->fall_semitones_per_second))) {
    return false;
  }
  if (memory.exponential_glide &&
      !Glide::validate(Glide::exponential(memory.exponential_glide->rise_ms, memory.exponential_glide->fall_ms))) {
    return false;
  }
  // Uses the table's own range, so 440 passes and 0, being below 1e-6, fails.
  return !memory.reference_hz || global_control(GlobalControl::reference_frequency).accepts(*memory.reference_hz);
}

}  // namespace control_memory

}  // namespace qz::synth
