/*
 * Keeps the per-kind tables of effect nodes and uses them to turn an EffectKind into JSON and
 * back. Two arrays indexed by EffectKindCode hold the name, the configuration field and the first
 * schema version. Reading finds the code by name, starts from a zeroed kind and hands the payload
 * to the reader of its one field; writing branches on the same configuration value, so both
 * directions agree on which field a kind carries. The only shared state is these constant tables.
 */
#include "fx-core/graph/document/kind.hpp"

#include <array>

#include "base/check.hpp"
#include "platform/json/record.hpp"

namespace qz::fx {
namespace {

// The one configuration field a kind carries, if any.
enum class Configuration : std::uint8_t { none, eq_mode, capacity, clip_mode, stages, lookahead };

// One row of kKinds: which field read_json and write_json handle for a kind, and the value
// first_schema_version returns.
struct KindInfo {
  Configuration configuration;
  std::uint32_t first_schema;  // kinds 0 to 5 are as old as the format
};

// Indexed by the EffectKindCode value, so the order must follow the enum: swapping two entries
// would read and write one kind under the other's name. Too many entries fail to compile, but too
// few would leave empty names at the end.
constexpr std::array<std::string_view, kEffectKinds> kKindNames = {
    "input",
    "gain",
    "mixer",
    "equalizer",
    "echo",
    "reverb",
    "stereo_width",
    "linked_bus_dynamics",
    "compressor",
    "soft_clipper",
    "chorus",
    "phaser",
    "stereo_delay",
    "room_reverb",
    "de_esser",
    "transient_shaper",
    "stereo_tremolo",
    "auto_pan",
    "flanger",
    "saturation",
    "stereo_chorus",
    "true_peak_limiter",
    "dynamic_equalizer",
    "multiband_compressor",
    "expander",
    "rotary_speaker",
    "stereo_phaser",
    "acoustic_room",
    "pattern_delay",
    "harmonic_drive",
    "resonance_suppressor",
    "octave_synth",
    "stereo_detune",
    "harmonic_tremolo",
    "envelope_filter",
};

// Same index order as kKindNames; the kind names beside the rows are comments that nothing checks.
// For example, phaser has value 11, so kKinds[11] yields stages and version 2. Versions do not
// rise steadily with the code: compressor (8) needs 3 while soft_clipper (9) needs 2, so a version
// cannot be tested by comparing codes.
constexpr std::array<KindInfo, kEffectKinds> kKinds = {{
    {Configuration::none, 1},       // input
    {Configuration::none, 1},       // gain
    {Configuration::none, 1},       // mixer
    {Configuration::eq_mode, 1},    // equalizer
    {Configuration::capacity, 1},   // echo
    {Configuration::none, 1},       // reverb
    {Configuration::none, 2},       // stereo_width
    {Configuration::none, 2},       // linked_bus_dynamics
    {Configuration::none, 3},       // compressor
    {Configuration::clip_mode, 2},  // soft_clipper
    {Configuration::none, 2},       // chorus
    {Configuration::stages, 2},     // phaser
    {Configuration::none, 5},       // stereo_delay
    {Configuration::none, 5},       // room_reverb
    {Configuration::none, 5},       // de_esser
    {Configuration::none, 5},       // transient_shaper
    {Configuration::none, 5},       // stereo_tremolo
    {Configuration::none, 5},       // auto_pan
    {Configuration::none, 5},       // flanger
    {Configuration::none, 5},       // saturation
    {Configuration::none, 5},       // stereo_chorus
    {Configuration::none, 5},       // true_peak_limiter
    {Configuration::none, 5},       // dynamic_equalizer
    {Configuration::none, 6},       // multiband_compressor
    {Configuration::lookahead, 7},  // expander
    {Configuration::none, 8},       // rotary_speaker
    {Configuration::none, 9},       // stereo_phaser
    {Configuration::none, 10},      // acoustic_room
    {Configuration::none, 11},      // pattern_delay
    {Configuration::none, 12},      // harmonic_drive
    {Configuration::none, 13},      // resonance_suppressor
    {Configuration::none, 14},      // octave_synth
    {Configuration::none, 15},      // stereo_detune
    {Configuration::none, 16},      // harmonic_tremolo
    {Configuration::none, 17},      // envelope_filter
}};

// Indexes without a bounds check, so the code must be a declared enumerator.
Configuration configuration(EffectKindCode code) { return kKinds[static_cast<std::size_t>(code)].configuration; }

// The word functions below index these lists by enum value, so each list must keep the value order
// of its enum and cover every value.
constexpr std::string_view kEqWords[] = {"peak", "low_shelf", "high_shelf", "lowpass", "highpass"};
constexpr std::string_view kClipWords[] = {"cubic", "tanh", "hard", "asymmetric"};
constexpr std::string_view kLookaheadWords[] = {"off", "short", "medium", "long"};

constexpr json::EnumSpec kKindSpec{"EffectKind", kKindNames};
constexpr json::EnumSpec kEqSpec{"EqMode", kEqWords};
constexpr json::EnumSpec kClipSpec{"ClipMode", kClipWords};
constexpr json::EnumSpec kLookaheadSpec{"LookaheadMode", kLookaheadWords};

// The record name gives the expectation "struct variant EffectKind::Echo"
// (and "... with 1 element" for a short array), the form every configured
// variant is described by.
constexpr json::Field kModeField[] = {{"mode"}};
constexpr json::Field kCapacityField[] = {{"maximum_delay_ms"}};
constexpr json::Field kStagesField[] = {{"stages"}};
constexpr json::Field kLookaheadField[] = {{"lookahead"}};
constexpr json::RecordSpec kEqualizerRecord{"variant EffectKind::Equalizer", kModeField};
constexpr json::RecordSpec kEchoRecord{"variant EffectKind::Echo", kCapacityField};
constexpr json::RecordSpec kSoftClipperRecord{"variant EffectKind::SoftClipper", kModeField};
constexpr json::RecordSpec kPhaserRecord{"variant EffectKind::Phaser", kStagesField};
constexpr json::RecordSpec kExpanderRecord{"variant EffectKind::Expander", kLookaheadField};

// Reads the one-field record of a kind whose configuration is an enum word. E must be the enum
// that `words` spells, because only the raw byte is stored and the accessor (eq_mode(),
// clip_mode() or lookahead()) casts it back unchecked. With EqMode, "low_shelf" ends as mode 1. An
// unreadable word returns early and leaves kind.mode untouched.
template <class E>
json::Status read_mode(json::Reader& r, const json::RecordSpec& record, const json::EnumSpec& words, EffectKind& kind) {
  // The field index is ignored because the records passed here declare a single field.
  return json::read_record(r, record, [&](std::size_t, json::Reader& v) -> json::Status {
    E mode{};
    if (auto s = json::read_enum(v, words, mode); !s) return s;
    kind.mode = static_cast<std::uint8_t>(mode);
    return {};
  });
}

}  // namespace

std::string_view word(EqMode mode) noexcept { return kEqWords[static_cast<std::size_t>(mode)]; }
std::string_view word(ClipMode mode) noexcept { return kClipWords[static_cast<std::size_t>(mode)]; }
std::string_view word(LookaheadMode mode) noexcept { return kLookaheadWords[static_cast<std::size_t>(mode)]; }

bool EffectKind::configured(EffectKindCode code) noexcept { return configuration(code) != Configuration::none; }

std::string_view EffectKind::name(EffectKindCode code) noexcept { return kKindNames[static_cast<std::size_t>(code)]; }

std::uint32_t EffectKind::first_schema_version(EffectKindCode code) noexcept {
  return kKinds[static_cast<std::size_t>(code)].first_schema;
}

// The position in the table is the code itself: "echo" stands at index 4, which is
// EffectKindCode::echo.
Result<EffectKindCode, std::string> EffectKind::from_name(std::string_view text) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == text) return static_cast<EffectKindCode>(i);
  }
  return std::unexpected(json::unknown_message("variant", text, kKindNames));
}

