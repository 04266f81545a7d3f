/*
 * Turns a patch's wavetable, spectrum and sample specs into prepared banks, in two passes when
 * there is a budget. `source` validates the specs, works out what each asset will occupy and sums
 * whatever the previous program cannot share into `missing`. `admission` then takes one
 * reservation of exactly that sum, cuts a slice per claim and builds inside it, so the sizes
 * worked out in the first pass must agree with what the builders allocate in the second.
 * `unbudgeted` runs the same validation and preparation with no reservation. Shape errors travel
 * back as results, while broken internal agreements stop at a `QZ_CHECK`.
 */
#include "synth-core/modular/compile/source_assets.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "base/check.hpp"
#include "dsp-core/memory/exact_layout.hpp"
#include "synth-core/modular/compile/shared_banks.hpp"

namespace qz::synth {
namespace {

using dsp::StorageLayoutError;
using dsp::StorageSize;

// Truncation rounds toward zero, so the result keeps the sign of the phase: 2.25 gives 0.25 and
// -1.25 gives -0.25. The result lies strictly between -1 and 1 for a finite phase.
double fraction_of(double phase) noexcept { return phase - std::trunc(phase); }

// The full price of a shared asset: its own arrays plus the block that `SharedBacking` places it
// in. `admission` splits the slice back into these same two parts, so both passes must use the
// same block layout. An overflowing sum comes back as an error.
Result<StorageSize, StorageLayoutError> with_block(StorageSize arrays, StorageSize block) noexcept {
  return StorageSize::plus(arrays, block);
}

void check_lease(const dsp::SynthesisReservation& lease, StorageSize want, const char* what) {
  // An empty lease means the asset lives in ordinary memory, as when `PreparedSpectrum::make`
  // passes `{}`, so there is nothing to compare. Any other lease must match in bytes and in
  // allocation count; a larger one is refused too.
  if (lease.empty()) return;
  QZ_CHECK(lease.size() == want,
           "%s: StorageSize { bytes: %llu, allocations: %llu } != StorageSize { bytes: %llu, allocations: %llu }", what,
           static_cast<unsigned long long>(lease.bytes()), static_cast<unsigned long long>(lease.allocations()),
           static_cast<unsigned long long>(want.bytes), static_cast<unsigned long long>(want.allocations));
}

// Whether a wavetable node reads bank `id` through the moment law.
bool reads_reconstructed(const Patch& patch, std::uint32_t id) noexcept {
  return std::any_of(patch.nodes.begin(), patch.nodes.end(), [&](const NodeSpec& node) {
    // The kind is tested first because `wavetable_bank()` is meant for wavetable nodes; the short
    // circuit keeps other nodes from reaching it.
    return node.kind.code == NodeKindCode::wavetable && node.kind.wavetable_bank().value == id &&
           node.phase_source_law == PhaseSourceLaw::moment20;
  });
}

AdmissionError preparation_error(MixturePreparationError kind) {
  return AdmissionError::invalid(asset_admission::mixture_error(kind));
}

// The reconstruction of a claimed bank in its slice: the storage, the
// template, then the tables in the work table's part and the rest.
Result<dsp::SharedBacking<WavetableReconstruction>, AdmissionError> admit_reconstruction(
    const ReconstructionClaim& claim, dsp::SynthesisReservation slice) {
  const auto shape = [] { return AdmissionError::layout(StorageLayoutError::InvalidShape); };
  if (slice.size() != claim.total) return std::unexpected(shape());
  // The takes follow the order of the slice: storage, then work. Each one shrinks `slice`, so
  // after both of them what is left must equal `claim.own`, and the check below confirms it before
  // anything is built.
  auto storage_part = slice.take(claim.storage);
  if (!storage_part) return std::unexpected(shape());
  auto work_part = slice.take(claim.work);
  if (!work_part) return std::unexpected(shape());
  if (slice.size() != claim.own) return std::unexpected(shape());
  const auto storage = WavetableStoragePlan::build(claim.storage_plan, std::move(*storage_part));
  const std::optional<HarmonicTemplate> harmonic = HarmonicTemplate::build(storage);
  // A template that cannot be built is reported as invalid content, not as a layout error, because
  // the sizes have already matched by this point.
  if (!harmonic) return std::unexpected(AdmissionError::invalid(asset_admission::harmonic_error()));
  // By now `slice` holds just the `own` part, so it can be handed over whole as the reservation
  // for the remaining tables.
  auto built = WavetableReconstruction::build(*harmonic, claim.plan, std::move(*work_part), std::move(slice));
  if (!built) return std::unexpected(preparation_error(built.error()));
  return std::move(*built);
}

}  // namespace

std::vector<std::vector<PreparedPartial>> prepare_spectral_frames(const SpectrumSpec& spectrum) {
  const auto& frames = spectrum.frames;
  std::vector<std::vector<PreparedPartial>> out;
  // Reserving here and for each frame below gives one allocation for the outer vector and one per
  // frame, which is what `check_frame_layout` counts. Growing the vectors step by step would break
  // that agreement with the lease.
  out.reserve(frames.size());
  for (std::size_t m = 0; m < frames.size(); ++m) {
    const auto& frame = frames[m];
    // The last frame is its own successor, so its partials get a phase step of 0; the bank does
    // not wrap back to frame 0. The subtraction cannot underflow, since the loop body runs only
    // when there is at least one frame.
    const auto& next = frames[std::min(m + 1, frames.size() - 1)];
    QZ_CHECK(next.size() >= frame.size(), "index out of range: next spectral frame holds %zu partials of %zu",
             next.size(), frame.size());
    std::vector<PreparedPartial> prepared;
    prepared.reserve(frame.size());
    for (std::size_t j = 0; j < frame.size(); ++j) {
      const SpectralPartial& p = frame[j];
      const double f = fraction_of(p.phase);
      double d = fraction_of(next[j].phase) - f;
      // Both fractions lie in (-1, 1), so their difference can reach almost 2 in magnitude.
      // Dropping whole turns and then shifting by one turn leaves the shortest way round, in
      // [-0.5, 0.5). From 0.9 to 0.1 the difference is -0.8, which becomes 0.2. From -0.75 to 0.75
      // it is 1.5, then 0.5, and the tie goes to -0.5.
      d -= std::trunc(d);
      if (d >= 0.5) {
        d -= 1.0;
      } else if (d < -0.5) {
        d += 1.0;
      }
      const double angle = 2.0 * std::numbers::pi * f;
      // The level is folded into the cosine and sine here, so a reader of the frame needs no
      // trigonometry for the starting phase. The phase is also kept as written, whole turns
      // included, beside its fraction.
      prepared.push_back({p.level * std::cos(angle), p.level * std::sin(angle), f, d, p.ratio, p.level, p.phase});
    }
    out.push_back(std::move(prepared));
  }
  return out;
}

// Accepts a bank only if all frames have the same number of partials. `prepare_spectral_frames`
// depends on this when it reads partial j of the next frame, and the size below depends on it when
// it counts one equal array per frame.
Result<SpectrumLayout, StorageLayoutError> PreparedSpectrum::check_frame_layout(const SpectrumSpec& spectrum) {
  const auto& frames = spectrum.frames;
  if (frames.empty() || frames.size() > kMaxSpectralFrames) return std::unexpected(StorageLayoutError::InvalidShape);
  const std::size_t p = frames[0].size();
  if (p == 0 || p > kMaxSpectralPartials) return std::unexpected(StorageLayoutError::InvalidShape);
  for (const auto& frame : frames) {
    if (frame.size() != p) return std::unexpected(StorageLayoutError::InvalidShape);
  }
  auto outer = dsp::array_size<std::vector<PreparedPartial>>(frames.size());
  auto inner = dsp::array_size<PreparedPartial>(p);
  if (!outer || !inner) return std::unexpected(StorageLayoutError::CapacityOverflow);
  // The sum starts with the outer array of vectors and adds one partial array per frame, checking
  // each addition for overflow. Three frames of four partials make one array of 3 vectors and
  // three arrays of 4 partials, so 4 allocations.
  StorageSize size = *outer;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    auto sum = StorageSize::plus(size, *inner);
    if (!sum) return std::unexpected(sum.error());
    size = *sum;
  }
  return SpectrumLayout{frames.size(), p, size};
}

