/*
 * Turns a reconstruction and a rate into the fade entries that reads are classified against.
 * MixtureGeometry::make checks the rate and works out how many bytes the level array needs, so
 * that a caller can reserve them. MixturePlan::bind_rate then takes that lease, computes the
 * entries and refuses them when a value is negative or not finite. Geometry and plan both retain
 * the reconstruction, and frame_table returns pointers into its tables without copying.
 */
#include "synth-core/wavetable/reconstruction/mixture/plan.hpp"

#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "base/check.hpp"

namespace qz::synth {
namespace {

bool admissible(double x) noexcept { return std::isfinite(x) && x >= 0.0; }

}  // namespace

namespace mixture {
bool default_arithmetic() noexcept {
#if defined(__SSE__)
  // The mask keeps denormals-are-zero, the exception masks, the rounding mode and flush-to-zero;
  // 0x1f80 is all six exceptions masked with the rest clear.
  return (_mm_getcsr() & 0xffc0u) == 0x1f80u;
#else
  return true;
#endif
}
}  // namespace mixture

Result<MixtureGeometry, MixturePreparationError> MixtureGeometry::make(
    const dsp::SharedBacking<WavetableReconstruction>& reconstruction, double rate) {
  if (!(rate > 0.0) || !std::isfinite(rate)) return std::unexpected(MixturePreparationError::InvalidRate);
  if (!mixture::default_arithmetic()) return std::unexpected(MixturePreparationError::UnsupportedArithmetic);
  const std::uint64_t levels = reconstruction->taylor_levels.size();
  // Below 2^58 levels, 32 bytes each stays under 2^63, so the product cannot wrap.
  QZ_CHECK(levels < (std::uint64_t{1} << 58), "validated template has addressable mip geometry");
  return MixtureGeometry{reconstruction.retain(), rate, levels, 32 * levels};
}

std::vector<MixtureLevel> MixturePlan::level_entries(const WavetableReconstruction& reconstruction, double cutoff) {
  const auto& levels = reconstruction.taylor_levels;
  std::vector<MixtureLevel> out;
  out.reserve(levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const double harmonics = static_cast<double>(levels[i].harmonics);
    // With cutoff 400 and limits 127 and 63, level 0 fades from 1.575 to 3.150 and level 1 from
    // 3.150 to 6.349, so one fade begins where the previous one ends.
    const double start = i == 0 ? cutoff / harmonics * 0.5 : cutoff / static_cast<double>(levels[i - 1].harmonics);
    const double jump = i < reconstruction.level_jump_bounds.size() ? reconstruction.level_jump_bounds[i] : 0.0;
    out.push_back({levels[i].harmonics, start, cutoff / harmonics - start, jump});
  }
  return out;
}

Result<MixturePlan, MixturePreparationError> MixturePlan::bind_rate(const MixtureGeometry& geometry,
                                                                    dsp::SynthesisReservation lease) {
  if (!mixture::default_arithmetic()) return std::unexpected(MixturePreparationError::UnsupportedArithmetic);
  if (!lease.empty()) {
    const dsp::StorageSize want{geometry.bytes, geometry.bytes != 0 ? 1u : 0u};
    QZ_CHECK(lease.size() == want, "rate binding geometry lease mismatch");
  }
  const double cutoff = 0.45 * geometry.rate;
  std::vector<MixtureLevel> levels = level_entries(*geometry.reconstruction, cutoff);
  // A level with more harmonics than the one before it gets a negative width, which is refused
  // here as well.
  bool finite = admissible(cutoff);
  for (const MixtureLevel& l : levels) {
    finite = finite && admissible(l.fade_start) && admissible(l.fade_width) && admissible(l.jump_bound);
  }
  if (!finite) return std::unexpected(MixturePreparationError::NonfiniteBounds);  // the lease goes with it
  return MixturePlan{geometry.reconstruction.retain(), std::move(levels), geometry.rate, cutoff, std::move(lease)};
}

const dsp::PeriodicTable* MixturePlan::frame_table(const MixturePlan& plan, std::uint64_t level,
                                                   std::uint64_t frame) noexcept {
  // A default-built plan has rate zero and stops here, before its reconstruction is dereferenced.
  if (!(plan.rate > 0.0) || !std::isfinite(plan.rate)) return nullptr;
  const auto& levels = plan.reconstruction->storage->levels;
  if (level >= levels.size()) return nullptr;
  const auto& tables = levels[level].tables.frames;
  if (frame >= tables.size()) return nullptr;
  return &tables[frame];
}

}  // namespace qz::synth
