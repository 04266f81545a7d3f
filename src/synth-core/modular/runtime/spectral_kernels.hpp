#pragma once
// The spectral morph source's kernels: the frames and fractions a run's
// epochs read, a group of partials over epochs of the run that read one
// pair of prepared frames (each partial's ratio and levels blended between
// the two frames by each epoch's fraction, its phase stepped, its sine
// angle, fade and gains for each epoch written to a row per partial), the
// group's terms added to the run's sums, and the partials' contour stages
// stepped a lane each. Each has a scalar member, an AVX2 one (four
// partials or epochs per vector) and most an AVX-512F one (eight), which
// give the same results bit for bit; the best member this machine offers
// is chosen once per process.
// Render thread; nothing allocates, locks or waits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "synth-core/modular/compile/source_assets.hpp"
#include "synth-core/modular/runtime/partial_kernels.hpp"

namespace qz::synth::spectral_kernels {

using partial_kernels::PartialKernel;

// The most partials one call takes.
inline constexpr std::size_t kMaxGroup = 8;

// What the vector members check of a run's epochs: whether every
// fraction lies in [0, 1] and every key frequency is finite and
// nonnegative (`in`), whether every fraction lies strictly between 0 and 1
// (`blends`), whether every phase modulation is +0 (`still`), the largest
// key frequency, and the least and the largest fraction (these three
// meaningful when `in`; the fractions 1 and 0 for no epochs). Plain values,
// so that a caller's array of them costs nothing before check_epochs fills
// it.
struct EpochChecks {
  bool in;
  bool blends;
  bool still;
  double top_key;
  double low_fraction;
  double high_fraction;
};

// The positions of a run's epochs in a bank of `frames` frames (1 to 64),
// epoch e's from its morph input x = inputs[e x stride]: morph =
// clamp(base + depth x, 0, 1), position = last x morph + first x (1 -
// morph), then as PreparedSpectrum::frame_at reads it (0 when not finite,
// clamped to [0, 1]), times frames - 1: its integer part is the index of
// the epoch's first frame, the rest its fraction towards the next.
struct MorphScan {
  double base = 0.0, depth = 0.0, first = 0.0, last = 0.0;
  std::size_t frames = 1;
};
void frame_positions(PartialKernel kernel, const float* inputs, std::size_t stride, const MorphScan& scan,
                     std::span<double> fraction, std::span<std::uint8_t> index) noexcept;
void frame_positions(const float* inputs, std::size_t stride, const MorphScan& scan, std::span<double> fraction,
                     std::span<std::uint8_t> index) noexcept;

// Each epoch's fraction between the two frames, key frequency and phase
// modulation (all spans of one length). A caller that morphs several
// groups over one run may find the epochs' checks once (check_epochs) and
// pass them in `checked`; the results are the same as without.
struct MorphEpochs {
  std::span<const double> fraction, frequency, modulation;
  double rate = 0.0;
  bool cartesian = false;
  const EpochChecks* checked = nullptr;
};

EpochChecks check_epochs(std::span<const double> fraction, std::span<const double> frequency,
                         std::span<const double> modulation) noexcept;

// The group's partials in the first and second frame, and each one's ratio
// multiplier, gain and phase offset (all spans of the group's size).
struct MorphPartials {
  std::span<const PreparedPartial> first, second;
  std::span<const double> multiplier, gain, offset;
};

// Partial i's epoch e at [i x stride + e] of each row set; polar partials
// leave `cosine_gain` alone.
struct MorphRows {
  double* angle = nullptr;
  double* fade = nullptr;
  double* gain = nullptr;
  double* cosine_gain = nullptr;
  std::size_t stride = 0;
};

// For partial i and epoch e, with w the fraction and blend(a, b) = a at w
// 0, b at w 1, else (1 - w) a + w b:
//   scaled = multiplier x blend(ratios), cycles = scaled x frequency / rate,
//   the phase before the step, then phase = wrap(phase + cycles);
//   fade 1 up to 0.4 cycles per sample, 0 from 0.45 on, a smoothstep
//   between (NaN for NaN cycles);
//   polar: gain = blend(levels) x gain, angle = scaled x modulation +
//   2 pi (phase before + (frame phase + offset)), the frame phase the first
//   frame's fraction at w 0, the second's at w 1, else the first's plus w
//   times its step;
//   cartesian: gain = blend(sine levels) x gain, cosine gain the same of
//   the cosine levels, angle = scaled x modulation + 2 pi (phase before +
//   offset).
// An epoch whose fade is 0, or whose gains are all 0, gets fade 0 and angle
// 0. phases.size() is the group's size, at most kMaxGroup.
void morph_terms(PartialKernel kernel, const MorphEpochs& run, const MorphPartials& group, std::span<double> phases,
                 const MorphRows& out) noexcept;
void morph_terms(const MorphEpochs& run, const MorphPartials& group, std::span<double> phases,
                 const MorphRows& out) noexcept;

// The same values in the epoch-major layout of a whole group: partial i's
// epoch e at [e x kMaxGroup + i] of each row set (kMaxGroup x epochs
// values each). Lanes past the group's size hold nothing anyone reads: a
// member may leave them alone or write them. The member reports what it
// knows of the fades it wrote (each form knowing more than the one before,
// so that the least of several reports holds for all of them). With
// `fades_unless_ones`, a member that reports fades of 1 may leave the fade
// rows alone (a caller whose reports all say so reads none of them).
enum class Fades : std::uint8_t {
  any,   // nothing known
  unit,  // each 0 or 1
  ones,  // each 1
};
// With `within` set, the member also writes there whether it knows every
// angle it wrote to lie within filter::elementary::kSineReductionBound in
// magnitude (none NaN), so that the sines may skip their test for one past
// it; false says nothing.
struct MajorRows {
  double* angle = nullptr;
  double* fade = nullptr;
  double* gain = nullptr;
  double* cosine_gain = nullptr;
  bool fades_unless_ones = false;
  bool* within = nullptr;
};
Fades morph_terms_major(PartialKernel kernel, const MorphEpochs& run, const MorphPartials& group,
                        std::span<double> phases, const MajorRows& out) noexcept;
Fades morph_terms_major(const MorphEpochs& run, const MorphPartials& group, std::span<double> phases,
                        const MajorRows& out) noexcept;

// A group's terms added to each epoch's sum in partial order, partial i's
// rows at i x stride (epochs values each): sum += envelope x (gain x sine x
// fade), or cartesian sum += envelope x ((cosine gain x cosine + gain x
// sine) x fade), at each epoch whose fade is not 0. Polar terms read no
// cosines or cosine gains.
struct TermRows {
  const double* envelope = nullptr;
  const double* sines = nullptr;
  const double* cosines = nullptr;
  const double* fade = nullptr;
  const double* gain = nullptr;
  const double* cosine_gain = nullptr;
  std::size_t stride = 0;
};
void add_morph_terms(PartialKernel kernel, std::span<double> sum, const TermRows& rows, std::size_t count,
                     bool cartesian) noexcept;
void add_morph_terms(std::span<double> sum, const TermRows& rows, std::size_t count, bool cartesian) noexcept;

// As add_morph_terms over epoch-major rows (partial i's epoch e at
// [e x kMaxGroup + i]), the first `count` lanes of each epoch read; every
// lane of the epochs summed must be readable. With `steady` (kMaxGroup
// values), partial i's envelope factor is steady[i] at every epoch and
// `envelope` is not read. `fades` tells what is known of the fades read
// (as morph_terms_major reports it): with fades of 0 or 1 a member may
// leave out the product by the fade, and with fades of 1 the test of
// each one too, which changes no bit.
struct MajorTerms {
  const double* envelope = nullptr;
  const double* sines = nullptr;
  const double* cosines = nullptr;
  const double* fade = nullptr;
  const double* gain = nullptr;
  const double* cosine_gain = nullptr;
  const double* steady = nullptr;
  Fades fades = Fades::any;
};
void add_major_terms(PartialKernel kernel, std::span<double> sum, const MajorTerms& terms, std::size_t count,
                     bool cartesian) noexcept;
void add_major_terms(std::span<double> sum, const MajorTerms& terms, std::size_t count, bool cartesian) noexcept;

// The sines (and cosines) of a whole group's epoch-major angles (kMaxGroup
// x epochs values) as sine_run (sine_cosine_run when cartesian) gives
// them, but for the lanes that `silent` names (bit j for lane j), whose
// sines and cosines become +0 and are not taken, where that changes no
// sum that add_major_terms forms with these rows: where each such lane's
// envelope factor is 0 at every epoch and its gains and angles are finite,
// each of its terms is a zero or the product of a NaN fade either way, and
// where no sum is -0, each sum, added to a zero, stays as it is (the sum
// of any number and a number other than -0 is never -0, so neither is any
// partial sum after it). Returns false, having written nothing, where that
// does not hold. `sines` and `cosines` may not be `angle`.
struct LiveTerms {
  const double* angle = nullptr;
  const double* envelope = nullptr;
  const double* steady = nullptr;  // as MajorTerms::steady
  const double* gain = nullptr;
  const double* cosine_gain = nullptr;
  double* sines = nullptr;
  double* cosines = nullptr;
};
[[nodiscard]] bool live_sines(PartialKernel kernel, std::span<const double> sum, const LiveTerms& terms,
                              std::uint32_t silent, bool cartesian) noexcept;
[[nodiscard]] bool live_sines(std::span<const double> sum, const LiveTerms& terms, std::uint32_t silent,
                              bool cartesian) noexcept;

// Contour stages in the middle of their recurrence, one per lane, stepped
// over the epochs of a run: each epoch y = c1 x accumulator + c2 -
// compensation, t = accumulator + y, compensation = (t - accumulator) - y,
// accumulator = t, and the envelope factor of the level clamp(t, 0, 1) x
// span + start for the lane's amount: 1 - amount + amount x (the level
// rounded to binary32), or 1 for an amount of 0. Lane i's factors go to
// envelope[i x stride + e]; `level` ends at the last epoch's level. At
// least one epoch; `count` lanes (at most kMaxGroup) are read.
struct StageLanes {
  std::array<double, kMaxGroup> accumulator{}, compensation{}, c1{}, c2{}, start{}, span{}, amount{}, level{};
};
void step_stages(PartialKernel kernel, StageLanes& lanes, std::size_t count, std::size_t epochs, double* envelope,
                 std::size_t stride) noexcept;
void step_stages(StageLanes& lanes, std::size_t count, std::size_t epochs, double* envelope,
                 std::size_t stride) noexcept;
// The same factors in the epoch-major layout of a whole group: lane i's
// epoch e at envelope[e x kMaxGroup + i]; the lanes past `count` are left
// alone.
void step_stages_major(PartialKernel kernel, StageLanes& lanes, std::size_t count, std::size_t epochs,
                       double* envelope) noexcept;
void step_stages_major(StageLanes& lanes, std::size_t count, std::size_t epochs, double* envelope) noexcept;
// The same factors spread over a whole group's lanes, epoch-major: stage
// lane l's epoch e at envelope[e x kMaxGroup + to[l]] (the lanes `to`
// names distinct, each below kMaxGroup; to.size() stage lanes are read,
// none for an empty `to`), and every lane that no stage lane goes to
// holding fixed[j] (kMaxGroup values) at every epoch: every lane of the
// epochs is written.
void spread_stages(PartialKernel kernel, StageLanes& lanes, std::span<const std::uint8_t> to, std::size_t epochs,
                   const double* fixed, double* envelope) noexcept;
void spread_stages(StageLanes& lanes, std::span<const std::uint8_t> to, std::size_t epochs, const double* fixed,
                   double* envelope) noexcept;

}  // namespace qz::synth::spectral_kernels
