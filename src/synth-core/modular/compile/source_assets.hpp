#pragma once
// The patch's source assets as the program holds them: spectral banks as
// prepared frames and sample banks as channel tables, each in one shared
// block that owns the exact reservation slice it was built in. The claims
// pass sizes every asset before anything is built; the admission pass
// builds each asset inside its slice of the compile's one reservation.
// Without a budget the assets are prepared directly. A bank that the
// program being replaced already holds, bit for bit, is shared with it and
// claimed only once. A wavetable bank that some node reads through the
// moment law also gets its certified reconstruction, planned with the
// claims and built in its own slice; a sample holds its two channels and its level pyramid, both paid
// from its slice, and a slice that does not match its layout is refused.
// Compiling thread only; the built assets are immutable and shared.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "dsp-core/memory/shared/shared_backing.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "dsp-core/memory/synthesis_budget.hpp"
#include "synth-core/modular/compile/document_copy.hpp"
#include "synth-core/modular/compile/wavetable_bank.hpp"
#include "synth-core/modular/nodes/sample_levels.hpp"
#include "synth-core/patch/admission_error.hpp"
#include "synth-core/patch/assets.hpp"
#include "synth-core/patch/patch.hpp"
#include "synth-core/wavetable/reconstruction/reconstruction.hpp"

namespace qz::synth {

// One partial of a prepared spectral frame: f is the stored phase's
// fractional part (keeping its sign), the step its wrapped distance to the
// same partial of the next frame.
struct PreparedPartial {
  double level_cos = 0;  // level x cos(2 pi f)
  double level_sin = 0;  // level x sin(2 pi f)
  double phase_fraction = 0;
  double phase_step = 0;
  float ratio = 0;
  float level = 0;
  float phase = 0;
  friend bool operator==(const PreparedPartial&, const PreparedPartial&) = default;
};

struct SpectrumLayout {
  std::uint64_t frames = 0;
  std::uint64_t partials = 0;
  dsp::StorageSize size;  // frames + 1 allocations
};

class PreparedSpectrum {
 public:
  struct FramePair {
    std::span<const PreparedPartial> first;
    std::span<const PreparedPartial> second;
    double fraction = 0;
  };

  // 1..=64 frames of one length 1..=64; otherwise InvalidShape.
  [[nodiscard]] static Result<SpectrumLayout, dsp::StorageLayoutError> check_frame_layout(const SpectrumSpec& spectrum);
  // In its own storage; a shape that fails here is a broken invariant.
  static PreparedSpectrum make(const SpectrumSpec& spectrum);
  // Placed in `lease`, which must be exactly the layout's size.
  static PreparedSpectrum prepare_in(const SpectrumLayout& layout, const SpectrumSpec& spectrum,
                                     dsp::SynthesisReservation lease);

  // The two frames around `position` (0..1; not finite is 0) and the
  // fraction between them. Inline: the spectral source reads it every
  // sample.
  FramePair frame_at(double position) const noexcept {
    if (!std::isfinite(position)) position = 0;
    position = std::clamp(position, 0.0, 1.0);
    const std::size_t n = frames_.size();
    const double x = position * static_cast<double>(n - 1);
    // x lies in 0 ..= n - 1, so the conversion cannot overflow, and it
    // truncates to x's floor.
    const auto i = static_cast<std::size_t>(x);
    const std::size_t j = std::min(i + 1, n - 1);
    return {frames_[i], frames_[j], x - static_cast<double>(i)};
  }

  std::uint32_t id() const noexcept { return id_; }
  const std::vector<std::vector<PreparedPartial>>& frames() const noexcept { return frames_; }

 private:
  std::uint32_t id_ = 0;
  std::vector<std::vector<PreparedPartial>> frames_;
  dsp::SynthesisReservation storage_;
};

struct SampleLayout {
  std::uint64_t frames = 0;
  LevelPlan levels;
  dsp::StorageSize size;  // two channel tables of `frames` values and the level pyramid
};

// A sample bank's two channels (a mono bank holds its one channel twice),
// its level pyramid and its playback settings.
class PreparedSample {
 public:
  // 1 or 2 channels, 1..=2097152 points, a whole number of frames;
  // otherwise InvalidShape.
  [[nodiscard]] static Result<SampleLayout, dsp::StorageLayoutError> frame_layout(const SampleSpec& sample);
  // Deinterleaved into ordinary memory; the sample must be admitted.
  static PreparedSample make(const SampleSpec& sample);
  // Deinterleaved into `lease`, which must hold exactly the layout's
  // totals (else InvalidShape); the lease is used up or released.
  [[nodiscard]] static Result<PreparedSample, AdmissionError> prepare_in(const SampleLayout& layout,
                                                                         const SampleSpec& sample,
                                                                         dsp::SynthesisReservation lease);
  // Checked data prepared into halving levels in ordinary memory: more than
  // 2097152 frames or a point beyond +/-4 is refused with its message.
  [[nodiscard]] static Result<PreparedSample, std::string> create(SampleData data, SampleEdge edge,
                                                                  SampleReduction reduction);
  enum class Refusal : std::uint8_t { Mismatch };
  // The levels of `plan` paid by `reservation`: the frames, bytes and
  // allocations must match the plan and the data must be paid from the
  // same budget; a refused reservation goes back to its budget.
  [[nodiscard]] static Result<PreparedSample, Refusal> with_plan(const LevelPlan& plan, SampleData data,
                                                                 SampleEdge edge, SampleReduction reduction,
                                                                 dsp::SynthesisReservation reservation);
  // Whether some point (left first, then right) is not finite or beyond 4
  // in magnitude: the admission rule of every PCM point.
  static bool check_range(std::span<const float> left, std::span<const float> right) noexcept;