json::Status EffectKind::read_equalizer(json::Reader& r, EffectKind& kind) {
  return read_mode<EqMode>(r, kEqualizerRecord, kEqSpec, kind);
}

json::Status EffectKind::read_echo(json::Reader& r, EffectKind& kind) {
  // The number is stored as read; this step applies no range of its own.
  return json::read_record(r, kEchoRecord, [&](std::size_t, json::Reader& v) { return v.read(kind.maximum_delay_ms); });
}

json::Status EffectKind::read_soft_clipper(json::Reader& r, EffectKind& kind) {
  return read_mode<ClipMode>(r, kSoftClipperRecord, kClipSpec, kind);
}

json::Status EffectKind::read_phaser(json::Reader& r, EffectKind& kind) {
  return json::read_record(r, kPhaserRecord, [&](std::size_t, json::Reader& v) { return v.read(kind.stages); });
}

json::Status EffectKind::read_expander(json::Reader& r, EffectKind& kind) {
  return read_mode<LookaheadMode>(r, kExpanderRecord, kLookaheadSpec, kind);
}

Result<EffectKind, json::Error> EffectKind::read_json(json::Reader& r) {
  // Taken before read_variant moves the reader, so the error for a missing configuration points at
  // the start of the kind.
  const std::size_t at = r.offset();
  EffectKind kind;
  auto index = json::read_variant(r, kKindSpec, [&](std::size_t variant, json::Reader* payload) -> json::Status {
    // Starts from zeroed fields, so the reader called below sets only its own field and the unused
    // ones stay 0, as equality requires.
    kind = plain(static_cast<EffectKindCode>(variant));
    const Configuration field = configuration(kind.code);
    // Both "gain" and {"gain":null} are accepted here, while {"gain":{}} fails in read_null.
    if (field == Configuration::none) {
      if (payload == nullptr) return {};
      return payload->read_null();
    }
    // A configured kind has no default configuration, so a bare "echo" is refused instead of
    // getting a capacity of 0.
    if (payload == nullptr)
      return std::unexpected(r.error_at(at, "invalid type: unit variant, expected struct variant"));
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a Configuration is added. The none case cannot occur, as it returned above.
    switch (field) {
      case Configuration::none: break;
      case Configuration::eq_mode: return read_equalizer(*payload, kind);
      case Configuration::capacity: return read_echo(*payload, kind);
      case Configuration::clip_mode: return read_soft_clipper(*payload, kind);
      case Configuration::stages: return read_phaser(*payload, kind);
      case Configuration::lookahead: return read_expander(*payload, kind);
    }
    QZ_UNREACHABLE("kinds without configuration were read above");
  });
  // On success the index is not needed, since the callback has already stored the code in kind.
  if (!index) return std::unexpected(std::move(index.error()));
  return kind;
}

void EffectKind::write_json(json::Writer& w) const {
  const Configuration field = configuration(code);
  // {"gain":null} is therefore written back as "gain"; the two forms read as equal kinds.
  if (field == Configuration::none) {
    w.string(name());
    return;
  }
  w.begin_object();
  w.key(name());
  w.begin_object();
  // The keys repeat the field names of the record specs above; changing one side alone would make
  // written kinds unreadable. A phaser with 6 stages becomes {"phaser":{"stages":6}}.
  switch (field) {
    case Configuration::none: break;
    case Configuration::eq_mode: w.member("mode", word(eq_mode())); break;
    case Configuration::capacity:
      w.key("maximum_delay_ms");
      w.number_or_null(maximum_delay_ms);
      break;
    case Configuration::clip_mode: w.member("mode", word(clip_mode())); break;
    case Configuration::stages: w.member("stages", stages); break;
    case Configuration::lookahead: w.member("lookahead", word(lookahead())); break;
  }
  w.end_object();
  w.end_object();
}

}  // namespace qz::fx