// For a spec that has already passed validation: a bad shape stops at the check instead of
// returning an error. The empty lease makes `prepare_in` skip its size comparison.
PreparedSpectrum PreparedSpectrum::make(const SpectrumSpec& spectrum) {
  auto layout = check_frame_layout(spectrum);
  QZ_CHECK(layout.has_value(), "validated spectral construction shape");
  return prepare_in(*layout, spectrum, {});
}

PreparedSpectrum PreparedSpectrum::prepare_in(const SpectrumLayout& layout, const SpectrumSpec& spectrum,
                                              dsp::SynthesisReservation lease) {
  // The lease is compared before any partial is prepared, and it is moved into the result at the
  // end, so the bank holds its reservation for as long as it holds the frames.
  check_lease(lease, layout.size, "complete spectral payload reservation");
  QZ_CHECK(layout.frames == spectrum.frames.size(), "planned spectral frame count");
  PreparedSpectrum out;
  out.id_ = spectrum.id;
  out.frames_ = prepare_spectral_frames(spectrum);
  out.storage_ = std::move(lease);
  return out;
}

std::vector<float> sample_channel(std::uint64_t frames, std::span<const float> data, std::uint8_t channels,
                                  std::size_t which) {
  // Mono data has no second channel, so the offset stays 0 and both requests return the same
  // values. In stereo, the right value of frame 3 is at 2 x 3 + 1 = 7.
  const std::size_t offset = channels == 2 ? which : 0;
  std::vector<float> out;
  out.reserve(frames);
  for (std::uint64_t i = 0; i < frames; ++i) {
    const std::size_t at = channels * i + offset;
    QZ_CHECK(at < data.size(), "index out of range: sample channel reads %zu of %zu", at, data.size());
    out.push_back(data[at]);
  }
  return out;
}

