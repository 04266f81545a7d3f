#pragma once
// The stored form of one modular-synthesizer sound: one JSON document of 22
// keys. Reading checks only form, size (64 MiB) and nesting (128 levels);
// value ranges and cross-references are checked at admission. The written
// bytes are part of the format (the sound library fingerprints them): keys
// in declaration order, defaults left out where the record says so, pretty
// layout with a two-space indent, shortest round-trip numbers.
//
// Every record is read into its typed form (cables.hpp, voice.hpp,
// play_mode.hpp, assets.hpp, tuning/model.hpp). The load-time rules refuse
// a patch holding a number that could not be written back (a binary32
// beyond its range reads as an infinity), so every patch from_json accepts
// writes again.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "synth-core/patch/admission_error.hpp"
#include "synth-core/patch/assets.hpp"
#include "synth-core/patch/cables.hpp"
#include "synth-core/patch/enums.hpp"
#include "synth-core/patch/node_spec.hpp"
#include "synth-core/patch/play_mode.hpp"
#include "synth-core/patch/tally.hpp"
#include "synth-core/patch/voice.hpp"
#include "synth-core/patch/write_error.hpp"
#include "synth-core/tuning/model.hpp"

namespace qz::synth {

inline constexpr std::size_t kPatchMaxBytes = 67'108'864;  // 64 MiB, read and written
inline constexpr std::size_t kPatchMaxDepth = 128;
inline constexpr std::size_t kPatchInitialBuffer = 128;
// Schemas read: 1 to 46; those up to 26 are admitted as 27.
inline constexpr std::uint32_t kOldestSchema = 1;
inline constexpr std::uint32_t kLiftedSchema = 27;
inline constexpr std::uint32_t kNewestSchema = 46;

struct Patch {
  std::uint32_t schema_version = 0;
  ControlPrecision control_precision = ControlPrecision::legacy_f32;
  Precision signal_precision = Precision::legacy_f32;
  Precision parameter_precision = Precision::legacy_f32;
  Precision target_precision = Precision::legacy_f32;
  Precision mapping_precision = Precision::legacy_f32;
  std::string name;
  std::vector<NodeSpec> nodes;
  std::vector<Cable> cables;
  std::vector<ParameterModulation> modulations;
  NodeId output = 0;
  VoiceConfig voice;
  EnvelopeLaw voice_envelope_law = EnvelopeLaw::legacy_f32;
  PlayMode play_mode;
  std::vector<MacroSpec> macros;
  RenderQuality quality = RenderQuality::x1;
  std::vector<WavetableSpec> wavetables;
  TuningSpec tuning;
  TuningControls tuning_controls;
  std::optional<ControlMemory> control_memory;
  std::vector<SpectrumSpec> spectra;
  std::vector<SampleSpec> samples;

  // Reads the document and hands it to the load-time rules.
  [[nodiscard]] static Result<Patch, AdmissionError> from_json(std::string_view bytes);
  // The reading alone: size check, JSON form, only white space after it.
  [[nodiscard]] static Result<Patch, AdmissionError> parse_json(std::string_view bytes);
  // The load-time rules, first failure wins: the binary64 rules, the binary64
  // parameter rule, the schema gates (newest first), the rules of schemas 1
  // to 3, the schema range; an old schema is then lifted to 27. The last step
  // of from_json; the compiler runs it again on a patch below schema 27.
  [[nodiscard]] static Result<Patch, AdmissionError> check_precision_rules(Patch patch);
  // The gates of schemas 39 down to 5: a feature newer than the patch's schema.
  [[nodiscard]] static Result<void, AdmissionError> check_schema_semantics(const Patch& patch);
  // "unsupported schema <v>" outside `oldest` to the newest schema.
  [[nodiscard]] static Result<void, AdmissionError> check_schema_range(std::uint32_t version, std::uint32_t oldest);

  // The binary64 rules in order: targets, parameter maps, mappings and, with
  // at least one node, filter, function, FM and oscillator numerics.
  [[nodiscard]] Result<void, AdmissionError> check_binary64_rules() const;
  [[nodiscard]] Result<void, AdmissionError> check_target_precision() const;
  [[nodiscard]] Result<void, AdmissionError> check_parameter_map_precision() const;
  [[nodiscard]] Result<void, AdmissionError> check_mapping_precision() const;
  [[nodiscard]] Result<void, AdmissionError> check_filter_precision() const;
  [[nodiscard]] Result<void, AdmissionError> check_function_precision() const;
  [[nodiscard]] Result<void, AdmissionError> check_fm_precision() const;
  [[nodiscard]] Result<void, AdmissionError> check_oscillator_precision() const;
  // Binary64 parameters need schema 40 and binary64 graph signals.
  [[nodiscard]] Result<void, AdmissionError> check_binary64_parameters() const;

  // Sets the mapping law and converts every mapping value to it (binary32
  // widened exactly, binary64 rounded to nearest).
  void set_mapping_precision(bool binary64);

  // Adds the patch-wide value words, modulation routes and monophonic
  // state; the caller then tallies each node in order.
  void tally_parameters(ProgramSizeTally& tally) const;

  // The first number of any record that would be written as null.
  NonFinite non_finite_field() const;

  // The patch as one object in the writer's layout.
  WriteStatus write_json(json::Writer& w) const;
  // The patch alone as bytes: pretty layout, at most 64 MiB.
  [[nodiscard]] Result<std::string, PatchWriteError> to_json() const;

  friend bool operator==(const Patch&, const Patch&) = default;
};

namespace wiring {
// True when the node at `index` (a valid index) is a UnitDelay.
bool node_matches_kind(const Patch& patch, std::size_t index) noexcept;
}  // namespace wiring

}  // namespace qz::synth
