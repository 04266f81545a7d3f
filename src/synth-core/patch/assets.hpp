#pragma once
// The audio assets a patch carries: recorded samples (played by sample
// player and granular nodes), spectral frame sets (played by spectral morph
// nodes) and wavetable banks (played by wavetable nodes), each named by an
// identity unique within its list. The reader takes the form only; the
// bank checks below run at admission and return the banks in ascending
// identity order.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "synth-core/patch/admission_error.hpp"
#include "synth-core/patch/enums.hpp"
#include "synth-core/patch/node_kind.hpp"
#include "synth-core/patch/spectral_frame_error.hpp"
#include "synth-core/patch/write_error.hpp"

namespace qz::synth {

// PCM points interleaved by frame (left, right, ... for stereo).
struct SampleSpec {
  std::uint32_t id = 0;
  std::uint32_t sample_rate = 0;
  float root_frequency = 0;
  std::uint8_t channels = 0;
  std::vector<float> pcm;
  SampleEdge edge = SampleEdge::clamp;
  SampleReduction reduction = SampleReduction::ordered_f64;
  friend bool operator==(const SampleSpec&, const SampleSpec&) = default;
};

struct SpectralPartial {
  float ratio = 0;
  float level = 0;
  float phase = 0;
  friend bool operator==(const SpectralPartial&, const SpectralPartial&) = default;
};

struct SpectrumSpec {
  std::uint32_t id = 0;
  std::vector<std::vector<SpectralPartial>> frames;
  // Equal identity and frames, every partial's three words equal bit for
  // bit (0.0 and -0.0 differ, equal NaN patterns match).
  bool same_as(std::uint32_t other_id, std::span<const std::vector<SpectralPartial>> other_frames) const noexcept;
  friend bool operator==(const SpectrumSpec&, const SpectrumSpec&) = default;
};

// Frames of one cycle each.
struct WavetableSpec {
  std::uint32_t id = 0;
  std::vector<std::vector<float>> frames;
  // Equal identity and frames whose samples are equal bit for bit.
  bool same_as(std::uint32_t other_id, std::span<const std::vector<float>> other_frames) const noexcept;
  friend bool operator==(const WavetableSpec&, const WavetableSpec&) = default;
};

[[nodiscard]] json::Status read_json(json::Reader& r, SampleSpec& sample);
[[nodiscard]] json::Status read_json(json::Reader& r, SpectralPartial& partial);
[[nodiscard]] json::Status read_json(json::Reader& r, SpectrumSpec& spectrum);
[[nodiscard]] json::Status read_json(json::Reader& r, WavetableSpec& wavetable);

NonFinite non_finite_field(const SampleSpec& sample);
NonFinite non_finite_field(const SpectrumSpec& spectrum);
NonFinite non_finite_field(const WavetableSpec& wavetable);
WriteStatus write_json(json::Writer& w, const SampleSpec& sample);
WriteStatus write_json(json::Writer& w, const SpectrumSpec& spectrum);
WriteStatus write_json(json::Writer& w, const WavetableSpec& wavetable);

// Bank limits.
inline constexpr std::size_t kMaxSampleBanks = 16;
inline constexpr std::size_t kMaxSamplePoints = 2'097'152;
inline constexpr std::uint32_t kSampleRateRange[2] = {8000, 384000};
inline constexpr float kSampleRootRange[2] = {1.0f, 384000.0f};
inline constexpr float kSampleMaxMagnitude = 4.0f;
inline constexpr std::size_t kMaxSpectralBanks = 16;
inline constexpr std::size_t kMaxSpectralPoints = 4096;
inline constexpr std::size_t kMaxSpectralFrames = 64;
inline constexpr std::size_t kMaxSpectralPartials = 64;
inline constexpr float kSpectralMaxRatio = 64.0f;
inline constexpr float kSpectralMaxLevel = 4.0f;
inline constexpr float kSpectralMaxPhase = 1.0f;
inline constexpr std::size_t kMaxWavetableBanks = 16;
inline constexpr std::size_t kMaxWavetableFrames = 32;
inline constexpr std::size_t kWavetableFrameSizeRange[2] = {256, 4096};
inline constexpr std::size_t kMaxWavetableSamples = 65536;
inline constexpr float kWavetableMaxMagnitude = 4.0f;

// Validated banks in ascending identity order, looked up by identity.
template <class Spec>
struct AssetIndex {
  std::vector<const Spec*> sorted;

  const Spec* find(std::uint32_t id) const noexcept;
};

struct SampleBanks {
  // At most 16, distinct identities, at most 2097152 points in all, then
  // each sample's rate, root, shape and points.
  [[nodiscard]] static Result<std::vector<const SampleSpec*>, AdmissionError> validate(
      std::span<const SampleSpec> samples);
  [[nodiscard]] static Result<AssetIndex<SampleSpec>, AdmissionError> index(std::span<const SampleSpec> samples);
  // One sample's own rules ("invalid sample 7 ...").
  [[nodiscard]] static Result<void, AdmissionError> validate_sample(const SampleSpec& sample);
};

struct SpectrumBanks {
  // At most 16, distinct identities, at most 4096 partials in all, then
  // each spectrum's frames (a spectral frame error).
  [[nodiscard]] static Result<std::vector<const SpectrumSpec*>, AdmissionError> validate(
      std::span<const SpectrumSpec> spectra);
  [[nodiscard]] static Result<AssetIndex<SpectrumSpec>, AdmissionError> index(std::span<const SpectrumSpec> spectra);
};

namespace spectral_bank {
// 1..=64 frames of one length 1..=64; ratios 0 ..= 64 (not NaN), levels
// finite in +/-4, phases finite in +/-1; the first violation.
[[nodiscard]] Result<void, SpectralFrameError> check_frames(const SpectrumSpec& spectrum);
}  // namespace spectral_bank

namespace wavetable_bank {
// The banks sorted by identity, or the first rule's message ("at most 16
// wavetable banks", ...).
[[nodiscard]] Result<std::vector<const WavetableSpec*>, std::string> validate(std::span<const WavetableSpec> banks);
}  // namespace wavetable_bank

}  // namespace qz::synth