Result<SampleLayout, StorageLayoutError> PreparedSample::frame_layout(const SampleSpec& sample) {
  const std::size_t points = sample.pcm.size();
  // The channel test comes first, so the remainder below divides by 1 or 2 and not by 0. An odd
  // number of stereo points is refused because its last frame would lack a right value.
  if ((sample.channels != 1 && sample.channels != 2) || points == 0 || points > kMaxSamplePoints ||
      points % sample.channels != 0) {
    return std::unexpected(StorageLayoutError::InvalidShape);
  }
  const std::uint64_t frames = points / sample.channels;
  auto channel = dsp::array_size<float>(frames);
  if (!channel) return std::unexpected(channel.error());
  // Two tables are counted whatever the channel count, because a mono bank is stored as two equal
  // channels. Six stereo points and three mono points both give 3 frames and two tables of 3
  // floats.
  auto both = StorageSize::plus(*channel, *channel);
  if (!both) return std::unexpected(both.error());
  auto levels = SampleLevels::plan(frames);
  if (!levels) return std::unexpected(levels.error());
  auto total = StorageSize::plus(*both, levels->size());
  if (!total) return std::unexpected(total.error());
  return SampleLayout{frames, *levels, *total};
}

// True means the data must be refused, not that it passed. The finite test is needed on its own
// because a NaN compares false with the limit; exactly +4 or -4 is still accepted.
bool PreparedSample::check_range(std::span<const float> left, std::span<const float> right) noexcept {
  const auto offends = [](float v) { return !std::isfinite(v) || std::fabs(v) > kSampleAmplitudeLimit; };
  return std::any_of(left.begin(), left.end(), offends) || std::any_of(right.begin(), right.end(), offends);
}

SampleLevels PreparedSample::levels() const noexcept {
  SampleLevels v;
  v.source_left = data_.left;
  v.source_right = data_.right;
  v.stored = levels_;
  // Any reduction other than `balanced_f64` reads through the ordered kernels, so a new
  // `SampleReduction` value would silently land there.
  v.kernels = spec_.reduction == SampleReduction::balanced_f64 ? &dsp::sample_sinc::SincKernels::balanced()
                                                               : &dsp::sample_sinc::SincKernels::ordered();
  v.looped = spec_.edge == SampleEdge::periodic;
  return v;
}

namespace {

// The settings of a prepared sample without the interleaved data, which
// the channels replace.
SampleSpec settings_of(const SampleSpec& sample) {
  // A fresh spec is filled field by field so that the PCM is not copied along. A setting added to
  // `SampleSpec` has to be copied here as well, or the prepared sample will report its default.
  SampleSpec s;
  s.id = sample.id;
  s.sample_rate = sample.sample_rate;
  s.root_frequency = sample.root_frequency;
  s.channels = sample.channels;
  s.edge = sample.edge;
  s.reduction = sample.reduction;
  return s;
}

}  // namespace

