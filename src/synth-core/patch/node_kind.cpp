/*
 * Reads, writes and compares node kinds from one table that gives each kind its JSON word, its
 * name and its configuration fields. The kind's code is the index into that table and into the two
 * arrays derived from it, so all three must stay in the same order as the codes. Reading finds the
 * word, then hands each field to a switch on its type, which stores the value in a member shared
 * by many kinds; writing and comparing walk the same field list. A new kind is thus a new row,
 * while a new field type also needs its place in the switches.
 */
#include "synth-core/patch/node_kind.hpp"

#include <array>

#include "platform/json/record.hpp"

namespace qz::synth {
namespace {

// Only reading looks at the shape. Writing and comparing go by field_count, which is 0 for both
// none and empty.
enum class ConfigShape : std::uint8_t {
  none,   // other keys are dropped
  empty,  // other keys are refused: "there are no fields"
  fields,
};

// Says how a value is parsed and also which NodeKind member holds it. The first nine types are
// words stored in selector; the last three are ids stored in asset.
enum class ConfigType : std::uint8_t {
  waveform,
  lfo_shape,
  filter_mode,
  filter_slope,
  comb_mode,
  curve_law,
  math_operation,
  function_generator_mode,
  spectral_interpolation,
  count,
  frequency,
  wavetable_id,
  spectrum_id,
  sample_id,
};

struct ConfigField {
  std::string_view key;
  ConfigType type;
};

// word is what stands in the JSON, variant is the name used in messages. Only the first
// field_count entries of fields are meaningful.
struct KindInfo {
  std::string_view word;
  std::string_view variant;
  ConfigShape shape;
  std::uint8_t field_count;
  std::array<ConfigField, 3> fields;
};

// The row position is the kind's code, so rows cannot be reordered on their own. Fields share
// storage, so a kind can have at most one word, one count, one frequency and one asset id:
// spectral_morph uses count, asset and selector, once each. A second count in a row would
// overwrite the first.
constexpr KindInfo kKinds[kNodeKinds] = {
    {"performance", "Performance", ConfigShape::none, 0, {}},
    {"oscillator", "Oscillator", ConfigShape::fields, 1, {{{"waveform", ConfigType::waveform}}}},
    {"sync_oscillator", "SyncOscillator", ConfigShape::fields, 1, {{{"waveform", ConfigType::waveform}}}},
    {"multi_wave_oscillator", "MultiWaveOscillator", ConfigShape::empty, 0, {}},
    {"wavefolder", "Wavefolder", ConfigShape::empty, 0, {}},
    {"comb_resonator",
     "CombResonator",
     ConfigShape::fields,
     2,
     {{{"minimum_frequency_hz", ConfigType::frequency}, {"mode", ConfigType::comb_mode}}}},
    {"unison",
     "Unison",
     ConfigShape::fields,
     2,
     {{{"waveform", ConfigType::waveform}, {"oscillators", ConfigType::count}}}},
    {"fm_operator", "FmOperator", ConfigShape::none, 0, {}},
    {"additive", "Additive", ConfigShape::fields, 1, {{{"partials", ConfigType::count}}}},
    {"wavetable", "Wavetable", ConfigShape::fields, 1, {{{"bank", ConfigType::wavetable_id}}}},
    {"lfo", "Lfo", ConfigShape::fields, 1, {{{"shape", ConfigType::lfo_shape}}}},
    {"envelope", "Envelope", ConfigShape::none, 0, {}},
    {"filter", "Filter", ConfigShape::fields, 1, {{{"mode", ConfigType::filter_mode}}}},
    {"state_variable_filter", "StateVariableFilter", ConfigShape::none, 0, {}},
    {"ladder_filter", "LadderFilter", ConfigShape::fields, 1, {{{"mode", ConfigType::filter_slope}}}},
    {"filter_bank", "FilterBank", ConfigShape::none, 0, {}},
    {"mixer", "Mixer", ConfigShape::none, 0, {}},
    {"vca", "Vca", ConfigShape::none, 0, {}},
    {"math", "Math", ConfigShape::fields, 1, {{{"operation", ConfigType::math_operation}}}},
    {"noise", "Noise", ConfigShape::none, 0, {}},
    {"colored_noise", "ColoredNoise", ConfigShape::fields, 1, {{{"sections", ConfigType::count}}}},
    {"physical_noise", "PhysicalNoise", ConfigShape::fields, 1, {{{"sections", ConfigType::count}}}},
    {"sample_hold", "SampleHold", ConfigShape::none, 0, {}},
    {"sample_hold_bank", "SampleHoldBank", ConfigShape::fields, 1, {{{"channels", ConfigType::count}}}},
    {"trigger_delay", "TriggerDelay", ConfigShape::fields, 1, {{{"channels", ConfigType::count}}}},
    {"slew", "Slew", ConfigShape::fields, 1, {{{"mode", ConfigType::curve_law}}}},
    {"step_sequencer", "StepSequencer", ConfigShape::none, 0, {}},
    {"musical_clock", "MusicalClock", ConfigShape::none, 0, {}},
    {"sequential_switch", "SequentialSwitch", ConfigShape::fields, 1, {{{"channels", ConfigType::count}}}},
    {"control_sequencer", "ControlSequencer", ConfigShape::fields, 1, {{{"steps", ConfigType::count}}}},
    {"unit_delay", "UnitDelay", ConfigShape::none, 0, {}},
    {"constant", "Constant", ConfigShape::none, 0, {}},
    {"output", "Output", ConfigShape::none, 0, {}},
    {"contour_envelope", "ContourEnvelope", ConfigShape::none, 0, {}},
    {"function_generator",
     "FunctionGenerator",
     ConfigShape::fields,
     2,
     {{{"segments", ConfigType::count}, {"mode", ConfigType::function_generator_mode}}}},
    {"spectral_morph",
     "SpectralMorph",
     ConfigShape::fields,
     3,
     {{{"partials", ConfigType::count},
       {"bank", ConfigType::spectrum_id},
       {"interpolation", ConfigType::spectral_interpolation}}}},
    {"sample_player", "SamplePlayer", ConfigShape::fields, 1, {{{"sample", ConfigType::sample_id}}}},
    {"granular",
     "Granular",
     ConfigShape::fields,
     2,
     {{{"sample", ConfigType::sample_id}, {"grains", ConfigType::count}}}},
};

// The words alone, in row order, because the tagged reader and the unknown-word message take a
// plain list. A position found here is directly a kind's code.
constexpr std::array<std::string_view, kNodeKinds> kWords = [] {
  std::array<std::string_view, kNodeKinds> words{};
  for (std::size_t i = 0; i < kNodeKinds; ++i) words[i] = kKinds[i].word;
  return words;
}();

// The configuration keys of each kind as record fields (all required).
constexpr std::array<std::array<json::Field, 3>, kNodeKinds> kFieldKeys = [] {
  // Built once at compile time, so the span handed to the record reader refers to storage that
  // outlives the call. Slots past field_count stay empty and are cut off by that span.
  std::array<std::array<json::Field, 3>, kNodeKinds> keys{};
  for (std::size_t i = 0; i < kNodeKinds; ++i) {
    for (std::size_t f = 0; f < kKinds[i].field_count; ++f) keys[i][f] = json::Field{kKinds[i].fields[f].key};
  }
  return keys;
}();

// The code is used as an index without a range check, so it must be below kNodeKinds.
const KindInfo& info(NodeKindCode code) noexcept { return kKinds[static_cast<std::size_t>(code)]; }

template <class E>
json::Status read_selector(json::Reader& r, NodeKind& kind) {
  // Parsed into a local of the enum type first, so a word that is not recognised leaves kind
  // unchanged.
  E value{};
  if (auto s = read_config_word(r, value); !s) return s;
  kind.selector = static_cast<std::uint8_t>(value);
  return {};
}

// Differs from read_selector only in the word reader it calls; the result lands in the same
// selector byte.
template <class E>
json::Status read_mode(json::Reader& r, NodeKind& kind) {
  E value{};
  if (auto s = read_mode_word(r, value); !s) return s;
  kind.selector = static_cast<std::uint8_t>(value);
  return {};
}

// Stores one configuration value in the member that its type stands for. For granular, "sample"
// goes to asset and "grains" to count.
json::Status read_field(json::Reader& r, ConfigType type, NodeKind& kind) {
  switch (type) {
    case ConfigType::waveform: return read_selector<Waveform>(r, kind);
    case ConfigType::lfo_shape: return read_selector<LfoShape>(r, kind);
    case ConfigType::filter_mode: return read_mode<FilterMode>(r, kind);
    case ConfigType::filter_slope: return read_mode<FilterSlope>(r, kind);
    case ConfigType::comb_mode: return read_mode<CombMode>(r, kind);
    case ConfigType::curve_law: return read_selector<CurveLaw>(r, kind);
    case ConfigType::math_operation: return read_selector<MathOperation>(r, kind);
    case ConfigType::function_generator_mode: return read_selector<FunctionGeneratorMode>(r, kind);
    case ConfigType::spectral_interpolation: return read_selector<SpectralInterpolation>(r, kind);
    // Partials, oscillators, sections, channels, steps, segments and grains all end up in this one
    // member; the kind tells which of them is meant.
    case ConfigType::count: return r.read(kind.count);
    case ConfigType::frequency: return r.read(kind.minimum_frequency_hz);
    case ConfigType::wavetable_id:
    case ConfigType::spectrum_id:
    case ConfigType::sample_id: return r.read(kind.asset);
  }
  return {};
}

// The counterpart of read_field and must pick the same member for each type. The selector is a
// bare byte, so the type decides which accessor, and so which set of words, is used.
void write_field(json::Writer& w, ConfigType type, const NodeKind& kind) {
  switch (type) {
    case ConfigType::waveform: return write_word(w, kind.waveform());
    case ConfigType::lfo_shape: return write_word(w, kind.lfo_shape());
    case ConfigType::filter_mode: return write_word(w, kind.filter_mode());
    case ConfigType::filter_slope: return write_word(w, kind.filter_slope());
    case ConfigType::comb_mode: return write_word(w, kind.comb_mode());
    case ConfigType::curve_law: return write_word(w, kind.curve_law());
    case ConfigType::math_operation: return write_word(w, kind.math_operation());
    case ConfigType::function_generator_mode: return write_word(w, kind.function_generator_mode());
    case ConfigType::spectral_interpolation: return write_word(w, kind.spectral_interpolation());
    case ConfigType::count: return w.integer(kind.count);
    case ConfigType::frequency: return w.integer(kind.minimum_frequency_hz);
    case ConfigType::wavetable_id:
    case ConfigType::spectrum_id:
    case ConfigType::sample_id: return w.integer(kind.asset);
  }
}

bool same_field(ConfigType type, const NodeKind& a, const NodeKind& b) noexcept {
  switch (type) {
    case ConfigType::count: return a.count == b.count;
    case ConfigType::frequency: return a.minimum_frequency_hz == b.minimum_frequency_hz;
    case ConfigType::wavetable_id:
    case ConfigType::spectrum_id:
    case ConfigType::sample_id: return a.asset == b.asset;
    // Covers the types kept in selector. A new type stored elsewhere needs its own case, or it
    // would be compared by selector without any warning.
    default: return a.selector == b.selector;
  }
}

}  // namespace

// The view points into the constant table, so it stays valid after the NodeKind is gone.
std::string_view NodeKind::word() const noexcept { return info(code).word; }
std::string_view NodeKind::variant_name() const noexcept { return info(code).variant; }

// Expects the JSON word and an exact match: "lfo" is found, "Lfo" is not. On failure the message
// is built with the whole word list.
Result<NodeKindCode, std::string> NodeKind::variant_from_name(std::string_view word) {
  for (std::size_t i = 0; i < kNodeKinds; ++i) {
    if (kWords[i] == word) return static_cast<NodeKindCode>(i);
  }
  return std::unexpected(json::unknown_message("variant", word, kWords));
}

// Compares only the fields that the kind has. Two mixers are equal even if their count members
// differ, while two additive nodes with counts 8 and 16 are not.
bool NodeKind::same_configuration(const NodeKind& a, const NodeKind& b) noexcept {
  if (a.code != b.code) return false;
  const KindInfo& kind = info(a.code);
  for (std::size_t i = 0; i < kind.field_count; ++i) {
    if (!same_field(kind.fields[i].type, a, b)) return false;
  }
  return true;
}

// The callback runs once the word has been matched, and gets its position in kWords.
Result<NodeKind, json::Error> NodeKind::read_json(json::Reader& r) {
  NodeKind kind;
  const json::TaggedSpec spec{"NodeKind", kWords, "type", json::UnknownKeys::skip};
  auto code = json::read_tagged(r, spec, [&](std::size_t variant, json::TaggedBody& body) -> json::Status {
    // Starts from a fresh kind with just the code set, so members the kind has no field for keep
    // their defaults.
    kind = NodeKind{static_cast<NodeKindCode>(variant)};
    const KindInfo& k = kKinds[variant];
    // Leaves the body unread. Extra keys are then dropped under the skip setting, while an empty
    // shape goes on to the record reader with no fields and has them refused.
    if (k.shape == ConfigShape::none) return {};
    // Gives messages the full name, such as "NodeKind::Granular". It is a local, so it lives until
    // the record has been read.
    const std::string name = "NodeKind::" + std::string(k.variant);
    return body.read_record(
        json::RecordSpec{name, std::span(kFieldKeys[variant].data(), k.field_count)},
        [&](std::size_t field, json::Reader& v) { return read_field(v, k.fields[field].type, kind); });
  });
  if (!code) return std::unexpected(std::move(code.error()));
  return kind;
}

// Assigns only after the whole value was read, so the caller's kind is unchanged on an error.
json::Status read_json(json::Reader& r, NodeKind& kind) {
  auto read = NodeKind::read_json(r);
  if (!read) return std::unexpected(std::move(read.error()));
  kind = *read;
  return {};
}

// Puts "type" first and then the fields in table order; granular gives type, sample, grains. A
// kind without fields gives an object with "type" alone.
void NodeKind::write_json(json::Writer& w) const {
  const KindInfo& k = info(code);
  w.begin_object();
  w.member("type", k.word);
  for (std::size_t i = 0; i < k.field_count; ++i) {
    w.key(k.fields[i].key);
    write_field(w, k.fields[i].type, *this);
  }
  w.end_object();
}

}  // namespace qz::synth
