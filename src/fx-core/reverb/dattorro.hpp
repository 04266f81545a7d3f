#pragma once
// DattorroReverb: the reverb node's plate. The input is summed to mono,
// pre-delayed, diffused by four all-passes and circulated through a tank of
// four branches (damping, DC block, modulated all-pass, delay line) mixed by
// a Householder matrix; two output all-pass chains read a stereo wet signal
// from the tank, the wet tone stage finishes it and it is mixed with the dry
// input. Every line is a HistoryRing sized by the layout for the graph's
// sample rate when the node is built; frames, control changes and reset run
// on the audio thread without allocating. Audio in binary32.

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "fx-core/graph/processing/wet_tone.hpp"
#include "fx-core/history/ring.hpp"
#include "fx-core/history/stereo.hpp"

namespace qz::fx {

// The line lengths of the plate at one sample rate, in samples.
struct PlateReverbLayout {
  static constexpr std::size_t kBranches = 4;
  // Rings in build order: pre-delay, 4 diffusers, 4 modulated all-passes,
  // 4 tank lines, output all-passes 677 left, 677 right, 913 left, 913 right.
  static constexpr std::size_t kRings = 17;

  std::uint64_t predelay = 0;
  std::array<std::uint64_t, kBranches> diffusers{};
  std::array<std::uint64_t, kBranches> modulated{};  // base + excursion + 1
  std::array<std::uint64_t, kBranches> modulated_base{};
  std::array<std::uint64_t, kBranches> tank{};
  std::array<std::uint64_t, 2> decay_allpass{};  // 677 and 913 scaled
  std::uint64_t excursion = 0;
  std::array<double, kBranches> lfo_increment{};  // radians per sample
  float sample_rate = 48000.0f;                   // limited to 8000..384000
  std::uint64_t total_bytes = 0;                  // 4 bytes per sample of every ring

  [[nodiscard]] std::array<std::uint64_t, kRings> ring_lengths() const noexcept;
  friend bool operator==(const PlateReverbLayout&, const PlateReverbLayout&) = default;
};

struct ReverbControls {
  double decay = 0.8;
  double damping = 0.4;
  double mix = 0.3;
  double predelay_ms = 20.0;
};

class DattorroReverb {
 public:
  static constexpr double kReferenceRate = 48000.0;
  static constexpr std::uint64_t kPredelayBase = 3072;
  static constexpr std::array<std::uint64_t, 4> kDiffuserBase = {147, 112, 384, 282};
  static constexpr std::array<std::uint64_t, 4> kModulatedBase = {142, 107, 379, 277};
  static constexpr std::array<std::uint64_t, 4> kTankBase = {672, 4453, 1800, 3720};
  static constexpr std::array<std::uint64_t, 2> kDecayAllpassBase = {677, 913};
  static constexpr std::uint64_t kExcursionBase = 4;
  static constexpr std::array<double, 4> kLfoBase = {0.00053, 0.00089, 0.00101, 0.00121};
  static constexpr double kMaximumDecay = 0.999;
  static constexpr double kMaximumDamping = 0.999;
  static constexpr double kMaximumPredelayMs = 200.0;
  static constexpr double kDiffusionGlideSeconds = 0.018;
  static constexpr float kTankCoefficient = 0.618f;
  static constexpr float kOutputCoefficient = 0.5f;
  static constexpr float kOutputGain = 0.7f;
  // The most frames the block step takes through its stages at once.
  static constexpr std::size_t kPart = 64;

  // The line lengths for a rate (8000..384000, 48000 when not finite);
  // a byte count that does not fit the machine word is CapacityOverflow.
  [[nodiscard]] static Result<PlateReverbLayout, dsp::StorageLayoutError> layout(float sample_rate) noexcept;
  // 4 bytes per sample of every ring; only for rates the compiler accepted.
  [[nodiscard]] static std::uint64_t history_bytes(float sample_rate) noexcept;

  // Zeroed rings of the layout (one allocation each), defaults, then the
  // controls and the wet tone applied before any frame.
  DattorroReverb(const PlateReverbLayout& layout, const ReverbControls& controls);

  // Finite values are clamped into their ranges; a non-finite one keeps the
  // stored value.
  void set_controls(const ReverbControls& controls) noexcept;
  void set_damping(double damping) noexcept;
  // Each clamped to 0..1 and, when finite, glides there (at once before the
  // first frame).
  void set_diffusion(double input, double tank) noexcept;
  // Rings, filter states and LFO phases back to their start, diffusions at
  // their targets, wet tone reset.
  void reset() noexcept;

  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept;
  // process_frame over a block in place.
  void process_block(float* left, float* right, std::size_t frames) noexcept;

  WetTone& tone() noexcept { return wet_; }
  [[nodiscard]] float decay() const noexcept { return decay_; }
  [[nodiscard]] float damping() const noexcept { return damping_; }
  [[nodiscard]] float damping_coefficient() const noexcept { return damping_coeff_; }
  [[nodiscard]] float mix() const noexcept { return mix_; }
  [[nodiscard]] float predelay_ms() const noexcept { return predelay_ms_; }
  [[nodiscard]] float input_diffusion() const noexcept { return input_diffusion_.current; }
  [[nodiscard]] float tank_diffusion() const noexcept { return tank_diffusion_.current; }
  [[nodiscard]] std::uint64_t predelay_frames() const noexcept { return predelay_frames_; }
  [[nodiscard]] const std::array<HistoryRing, PlateReverbLayout::kRings>& rings() const noexcept { return rings_; }
  // Samples that are not 0 in all rings together: 0 is a silent tail.
  [[nodiscard]] std::uint64_t nonzero_count() const noexcept;

 private:
  struct Glide {
    float current = 1.0f;
    float target = 1.0f;
  };
  static constexpr std::size_t kPredelay = 0;
  static constexpr std::size_t kDiffuser = 1;
  static constexpr std::size_t kModulated = 5;
  static constexpr std::size_t kTank = 9;
  static constexpr std::size_t kOutput = 13;

  [[nodiscard]] float glide(Glide& g) const noexcept;
  // n glide steps' values.
  void glide_run(Glide& g, float* out, std::size_t n) const noexcept;

  std::array<HistoryRing, PlateReverbLayout::kRings> rings_;
  std::array<std::uint64_t, 4> modulated_base_;
  std::array<float, 4> damping_state_{};
  std::array<float, 4> dc_state_{};
  std::array<float, 4> phase_{};
  std::array<float, 4> increment_{};
  float excursion_;
  float sample_rate_;
  float damping_coeff_ = 0.0f;
  float dc_coeff_;
  float diffusion_coefficient_;
  Glide input_diffusion_;
  Glide tank_diffusion_;
  float decay_ = 0.8f;
  float damping_ = 0.4f;
  float mix_ = 0.3f;
  float predelay_ms_ = 20.0f;
  std::uint64_t predelay_frames_ = 0;
  std::size_t part_ = kPart;
  WetTone wet_;
  bool started_ = false;
};

}  // namespace qz::fx