PreparedSample PreparedSample::make(const SampleSpec& sample) {
  auto layout = frame_layout(sample);
  QZ_CHECK(layout.has_value(), "validated sample construction shape");
  PreparedSample out;
  out.spec_ = settings_of(sample);
  // Both channels must be in place before the levels are built from them. The null plan asks for
  // levels without a budget, and `storage_` stays empty.
  out.data_.left = sample_channel(layout->frames, sample.pcm, sample.channels, 0);
  out.data_.right = sample_channel(layout->frames, sample.pcm, sample.channels, 1);
  out.data_.sample_rate = sample.sample_rate;
  out.levels_ = SampleLevels::build(out.data_.left, out.data_.right, sample.edge, nullptr);
  return out;
}

Result<PreparedSample, AdmissionError> PreparedSample::prepare_in(const SampleLayout& layout, const SampleSpec& sample,
                                                                  dsp::SynthesisReservation lease) {
  // The sample is validated again and its layout worked out afresh, so a layout claimed for other
  // data or a lease of another size is refused before any table is filled.
  if (auto own = SampleBanks::validate_sample(sample); !own) return std::unexpected(std::move(own.error()));
  const auto shape = std::unexpected(AdmissionError::layout(StorageLayoutError::InvalidShape));
  auto current = frame_layout(sample);
  if (!current || current->frames != layout.frames || lease.size() != layout.size || current->size != layout.size) {
    return shape;
  }
  // Two tables of 4-byte floats cost 8 bytes per frame in 2 allocations: 1000 frames take 8000
  // bytes. This part pays for the channels and goes with the data; what stays in `lease` must be
  // exactly the level pyramid, as `with_plan` compares it with the plan's totals.
  auto channels = lease.take({8 * layout.frames, 2});
  if (!channels) return shape;
  auto data = SampleData::with_reservation(sample_channel(layout.frames, sample.pcm, sample.channels, 0),
                                           sample_channel(layout.frames, sample.pcm, sample.channels, 1),
                                           sample.sample_rate, std::move(*channels));
  if (!data) return shape;
  auto prepared = with_plan(layout.levels, std::move(*data), sample.edge, sample.reduction, std::move(lease));
  if (!prepared) return shape;
  // `with_plan` knows only the rate, edge and reduction, and sets the channel count to 2.
  // Replacing the settings restores the id, the root frequency and the channel count of the spec.
  prepared->spec_ = settings_of(sample);
  return std::move(*prepared);
}

Result<PreparedSample, std::string> PreparedSample::create(SampleData data, SampleEdge edge,
                                                           SampleReduction reduction) {
  if (data.frames() > kMaxSampleFrames) return std::unexpected(std::string("sample exceeds 2097152 source frames"));
  // `check_range` answers true for offending data, hence the refusal on true.
  if (check_range(data.left, data.right)) {
    return std::unexpected(std::string("sample amplitudes must be finite and within +/-4"));
  }
  PreparedSample out;
  // The data arrives already split into two channels, so the count is 2. The id and root frequency
  // are not known here and keep their defaults.
  out.spec_.sample_rate = data.sample_rate;
  out.spec_.channels = 2;
  out.spec_.edge = edge;
  out.spec_.reduction = reduction;
  out.data_ = std::move(data);
  out.levels_ = SampleLevels::build(out.data_.left, out.data_.right, edge, nullptr);
  return out;
}

Result<PreparedSample, PreparedSample::Refusal> PreparedSample::with_plan(const LevelPlan& plan, SampleData data,
                                                                          SampleEdge edge, SampleReduction reduction,
                                                                          dsp::SynthesisReservation reservation) {
  // The data must already carry its own reservation, and from the same budget as the one for the
  // levels. The channels and the pyramid are thus paid separately but charged to one place.
  if (data.frames() != plan.source_frames || reservation.bytes() != plan.total_bytes ||
      reservation.allocations() != plan.allocations || data.reservation.empty() ||
      data.reservation.budget() != reservation.budget()) {
    reservation.release();
    return std::unexpected(Refusal::Mismatch);
  }
  PreparedSample out;
  out.spec_.sample_rate = data.sample_rate;
  out.spec_.channels = 2;
  out.spec_.edge = edge;
  out.spec_.reduction = reduction;
  out.data_ = std::move(data);
  // `data` has been moved from by now, so the levels are built from the tables in `out`.
  out.levels_ = SampleLevels::build(out.data_.left, out.data_.right, edge, &plan);
  out.storage_ = std::move(reservation);
  return out;
}

