#pragma once
// The compiled program's own copy of the patch document: every piece in
// exactly planned storage (one allocation per non-empty array), so that
// the program's reservation counts it exactly. Texts are held as byte
// arrays: a string's small-buffer storage would not be an allocation of
// its size. Planned and copied on the compiling thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "synth-core/patch/patch.hpp"

namespace qz::synth {

struct StoredMacro {
  std::vector<char> name;
  MappingScalar value;
  std::vector<MacroRoute> routes;
  std::uint32_t id = 0;
  friend bool operator==(const StoredMacro&, const StoredMacro&) = default;
};

struct StoredWavetable {
  std::uint32_t id = 0;
  std::vector<std::vector<float>> frames;
  friend bool operator==(const StoredWavetable&, const StoredWavetable&) = default;
};

struct StoredSpectrum {
  std::uint32_t id = 0;
  std::vector<std::vector<SpectralPartial>> frames;
  friend bool operator==(const StoredSpectrum&, const StoredSpectrum&) = default;
};

// A scale tuning (its name, intervals and keyboard mapping with its degree
// table) or a key-frequency tuning (its name, reference key and table).
struct StoredTuning {
  TuningSpec::Kind kind = TuningSpec::Kind::scale;
  std::vector<char> name;
  std::vector<Interval> intervals;
  KeyboardMapping mapping;
  std::uint8_t reference_key = 0;
  std::vector<std::optional<double>> frequencies_hz;
  friend bool operator==(const StoredTuning&, const StoredTuning&) = default;
};

struct DocumentCopy {
  // The nine pieces, in order.
  std::vector<char> name;
  std::vector<NodeSpec> nodes;
  std::vector<Cable> cables;
  std::vector<ParameterModulation> modulations;
  std::vector<StoredMacro> macros;
  std::vector<StoredWavetable> wavetables;
  std::optional<StoredTuning> tuning;  // none for equal temperament
  std::vector<StoredSpectrum> spectra;
  std::vector<SampleSpec> samples;
  // The patch-level scalars.
  std::uint32_t schema_version = 0;
  ControlPrecision control_precision = ControlPrecision::legacy_f32;
  Precision signal_precision = Precision::legacy_f32;
  Precision parameter_precision = Precision::legacy_f32;
  Precision target_precision = Precision::legacy_f32;
  Precision mapping_precision = Precision::legacy_f32;
  NodeId output = 0;
  VoiceConfig voice;
  EnvelopeLaw voice_envelope_law = EnvelopeLaw::legacy_f32;
  PlayMode play_mode;
  RenderQuality quality = RenderQuality::x1;
  TuningControls tuning_controls;
  std::optional<ControlMemory> control_memory;

  friend bool operator==(const DocumentCopy&, const DocumentCopy&) = default;
};

namespace document_copy {
// The nine pieces with their nested arrays.
[[nodiscard]] Result<dsp::StorageSize, dsp::StorageLayoutError> plan(const Patch& patch) noexcept;
// The copy that plan() counts.
DocumentCopy copy_exact(const Patch& patch);
}  // namespace document_copy

}  // namespace qz::synth
