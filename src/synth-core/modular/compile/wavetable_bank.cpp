#include "synth-core/modular/compile/wavetable_bank.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/check.hpp"
#include "dsp-core/memory/exact_layout.hpp"
#include "fft-core/prepared/prepared_fft.hpp"

namespace qz::synth {
namespace {

using dsp::StorageLayoutError;
using dsp::StorageSize;

bool admitted_sample(float x) noexcept { return std::isfinite(x) && std::fabs(x) <= kWavetableMaxMagnitude; }

// floor of a value already clamped to 0 ..= count - 1.
std::size_t cell_of(double x) noexcept { return static_cast<std::size_t>(std::floor(x)); }

float catmull_rom(const std::vector<float>& frame, double u) noexcept {
  const std::size_t length = frame.size();
  const std::size_t mask = length - 1;
  const double y = static_cast<double>(length) * u;
  const double cell = std::floor(y);
  const double t = y - cell;
  // u < 1, so the cell lies in 0 ..= length; the mask wraps it.
  const auto k = static_cast<std::size_t>(cell);
  const double a = frame[(k - 1) & mask];
  const double b = frame[k & mask];
  const double c = frame[(k + 1) & mask];
  const double d = frame[(k + 2) & mask];
  const double value =
      b + 0.5 * t * (c - a) + t * t * (a - 2.5 * b + 2.0 * c - 0.5 * d) + t * t * t * (1.5 * (b - c) + 0.5 * (d - a));
  return static_cast<float>(value);
}

}  // namespace

Result<WavetableBankLayout, StorageLayoutError> WavetableBank::layout(const WavetableSpec& bank) {
  const auto& frames = bank.frames;
  if (frames.empty() || frames.size() > kMaxWavetableFrames) return std::unexpected(StorageLayoutError::InvalidShape);
  const std::uint64_t s = frames.front().size();
  if (!std::has_single_bit(s) || s < kWavetableFrameSizeRange[0] || s > kWavetableFrameSizeRange[1]) {
    return std::unexpected(StorageLayoutError::InvalidShape);
  }
  if (frames.size() * s > kMaxWavetableSamples) return std::unexpected(StorageLayoutError::InvalidShape);
  for (const auto& frame : frames) {
    if (frame.size() != s || !std::all_of(frame.begin(), frame.end(), admitted_sample)) {
      return std::unexpected(StorageLayoutError::InvalidShape);
    }
  }
  const std::uint64_t levels = static_cast<std::uint64_t>(std::bit_width(s)) - 2;  // log2(s) - 1
  auto size = dsp::array_size<WavetableLevel>(levels);
  auto level_frames = dsp::array_size<std::vector<float>>(frames.size());
  auto table = dsp::array_size<float>(s);
  if (!size || !level_frames || !table) return std::unexpected(StorageLayoutError::CapacityOverflow);
  StorageSize total = *size;
  for (std::uint64_t level = 0; level < levels; ++level) {
    auto sum = StorageSize::plus(total, *level_frames);
    for (std::size_t f = 0; sum && f < frames.size(); ++f) sum = StorageSize::plus(*sum, *table);
    if (!sum) return std::unexpected(sum.error());
    total = *sum;
  }
  return WavetableBankLayout{levels, frames.size(), s, total};
}

WavetableBank WavetableBank::make(const WavetableSpec& bank) {
  auto planned = layout(bank);
  QZ_CHECK(planned.has_value(), "validated wavetable construction shape");
  return build_in(*planned, bank, {});
}

WavetableBank WavetableBank::build_in(const WavetableBankLayout& layout, const WavetableSpec& bank,
                                      dsp::SynthesisReservation reservation) {
  if (!reservation.empty()) {
    QZ_CHECK(reservation.size() == layout.size,
             "complete wavetable payload reservation: StorageSize { bytes: %llu, allocations: %llu } != StorageSize "
             "{ bytes: %llu, allocations: %llu }",
             static_cast<unsigned long long>(reservation.bytes()),
             static_cast<unsigned long long>(reservation.allocations()),
             static_cast<unsigned long long>(layout.size.bytes),
             static_cast<unsigned long long>(layout.size.allocations));
  }
  QZ_CHECK(layout.frames == bank.frames.size() && layout.frame_size == bank.frames.front().size(),
           "planned wavetable shape");
  WavetableBank out;
  out.id_ = bank.id;
  out.levels_ = wavetable_mip_levels(layout.levels, bank);
  out.storage_ = std::move(reservation);
  return out;
}

std::vector<WavetableLevel> wavetable_mip_levels(std::uint64_t levels, const WavetableSpec& bank) {
  const std::size_t n = bank.frames.front().size();
  const fft::PreparedFft<float> plan(n);
  // The spectra are working storage of the build, not part of the bank.
  std::vector<std::vector<float>> real(bank.frames.size());
  std::vector<std::vector<float>> imag(bank.frames.size());
  for (std::size_t j = 0; j < bank.frames.size(); ++j) {
    QZ_CHECK(bank.frames[j].size() >= n, "index out of range: wavetable frame %zu holds %zu of %zu samples", j,
             bank.frames[j].size(), n);
    real[j].assign(bank.frames[j].begin(), bank.frames[j].begin() + static_cast<std::ptrdiff_t>(n));
    imag[j].assign(n, 0.0f);
    plan.forward_whole(real[j], imag[j]);
  }
  std::vector<WavetableLevel> out;
  out.reserve(levels);
  std::size_t limit = n / 2 - 1;
  for (std::uint64_t level = 0; level < levels; ++level) {
    WavetableLevel entry;
    entry.highest_harmonic = static_cast<float>(limit);
    entry.frames.reserve(bank.frames.size());
    for (std::size_t j = 0; j < bank.frames.size(); ++j) {
      std::vector<float> re(real[j]);
      std::vector<float> im(imag[j]);
      re[0] = 0.0f;
      im[0] = 0.0f;
      std::fill(re.begin() + static_cast<std::ptrdiff_t>(limit + 1), re.end() - static_cast<std::ptrdiff_t>(limit),
                0.0f);
      std::fill(im.begin() + static_cast<std::ptrdiff_t>(limit + 1), im.end() - static_cast<std::ptrdiff_t>(limit),
                0.0f);
      plan.inverse_whole(re, im);
      entry.frames.push_back(std::move(re));
    }
    out.push_back(std::move(entry));
    if (limit > 1) limit /= 2;
  }
  return out;
}

float WavetableBank::read_frames(std::span<const std::vector<float>> frames, double phase, float position) noexcept {
  if (!std::isfinite(position)) position = 0.0f;
  position = std::clamp(position, 0.0f, 1.0f);
  const double x = static_cast<double>(position) * static_cast<double>(frames.size() - 1);
  const std::size_t i = cell_of(x);
  const std::size_t j = std::min(i + 1, frames.size() - 1);
  double u = std::fmod(phase, 1.0);
  if (u < 0) u += 1.0;
  const float first = catmull_rom(frames[i], u);
  const float second = catmull_rom(frames[j], u);
  return first + (second - first) * static_cast<float>(x - static_cast<double>(i));
}

float WavetableBank::read(double phase, float position, float frequency, float sample_rate) const noexcept {
  if (!std::isfinite(phase) || !std::isfinite(sample_rate) || !(sample_rate > 0.0f)) return 0.0f;
  float f = std::fabs(frequency);
  if (!std::isfinite(f)) f = 0.0f;
  const float limit = 0.45f * sample_rate;
  std::size_t g = 0;
  while (g + 1 < levels_.size() && levels_[g].highest_harmonic * f > limit) ++g;
  const float here = read_frames(levels_[g].frames, phase, position);
  if (g + 1 == levels_.size()) return here;
  const float lower = g > 0 ? limit / levels_[g - 1].highest_harmonic : limit / levels_[g].highest_harmonic * 0.5f;
  const float upper = limit / levels_[g].highest_harmonic;
  const float span = upper - lower;
  const float w = span > 0.0f ? std::clamp((f - lower) / span, 0.0f, 1.0f) : 0.0f;
  const float next = read_frames(levels_[g + 1].frames, phase, position);
  return here + (next - here) * w;
}

std::optional<std::vector<std::vector<FrameMoments>>> WavetableBank::moment_trees(
    std::span<const WavetableMipLevel> geometry, std::span<const WavetableStorage::Level> levels) {
  if (geometry.size() != levels.size()) return std::nullopt;
  std::vector<std::vector<FrameMoments>> out;
  out.reserve(levels.size());
  for (std::size_t g = 0; g < levels.size(); ++g) {
    std::vector<FrameMoments> frames;
    frames.reserve(levels[g].tables.frames.size());
    for (const dsp::PeriodicTable& table : levels[g].tables.frames) {
      const bool finite = std::all_of(table.rows.begin(), table.rows.end(), [](const dsp::PeriodicRow& row) {
        return std::all_of(row.c.begin(), row.c.end(), [](double c) { return std::isfinite(c); });
      });
      constexpr double kInf = std::numeric_limits<double>::infinity();
      const dsp::RealInterval bounds =
          finite && !table.rows.empty() ? dsp::enclosure::hull(table.rows) : dsp::RealInterval{-kInf, kInf};
      auto tree = dsp::MomentTree::build(table.rows, geometry[g].points);
      if (!tree) return std::nullopt;
      frames.push_back({std::move(*tree), bounds});
    }
    out.push_back(std::move(frames));
  }
  return out;
}

Result<std::vector<dsp::SharedBacking<WavetableBank>>, std::string> WavetableBanks::index(
    std::span<const WavetableSpec> banks) {
  auto sorted = wavetable_bank::validate(banks);
  if (!sorted) return std::unexpected(std::move(sorted.error()));
  std::vector<dsp::SharedBacking<WavetableBank>> out;
  out.reserve(sorted->size());
  for (const WavetableSpec* bank : *sorted) {
    out.push_back(dsp::SharedBacking<WavetableBank>::from_reservation({}, WavetableBank::make(*bank)));
  }
  return out;
}

std::uint64_t WavetableBanks::payload_bytes(std::span<const dsp::SharedBacking<WavetableBank>> banks) noexcept {
  std::uint64_t bytes = 0;
  for (const auto& bank : banks) {
    for (const WavetableLevel& level : bank->levels()) {
      for (const auto& frame : level.frames) bytes += 4 * frame.size();
    }
  }
  return bytes;
}

}  // namespace qz::synth