namespace claims {

bool default_float_state() noexcept {
#if defined(__SSE__)
  constexpr unsigned kFlags = 0x3F;
  // The low six bits of MXCSR are sticky exception flags that ordinary arithmetic raises, so they
  // are masked out before comparing. With only the inexact flag raised, 0x1FA0 becomes 0x1F80 and
  // counts as default; with flush-to-zero on, 0x9F80 does not.
  return (_mm_getcsr() & ~kFlags) == 0x1F80;
#else
  // No control register is read in a build without SSE, so the answer is fixed.
  return true;
#endif
}

Result<ReconstructionClaim, StorageLayoutError> reconstruction(const WavetableSpec& bank) {
  auto storage_plan = WavetableStoragePlan::plan_banks(bank);
  if (!storage_plan) return std::unexpected(storage_plan.error());
  // The table plan is derived from the levels of the storage plan, so it has to be made before
  // that plan is moved into the claim.
  auto plan = WavetableReconstructionPlan::plan(WavetableReconstructionPlan::shapes(storage_plan->levels));
  if (!plan) return std::unexpected(plan.error());
  ReconstructionClaim claim{&bank, std::move(*storage_plan), std::move(*plan), {}, {}, {}, {}};
  // These three sizes are the ones `admit_reconstruction` cuts from its slice, and their checked
  // sum is the slice itself. A further part would have to be added both here and there.
  claim.storage = claim.storage_plan.storage;
  claim.work = claim.plan.taylor.work;
  claim.own = claim.plan.rest;
  const StorageSize parts[] = {claim.storage, claim.work, claim.own};
  auto total = StorageSize::sum(parts);
  if (!total) return std::unexpected(total.error());
  claim.total = *total;
  return claim;
}

Result<SourceClaims, AdmissionError> source(const Patch& patch, const PreviousBanks& previous) {
  // The claims keep pointers to the specs, and `admission` reads through them, so the specs must
  // stay alive and in place until the banks are built.
  SourceClaims c;
  c.default_float_state = default_float_state();
  auto wavetables = wavetable_bank::validate(patch.wavetables);
  if (!wavetables) return std::unexpected(AdmissionError::invalid(std::move(wavetables.error())));
  auto spectra = SpectrumBanks::validate(patch.spectra);
  if (!spectra) return std::unexpected(std::move(spectra.error()));
  auto samples = SampleBanks::validate(patch.samples);
  if (!samples) return std::unexpected(std::move(samples.error()));
  // Adds one asset to the running total, refusing an overflow. Every size added here must be taken
  // again in `admission`, which ends by checking that nothing is left over.
  const auto add = [&](StorageSize size) -> Result<void, AdmissionError> {
    auto sum = StorageSize::plus(c.missing, size);
    if (!sum) return std::unexpected(AdmissionError::layout(sum.error()));
    c.missing = *sum;
    return {};
  };
  for (const WavetableSpec* w : *wavetables) {
    auto layout = WavetableBank::layout(*w);
    if (!layout) return std::unexpected(AdmissionError::layout(layout.error()));
    // A bank found in the previous program keeps a zero size and adds nothing to `missing`. Its
    // layout has still been checked, so a bad shape is refused either way.
    if (auto shared = shared_banks::find_wavetable(*w, previous)) {
      c.wavetables.push_back({w, *layout, {}, std::move(*shared)});
      continue;
    }
    auto size = with_block(layout->size, dsp::SharedBacking<WavetableBank>::layout());
    if (!size) return std::unexpected(AdmissionError::layout(size.error()));
    if (auto r = add(*size); !r) return std::unexpected(std::move(r.error()));
    c.wavetables.push_back({w, *layout, *size, {}});
  }
  c.reconstructions.reserve(c.wavetables.size());
  for (const WavetableSpec* w : *wavetables) {
    // An empty entry holds the place of a bank that needs no reconstruction, so index i refers to
    // the same bank in both lists. The test ignores reuse: a shared bank that is read through the
    // moment law still has its reconstruction claimed and built anew.
    if (!reads_reconstructed(patch, w->id)) {
      c.reconstructions.emplace_back();
      continue;
    }
    auto claim = reconstruction(*w);
    if (!claim) return std::unexpected(AdmissionError::layout(claim.error()));
    if (auto r = add(claim->total); !r) return std::unexpected(std::move(r.error()));
    c.reconstructions.push_back(std::move(*claim));
  }
  for (const SpectrumSpec* s : *spectra) {
    auto layout = PreparedSpectrum::check_frame_layout(*s);
    if (!layout) return std::unexpected(AdmissionError::layout(layout.error()));
    if (auto shared = shared_banks::find_spectrum(*s, previous)) {
      c.spectra.push_back({s, *layout, {}, std::move(*shared)});
      continue;
    }
    auto size = with_block(layout->size, dsp::SharedBacking<PreparedSpectrum>::layout());
    if (!size) return std::unexpected(AdmissionError::layout(size.error()));
    if (auto r = add(*size); !r) return std::unexpected(std::move(r.error()));
    c.spectra.push_back({s, *layout, *size, {}});
  }
  // Samples are not looked up in `previous`, so each one is claimed and prepared again on every
  // compile.
  for (const SampleSpec* s : *samples) {
    auto layout = PreparedSample::frame_layout(*s);
    if (!layout) return std::unexpected(AdmissionError::layout(layout.error()));
    auto size = with_block(layout->size, dsp::SharedBacking<PreparedSample>::layout());
    if (!size) return std::unexpected(AdmissionError::layout(size.error()));
    if (auto r = add(*size); !r) return std::unexpected(std::move(r.error()));
    c.samples.push_back({s, *layout, *size});
  }
  return c;
}

Result<AdmittedSources, AdmissionError> admission(const SourceClaims& claims, dsp::SynthesisReservation reservation) {
  // An empty reservation is accepted only when nothing is missing, for instance when all banks are
  // shared and no sample or reconstruction is claimed.
  QZ_CHECK(!reservation.empty() || claims.missing == StorageSize{},
           "explicit source preparation consumes its reservation");
  QZ_CHECK(reservation.size() == claims.missing,
           "complete missing-source reservation: StorageSize { bytes: %llu, allocations: %llu } != StorageSize { "
           "bytes: %llu, allocations: %llu }",
           static_cast<unsigned long long>(reservation.bytes()),
           static_cast<unsigned long long>(reservation.allocations()),
           static_cast<unsigned long long>(claims.missing.bytes),
           static_cast<unsigned long long>(claims.missing.allocations));
  AdmittedSources out;
  out.default_float_state = claims.default_float_state;
  out.wavetables.reserve(claims.wavetables.size());
  out.spectra.reserve(claims.spectra.size());
  out.samples.reserve(claims.samples.size());
  // A slice of the claim's size: the asset's arrays, then its block.
  const auto slices = [&](StorageSize size, StorageSize block)
      -> Result<std::pair<dsp::SynthesisReservation, dsp::SynthesisReservation>, AdmissionError> {
    auto slice = reservation.take(size);
    if (!slice) return std::unexpected(AdmissionError::layout(StorageLayoutError::InvalidShape));
    // The block's share is cut off first, leaving the arrays' share in `slice`. With a claim of
    // 1064 bytes in 3 allocations and a block of 64 bytes in 1, the builder receives 1000 bytes in
    // 2, which is the exact layout size it insists on.
    auto head = slice->take(block);
    if (!head) return std::unexpected(AdmissionError::layout(StorageLayoutError::InvalidShape));
    return std::pair{std::move(*head), std::move(*slice)};
  };
  for (const WavetableClaim& claim : claims.wavetables) {
    // A reused bank has no slice to take. The claims are const, so another share of the bank is
    // retained instead of moving the handle out.
    if (claim.reused) {
      out.wavetables.push_back(claim.reused.retain());
      continue;
    }
    auto parts = slices(claim.size, dsp::SharedBacking<WavetableBank>::layout());
    if (!parts) return std::unexpected(std::move(parts.error()));
    out.wavetables.push_back(dsp::SharedBacking<WavetableBank>::from_reservation(
        std::move(parts->first), WavetableBank::build_in(claim.layout, *claim.bank, std::move(parts->second))));
  }
  for (const SpectrumClaim& claim : claims.spectra) {
    if (claim.reused) {
      out.spectra.push_back(claim.reused.retain());
      continue;
    }
    auto parts = slices(claim.size, dsp::SharedBacking<PreparedSpectrum>::layout());
    if (!parts) return std::unexpected(std::move(parts.error()));
    out.spectra.push_back(dsp::SharedBacking<PreparedSpectrum>::from_reservation(
        std::move(parts->first),
        PreparedSpectrum::prepare_in(claim.layout, *claim.spectrum, std::move(parts->second))));
  }
  for (const SampleClaim& claim : claims.samples) {
    auto parts = slices(claim.size, dsp::SharedBacking<PreparedSample>::layout());
    if (!parts) return std::unexpected(std::move(parts.error()));
    // Unlike the other two builders, this one can refuse its input, so the sample is built and
    // checked before it goes into its shared block.
    auto sample = PreparedSample::prepare_in(claim.layout, *claim.sample, std::move(parts->second));
    if (!sample) return std::unexpected(std::move(sample.error()));
    out.samples.push_back(
        dsp::SharedBacking<PreparedSample>::from_reservation(std::move(parts->first), std::move(*sample)));
  }
  out.reconstructions.reserve(claims.reconstructions.size());
  // Reconstructions are taken last here, though `source` adds them before the spectra. The order
  // does not affect the total, as each take is by size alone.
  for (const std::optional<ReconstructionClaim>& claim : claims.reconstructions) {
    if (!claim) {
      out.reconstructions.emplace_back();
      continue;
    }
    auto slice = reservation.take(claim->total);
    if (!slice) return std::unexpected(AdmissionError::layout(StorageLayoutError::InvalidShape));
    auto built = admit_reconstruction(*claim, std::move(*slice));
    if (!built) return std::unexpected(std::move(built.error()));
    out.reconstructions.push_back(std::move(*built));
  }
  // Catches a mismatch between the passes: a size added to `missing` without a matching take
  // leaves a remainder and stops here.
  QZ_CHECK(reservation.size() == StorageSize{}, "complete asset plan consumed");
  reservation.release();
  return out;
}

Result<AdmittedSources, AdmissionError> unbudgeted(const Patch& patch, const PreviousBanks& previous) {
  auto wavetables = wavetable_bank::validate(patch.wavetables);
  if (!wavetables) return std::unexpected(AdmissionError::invalid(std::move(wavetables.error())));
  auto spectra = SpectrumBanks::validate(patch.spectra);
  if (!spectra) return std::unexpected(std::move(spectra.error()));
  auto samples = SampleBanks::validate(patch.samples);
  if (!samples) return std::unexpected(std::move(samples.error()));
  AdmittedSources out;
  out.default_float_state = default_float_state();
  for (const WavetableSpec* w : *wavetables) {
    // The layout is worked out only for its error. Checking all wavetables and spectra first means
    // a bad shape is returned as a result before any bank is prepared.
    if (auto layout = WavetableBank::layout(*w); !layout)
      return std::unexpected(AdmissionError::layout(layout.error()));
  }
  for (const SpectrumSpec* s : *spectra) {
    if (auto layout = PreparedSpectrum::check_frame_layout(*s); !layout) {
      return std::unexpected(AdmissionError::layout(layout.error()));
    }
  }
  out.wavetables = shared_banks::reuse_wavetables(*wavetables, previous);
  out.spectra = shared_banks::reuse_spectra(*spectra, previous);
  for (const SampleSpec* s : *samples) {
    if (auto layout = PreparedSample::frame_layout(*s); !layout) {
      return std::unexpected(AdmissionError::layout(layout.error()));
    }
    // `make` stops the program on a bad shape, so the layout check above must come first. The
    // empty reservation marks a block outside any budget.
    out.samples.push_back(dsp::SharedBacking<PreparedSample>::from_reservation({}, PreparedSample::make(*s)));
  }
  out.reconstructions.reserve(wavetables->size());
  for (const WavetableSpec* w : *wavetables) {
    // As in `source`, an empty entry keeps this list in step with the wavetables.
    if (!reads_reconstructed(patch, w->id)) {
      out.reconstructions.emplace_back();
      continue;
    }
    auto prepared = PreparedWavetable::from_bank(*w);
    if (!prepared) return std::unexpected(AdmissionError::invalid("invalid wavetable: " + prepared.error()));
    auto built = WavetableReconstruction::from_storage(prepared->storage);
    if (!built) return std::unexpected(preparation_error(built.error()));
    out.reconstructions.push_back(std::move(*built));
  }
  return out;
}

}  // namespace claims
}  // namespace qz::synth
