#pragma once
// The storage of a wavetable bank read through certified reconstruction:
// a ladder of mip levels, finest first, each with one band-limited
// periodic table per frame (P = 32 (a + 1) points of eight binary64
// columns for a level keeping harmonics 1..a), planned to the byte and
// allocation before it is built, then the harmonic certificate of every
// table with one overall rounding bound. Built on the preparing thread;
// immutable and shared afterwards.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "dsp-core/enclosure/packed.hpp"
#include "dsp-core/interval/real_interval.hpp"
#include "dsp-core/memory/shared/shared_backing.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "dsp-core/memory/synthesis_budget.hpp"
#include "dsp-core/periodic/frame_grid.hpp"
#include "dsp-core/periodic/harmonic_certificate.hpp"
#include "synth-core/patch/assets.hpp"

namespace qz::synth {

// The error of preparing a reconstructed wavetable, shown by its name.
enum class MixturePreparationError : std::uint8_t {
  InvalidRate = 0,
  UnsupportedArithmetic = 1,
  HarmonicPreparation = 2,
  TaylorPreparation = 3,
  ReaderPreparation = 4,
  NonfiniteBounds = 5,
};
std::string_view name(MixturePreparationError error) noexcept;

// One level of a storage plan.
struct WavetableMipLevel {
  std::uint64_t frames = 0;              // F
  std::uint64_t table_vector_bytes = 0;  // 16 F, the per-frame table handles
  std::uint64_t points = 0;              // P = 32 (a + 1)
  std::uint64_t table_bytes = 0;         // 64 P
  std::uint64_t harmonics = 0;           // a
  std::uint64_t transform_size = 0;      // P
  friend bool operator==(const WavetableMipLevel&, const WavetableMipLevel&) = default;
};

struct WavetableStoragePlan;

// The prepared periodic tables of every level, in plan order.
struct WavetableStorage {
  struct Level {
    dsp::FrameGrid tables;  // one per frame, frame order
    std::uint64_t harmonics = 0;
  };
  dsp::SynthesisReservation lease;  // empty when built outside a budget
  std::vector<Level> levels;
  std::uint32_t identity = 0;
  dsp::SimdLevel simd_level;
};

struct WavetableStoragePlan {
  std::vector<WavetableMipLevel> levels;  // finest first
  const WavetableSpec* bank = nullptr;    // borrowed
  std::uint64_t level_count = 0;
  std::uint64_t level_array_bytes = 0;  // 24 L
  dsp::StorageSize storage;             // the whole storage, exactly

  // The bank validated alone and its ladder N/2 - 1, N/4 - 1, ..., 1.
  [[nodiscard]] static Result<WavetableStoragePlan, dsp::StorageLayoutError> plan_banks(const WavetableSpec& bank);
  // Every frame resynthesised at every level and prepared; `lease`, when
  // tied to a budget, must be the plan's storage exactly.
  static dsp::SharedBacking<WavetableStorage> build(const WavetableStoragePlan& plan, dsp::SynthesisReservation lease);
  // Frame `frame`'s samples at one level: its harmonics 1..a of an N-point
  // spectrum, scaled by P / N, through the normalised inverse transform.
  static std::vector<double> level_samples(std::span<const double> spectrum_re, std::span<const double> spectrum_im,
                                           const WavetableMipLevel& level);
};

// The reconstruction tables of one bank, prepared outside any budget:
// what a compiled wavetable node is checked against.
struct PreparedWavetable {
  dsp::SharedBacking<WavetableStorage> storage;

  // The bank validated alone (its rule's message on failure), planned and
  // built without a lease.
  [[nodiscard]] static Result<PreparedWavetable, std::string> from_bank(const WavetableSpec& bank);
};

// Every table's harmonic certificate and one bound t on the rounding of a
// read, finite.
struct HarmonicTemplate {
  struct Level {
    std::vector<dsp::HarmonicCertificate> certificates;  // frame order
    std::uint64_t harmonics = 0;
  };
  dsp::SharedBacking<WavetableStorage> storage;
  std::vector<Level> levels;
  double bound = 0;

  // None when a table cannot be certified or the bound is not finite.
  [[nodiscard]] static std::optional<HarmonicTemplate> build(const dsp::SharedBacking<WavetableStorage>& storage);
};

namespace interval {
// A bound on the rounding errors of the chained sums of the template bound.
dsp::RealInterval chained_roundoff_bound(const dsp::RealInterval& x) noexcept;
}  // namespace interval

namespace asset_admission {
// "wavetable mixture preparation: " and the error's name.
std::string mixture_error(MixturePreparationError kind);
std::string harmonic_error();
}  // namespace asset_admission

}  // namespace qz::synth
