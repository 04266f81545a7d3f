/*
 * Turns a wavetable bank into band-limited mip tables and derives one error bound over all of
 * them. A plan is made first and sizes each level; the build then takes that plan with a lease of
 * exactly its size, or an empty one. The plan only points at the bank, so the bank must stay alive
 * and unchanged until the build returns. The build transforms each frame once and resynthesizes it
 * for each level from that spectrum. The harmonic template is made last, from finished storage,
 * which it keeps alive by a reference of its own.
 */
#include "synth-core/wavetable/reconstruction/storage/plan.hpp"

#include <bit>
#include <cmath>

#include "base/check.hpp"
#include "fft-core/prepared/prepared_fft.hpp"

namespace qz::synth {
namespace {

using dsp::RealInterval;
using dsp::StorageLayoutError;
using dsp::StorageSize;
namespace iv = dsp::interval;

// This also caps the frame length at 4096 samples, since the finest limit is n / 2 - 1: 2047 for
// 4096.
constexpr std::uint64_t kLargestTableHarmonic = 2047;  // 32 a stays within 65504

Result<std::uint64_t, StorageLayoutError> times(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return std::unexpected(StorageLayoutError::CapacityOverflow);
  return out;
}

// One allocation per frame table and one for the array of table handles; an empty array counts as
// no allocation. Three frames at a = 127 take 3 * 64 * 4096 + 3 * 16 = 786480 bytes in 4
// allocations.
Result<StorageSize, StorageLayoutError> level_charge(const WavetableMipLevel& level) noexcept {
  auto tables = times(level.frames, level.table_bytes);
  if (!tables) return std::unexpected(tables.error());
  StorageSize charge{*tables, level.table_bytes != 0 ? level.frames : 0};
  auto with_handles = StorageSize::plus(charge, {level.table_vector_bytes, level.table_vector_bytes != 0 ? 1u : 0u});
  if (!with_handles) return std::unexpected(with_handles.error());
  return *with_handles;
}

// Each bound one step outward (a zero bound to the smallest subnormal of
// the side); NaN gives the whole line.
RealInterval widen(const RealInterval& x) noexcept {
  if (std::isnan(x.lower) || std::isnan(x.upper)) return RealInterval::whole();
  return {iv::step_down(x.lower), iv::step_up(x.upper)};
}

// Largest of the values, from 0, NaN skipped.
void keep_largest(double& largest, double value) noexcept {
  if (value > largest) largest = value;
}

}  // namespace

std::string_view name(MixturePreparationError error) noexcept {
  switch (error) {
    case MixturePreparationError::InvalidRate: return "InvalidRate";
    case MixturePreparationError::UnsupportedArithmetic: return "UnsupportedArithmetic";
    case MixturePreparationError::HarmonicPreparation: return "HarmonicPreparation";
    case MixturePreparationError::TaylorPreparation: return "TaylorPreparation";
    case MixturePreparationError::ReaderPreparation: return "ReaderPreparation";
    case MixturePreparationError::NonfiniteBounds: return "NonfiniteBounds";
  }
  QZ_UNREACHABLE("mixture preparation error");
}

Result<WavetableStoragePlan, StorageLayoutError> WavetableStoragePlan::plan_banks(const WavetableSpec& bank) {
  // The validation message is dropped here and the caller sees only InvalidShape; from_bank
  // validates first itself to keep the text.
  if (!wavetable_bank::validate(std::span<const WavetableSpec>(&bank, 1))) {
    return std::unexpected(StorageLayoutError::InvalidShape);
  }
  const std::uint64_t frames = bank.frames.size();
  const std::uint64_t n = bank.frames.front().size();
  WavetableStoragePlan plan;
  plan.bank = &bank;
  StorageSize total;
  // For n = 256 the limits run 127, 63, 31, 15, 7, 3, 1. The shift keeps a + 1 a power of two once
  // the first one is, so a length such as 12 (a = 5, 192 points) is refused in the first round.
  for (std::uint64_t a = n / 2 - 1;; a >>= 1) {
    if (a > kLargestTableHarmonic || !std::has_single_bit(32 * (a + 1))) {
      return std::unexpected(StorageLayoutError::InvalidShape);
    }
    const std::uint64_t points = 32 * (a + 1);
    const WavetableMipLevel level{frames, 16 * frames, points, 64 * points, a, points};
    auto charge = level_charge(level);
    if (!charge) return std::unexpected(charge.error());
    auto sum = StorageSize::plus(total, *charge);
    if (!sum) return std::unexpected(sum.error());
    total = *sum;
    plan.levels.push_back(level);
    if (a == 1) break;
  }
  plan.level_count = plan.levels.size();
  plan.level_array_bytes = 24 * plan.level_count;
  // The array of levels is one more allocation. Two frames of 256 samples give 7 * (2 + 1) + 1 =
  // 22 allocations in all.
  auto with_array = StorageSize::plus(total, {plan.level_array_bytes, 1});
  if (!with_array) return std::unexpected(with_array.error());
  plan.storage = *with_array;
  return plan;
}

std::vector<double> WavetableStoragePlan::level_samples(std::span<const double> spectrum_re,
                                                        std::span<const double> spectrum_im,
                                                        const WavetableMipLevel& level) {
  const std::size_t n = spectrum_re.size();
  const std::size_t p = level.transform_size;
  // Bins grow with the transform length, so they are rescaled from n to p. A cosine of amplitude
  // 0.3 has 0.3 * 128 = 38.4 in its bin at n = 256 and needs 0.3 * 2048 = 614.4 at p = 4096, a
  // ratio of 16.
  const double ratio = static_cast<double>(p) / static_cast<double>(n);
  std::vector<double> re(p, 0.0);
  std::vector<double> im(p, 0.0);
  for (std::size_t k = 1; k <= level.harmonics; ++k) {
    re[k] = ratio * spectrum_re[k];
    im[k] = ratio * spectrum_im[k];
    // The mirrored bins keep the spectrum conjugate symmetric, so the result is real up to
    // rounding and `im` can be dropped. Bin 0 and the bins above the limit stay zero, which
    // removes the mean and the Nyquist bin.
    re[p - k] = ratio * spectrum_re[n - k];
    im[p - k] = ratio * spectrum_im[n - k];
  }
  const fft::PreparedFft<double> inverse(p);
  inverse.inverse_whole(re, im);
  return re;
}

dsp::SharedBacking<WavetableStorage> WavetableStoragePlan::build(const WavetableStoragePlan& plan,
                                                                 dsp::SynthesisReservation lease) {
  if (!lease.empty()) {
    QZ_CHECK(lease.size() == plan.storage,
             "wavetable storage lease: StorageSize { bytes: %llu, allocations: %llu } != StorageSize { bytes: %llu, "
             "allocations: %llu }",
             static_cast<unsigned long long>(lease.bytes()), static_cast<unsigned long long>(lease.allocations()),
             static_cast<unsigned long long>(plan.storage.bytes),
             static_cast<unsigned long long>(plan.storage.allocations));
  }
  const WavetableSpec& bank = *plan.bank;
  QZ_CHECK(!bank.frames.empty(), "wavetable storage of a bank without frames");
  const std::size_t n = bank.frames.front().size();
  // The spectra are computed once, before the level loop, because each level reads the same ones.
  // The first frame's length stands for all frames, which must be equally long.
  const fft::PreparedFft<double> forward(n);
  std::vector<std::vector<double>> re(bank.frames.size());
  std::vector<std::vector<double>> im(bank.frames.size());
  for (std::size_t j = 0; j < bank.frames.size(); ++j) {
    re[j].assign(bank.frames[j].begin(), bank.frames[j].end());
    im[j].assign(n, 0.0);
    forward.forward_whole(re[j], im[j]);
  }
  WavetableStorage storage;
  storage.levels.reserve(plan.levels.size());
  for (const WavetableMipLevel& level : plan.levels) {
    WavetableStorage::Level built;
    built.harmonics = level.harmonics;
    built.tables.frames.reserve(bank.frames.size());
    for (std::size_t j = 0; j < bank.frames.size(); ++j) {
      const std::vector<double> samples = level_samples(re[j], im[j], level);
      built.tables.frames.push_back(dsp::PeriodicTable::prepare(samples, level.points));
    }
    storage.levels.push_back(std::move(built));
  }
  storage.identity = bank.id;
  storage.simd_level = dsp::SimdLevel::detect();
  // The lease moves into the storage and returns to its budget when the last holder goes. That is
  // why the backing below gets an empty reservation.
  storage.lease = std::move(lease);
  return dsp::SharedBacking<WavetableStorage>::from_reservation({}, std::move(storage));
}

Result<PreparedWavetable, std::string> PreparedWavetable::from_bank(const WavetableSpec& bank) {
  if (auto valid = wavetable_bank::validate(std::span<const WavetableSpec>(&bank, 1)); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  auto plan = WavetableStoragePlan::plan_banks(bank);
  // This relies on validation accepting no bank that plan_banks refuses; a change to either rule
  // must keep that.
  QZ_CHECK(plan.has_value(), "validated reconstruction shape");
  return PreparedWavetable{WavetableStoragePlan::build(*plan, {})};
}

std::optional<HarmonicTemplate> HarmonicTemplate::build(const dsp::SharedBacking<WavetableStorage>& storage) {
  HarmonicTemplate out;
  double c = 0;
  double d = 0;
  out.levels.reserve(storage->levels.size());
  for (const WavetableStorage::Level& level : storage->levels) {
    Level certified;
    certified.harmonics = level.harmonics;
    certified.certificates.reserve(level.tables.frames.size());
    for (std::size_t j = 0; j < level.tables.frames.size(); ++j) {
      auto certificate = dsp::FrameGrid::frame_at(level.tables, j, level.harmonics);
      if (!certificate) return std::nullopt;
      keep_largest(c, certificate->total_error);
      keep_largest(d, certificate->amplitude_bound);
      certified.certificates.push_back(std::move(*certificate));
    }
    out.levels.push_back(std::move(certified));
  }
  // c is the largest table error and d the largest amplitude over all levels and frames. h bounds
  // the rounding on values up to d + c, and m does so again once they have grown by h; the bound
  // is the upper end of c + h + m. With d = 1 and c = 0, h and m are about 7 * 2^-53 each, so the
  // bound is about 1.6e-15.
  const RealInterval cc = RealInterval::point(c);
  const RealInterval g = iv::add(RealInterval::point(d), cc);
  const RealInterval h = interval::chained_roundoff_bound(g);
  const RealInterval l = iv::add(g, h);
  const RealInterval m = interval::chained_roundoff_bound(l);
  const RealInterval o = iv::add(cc, h);
  out.bound = iv::add(o, m).upper;
  if (!std::isfinite(out.bound)) return std::nullopt;
  out.storage = storage.retain();
  return out;
}

namespace interval {

// Adds up the errors of three rounded results in a row, of sizes about 2 x, 2 x and 3 x, each
// taking in the error before it. An error is at most u times the size, plus eta for results too
// small for a relative bound. For x = 1 that is 2 u + 2 u + 3 u = 7 u; for x = 0 the eta terms
// keep the upper end above 0.
dsp::RealInterval chained_roundoff_bound(const dsp::RealInterval& x) noexcept {
  constexpr RealInterval u = RealInterval{0x1p-53, 0x1p-53};
  constexpr RealInterval eta = RealInterval{iv::kSmallestSubnormal, iv::kSmallestSubnormal};
  const RealInterval x2 = widen({2.0 * x.lower, 2.0 * x.upper});
  const RealInterval e1 = iv::add(widen(iv::mul(x2, u)), eta);
  const RealInterval s = iv::add(x2, e1);
  const RealInterval e2 = iv::add(widen(iv::mul(s, u)), eta);
  const RealInterval y = iv::add(x, iv::add(s, e2));
  const RealInterval e3 = iv::add(widen(iv::mul(y, u)), eta);
  return iv::add(iv::add(e1, e2), e3);
}

}  // namespace interval

namespace asset_admission {

std::string mixture_error(MixturePreparationError kind) {
  return "wavetable mixture preparation: " + std::string(name(kind));
}

std::string harmonic_error() { return mixture_error(MixturePreparationError::HarmonicPreparation); }

}  // namespace asset_admission
}  // namespace qz::synth