  std::uint32_t id() const noexcept { return spec_.id; }
  std::uint32_t sample_rate() const noexcept { return data_.sample_rate; }
  float root_frequency() const noexcept { return spec_.root_frequency; }
  SampleEdge edge() const noexcept { return spec_.edge; }
  SampleReduction reduction() const noexcept { return spec_.reduction; }
  std::uint64_t frames() const noexcept { return data_.frames(); }
  std::span<const float> channel(std::size_t which) const noexcept { return which == 0 ? data_.left : data_.right; }
  std::span<const SampleLevel> stored_levels() const noexcept { return levels_; }
  // The reading view over the source and its levels.
  SampleLevels levels() const noexcept;

 private:
  SampleSpec spec_;  // the settings; its data is not kept
  SampleData data_;
  std::vector<SampleLevel> levels_;
  dsp::SynthesisReservation storage_;  // the level pyramid
};

// One channel of interleaved data: channel 0 takes data[c x i]; channel 1
// data[c x i + 1] for stereo and the same values as channel 0 for mono.
std::vector<float> sample_channel(std::uint64_t frames, std::span<const float> data, std::uint8_t channels,
                                  std::size_t which);
// The prepared partials of every frame of a validated bank.
std::vector<std::vector<PreparedPartial>> prepare_spectral_frames(const SpectrumSpec& spectrum);

// The banks of the program that a compilation replaces, which a bank
// spec of the same identity and bits may share instead of being built.
struct PreviousBanks {
  std::span<const StoredWavetable> wavetable_specs;
  std::span<const StoredSpectrum> spectral_specs;
  std::span<const dsp::SharedBacking<WavetableBank>> wavetables;
  std::span<const dsp::SharedBacking<PreparedSpectrum>> spectra;
};

// A bank shared from the previous program claims nothing (`reused` holds
// it, `size` is zero).
struct WavetableClaim {
  const WavetableSpec* bank = nullptr;
  WavetableBankLayout layout;
  dsp::StorageSize size;  // the layout and the shared block
  dsp::SharedBacking<WavetableBank> reused;
};

// The reconstruction of a bank that a node reads through the moment law:
// its slice is, in this order, the storage, the harmonic work table and
// the rest of the tables.
struct ReconstructionClaim {
  const WavetableSpec* bank = nullptr;
  WavetableStoragePlan storage_plan;
  WavetableReconstructionPlan plan;
  dsp::StorageSize storage;
  dsp::StorageSize work;
  dsp::StorageSize own;
  dsp::StorageSize total;
};

struct SpectrumClaim {
  const SpectrumSpec* spectrum = nullptr;
  SpectrumLayout layout;
  dsp::StorageSize size;  // the layout and the shared block
  dsp::SharedBacking<PreparedSpectrum> reused;
};

struct SampleClaim {
  const SampleSpec* sample = nullptr;
  SampleLayout layout;
  dsp::StorageSize size;
};

struct SourceClaims {
  std::vector<WavetableClaim> wavetables;                           // identity order
  std::vector<std::optional<ReconstructionClaim>> reconstructions;  // one per wavetable; none when no node needs it
  std::vector<SpectrumClaim> spectra;                               // identity order
  std::vector<SampleClaim> samples;                                 // identity order
  dsp::StorageSize missing;                                         // the sum of every claim
  bool default_float_state = true;
};

struct AdmittedSources {
  std::vector<dsp::SharedBacking<WavetableBank>> wavetables;  // identity order
  std::vector<dsp::SharedBacking<PreparedSpectrum>> spectra;
  std::vector<dsp::SharedBacking<PreparedSample>> samples;
  // One per wavetable bank: its reconstruction, or empty when no node reads
  // it through the moment law.
  std::vector<dsp::SharedBacking<WavetableReconstruction>> reconstructions;
  bool default_float_state = true;
};

namespace claims {
// The reconstruction claim of one bank: its storage plan, the tables' plan
// and the three parts of its slice.
[[nodiscard]] Result<ReconstructionClaim, dsp::StorageLayoutError> reconstruction(const WavetableSpec& bank);
// Whether the floating-point control state is the default one: round to
// nearest, every exception masked, no flush-to-zero or denormals-are-zero.
bool default_float_state() noexcept;
// The claims of a patch whose banks node-law assembly has validated; the
// banks `previous` holds are shared rather than claimed.
[[nodiscard]] Result<SourceClaims, AdmissionError> source(const Patch& patch, const PreviousBanks& previous = {});
// Builds every claimed asset in its slice of `reservation`, which must be
// exactly the claims' total; the reservation is used up or released.
[[nodiscard]] Result<AdmittedSources, AdmissionError> admission(const SourceClaims& claims,
                                                                dsp::SynthesisReservation reservation);
// Without a budget: the banks validated and prepared outside any budget,
// or shared from `previous`.
[[nodiscard]] Result<AdmittedSources, AdmissionError> unbudgeted(const Patch& patch,
                                                                 const PreviousBanks& previous = {});
}  // namespace claims

}  // namespace qz::synth
