#include "synth-core/modular/compile/wavetable_bank.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <emmintrin.h>

#include "base/check.hpp"
#include "dsp-core/memory/exact_layout.hpp"
#include "fft-core/prepared/prepared_fft.hpp"

namespace qz::synth {
namespace {

using dsp::StorageLayoutError;
using dsp::StorageSize;

bool admitted_sample(float x) noexcept { return std::isfinite(x) && std::fabs(x) <= kWavetableMaxMagnitude; }

// floor of a value already clamped to -0 ..= count - 1 (at most 31), which
// truncation gives.
std::size_t cell_of(double x) noexcept { return static_cast<std::size_t>(static_cast<std::int64_t>(x)); }

struct FramePick {
  std::size_t i = 0;
  std::size_t j = 0;
  float mix = 0.0f;
};

// The frames around `position` (0..1) of `count`, and the weight of the upper.
FramePick pick_frames(std::size_t count, float position) noexcept {
  if (!std::isfinite(position)) position = 0.0f;
  position = std::clamp(position, 0.0f, 1.0f);
  const double x = static_cast<double>(position) * static_cast<double>(count - 1);
  const std::size_t i = cell_of(x);
  return {i, std::min(i + 1, count - 1), static_cast<float>(x - static_cast<double>(i))};
}

// A phase's place in a table: the cell k in 0 ..= length (a phase that
// rounds up to 1 gives length, which wraps to 0) and the powers of the
// fraction t, in both lanes.
struct Cell {
  std::size_t k = 0;
  std::size_t mask = 0;
  bool inside = false;  // k - 1 ..= k + 2 lie in the table: no wrap
  __m128d half_t;
  __m128d t2;
  __m128d t3;
};

Cell cell_at(std::size_t length, double phase) noexcept {
  double u = phase;
  if (!(u >= 0.0 && u < 1.0)) {
    u = std::fmod(phase, 1.0);
    if (u < 0) u += 1.0;
  }
  // u is -0 or lies in 0 ..= 1, so y is at most 4096: truncation is the
  // floor, and the fraction of -0 is the +0 that y - floor(y) gives.
  const double y = static_cast<double>(length) * std::fabs(u);
  const auto k = static_cast<std::int64_t>(y);
  const double t = y - static_cast<double>(k);
  Cell c;
  c.k = static_cast<std::size_t>(k);
  c.mask = length - 1;
  c.inside = c.k >= 1 && c.k + 2 < length;
  c.half_t = _mm_set1_pd(0.5 * t);
  c.t2 = _mm_set1_pd(t * t);
  c.t3 = _mm_set1_pd(t * t * t);
  return c;
}

// Samples k - 1 ..= k + 2 of a table.
__m128 taps(const float* table, const Cell& c) noexcept {
  if (c.inside) return _mm_loadu_ps(table + c.k - 1);
  const std::size_t k = c.k;
  return _mm_setr_ps(table[(k - 1) & c.mask], table[k & c.mask], table[(k + 1) & c.mask], table[(k + 2) & c.mask]);
}

// The Catmull-Rom reads of two tables, one in each binary64 lane (lanes 0
// and 1 of the result, rounded to binary32): each lane takes the same
// operations in the same order as a read of its table alone.
__m128 read_pair(const float* first, const float* second, const Cell& c) noexcept {
  const __m128 p = taps(first, c);
  const __m128 q = taps(second, c);
  const __m128 low = _mm_unpacklo_ps(p, q);   // a a b b
  const __m128 high = _mm_unpackhi_ps(p, q);  // c c d d
  const __m128d a = _mm_cvtps_pd(low);
  const __m128d b = _mm_cvtps_pd(_mm_movehl_ps(low, low));
  const __m128d cc = _mm_cvtps_pd(high);
  const __m128d d = _mm_cvtps_pd(_mm_movehl_ps(high, high));
  const __m128d value =
      b + c.half_t * (cc - a) + c.t2 * (a - 2.5 * b + 2.0 * cc - 0.5 * d) + c.t3 * (1.5 * (b - cc) + 0.5 * (d - a));
  return _mm_cvtpd_ps(value);
}

float lane(__m128 x, int i) noexcept {
  alignas(16) float v[4];
  _mm_store_ps(v, x);
  return v[i];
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
  const FramePick pick = pick_frames(frames.size(), position);
  QZ_CHECK(frames[pick.i].size() == frames[pick.j].size(), "wavetable frames of one length");
  WavetableSelection s;
  s.tables = {frames[pick.i].data(), frames[pick.j].data(), frames[pick.i].data(), frames[pick.j].data()};
  s.length = frames[pick.i].size();
  s.frame_mix = pick.mix;
  return read_selected(s, phase);
}

float WavetableBank::read(double phase, float position, float frequency, float sample_rate) const noexcept {
  return read_selected(select(position, frequency, sample_rate), phase);
}

WavetableSelection WavetableBank::select(float position, float frequency, float sample_rate) const noexcept {
  return select_frames(choose_level(frequency, sample_rate), position);
}

WavetableLevelChoice WavetableBank::choose_level(float frequency, float sample_rate) const noexcept {
  if (!std::isfinite(sample_rate) || !(sample_rate > 0.0f) || levels_.empty()) return {};
  float f = std::fabs(frequency);
  if (!std::isfinite(f)) f = 0.0f;
  const float limit = 0.45f * sample_rate;
  std::size_t g = 0;
  while (g + 1 < levels_.size() && levels_[g].highest_harmonic * f > limit) ++g;
  if (g + 1 == levels_.size()) return {&levels_[g], nullptr, 0.0f};
  const float lower = g > 0 ? limit / levels_[g - 1].highest_harmonic : limit / levels_[g].highest_harmonic * 0.5f;
  const float upper = limit / levels_[g].highest_harmonic;
  const float span = upper - lower;
  const float w = span > 0.0f ? std::clamp((f - lower) / span, 0.0f, 1.0f) : 0.0f;
  return {&levels_[g], &levels_[g + 1], w};
}

WavetableSelection WavetableBank::select_frames(const WavetableLevelChoice& choice, float position) noexcept {
  WavetableSelection s;
  if (choice.level == nullptr) return s;
  const auto& here = choice.level->frames;
  const FramePick pick = pick_frames(here.size(), position);
  s.tables = {here[pick.i].data(), here[pick.j].data(), here[pick.i].data(), here[pick.j].data()};
  s.length = here[pick.i].size();
  s.frame_mix = pick.mix;
  s.frame_i = pick.i;
  s.frame_j = pick.j;
  if (choice.next != nullptr) {
    s.tables[2] = choice.next->frames[pick.i].data();
    s.tables[3] = choice.next->frames[pick.j].data();
    s.level_mix = choice.level_mix;
    s.fades = true;
  }
  return s;
}

void WavetableBank::move_frames(const WavetableLevelChoice& choice, float position, WavetableSelection& s) noexcept {
  if (choice.level == nullptr) return;
  const FramePick pick = pick_frames(choice.level->frames.size(), position);
  if (pick.i == s.frame_i && pick.j == s.frame_j) {
    s.frame_mix = pick.mix;
  } else {
    s = select_frames(choice, position);
  }
}

float WavetableBank::read_selected(const WavetableSelection& s, double phase) noexcept {
  if (s.length == 0 || !std::isfinite(phase)) return 0.0f;
  const Cell c = cell_at(s.length, phase);
  const __m128 near = read_pair(s.tables[0], s.tables[1], c);
  const float first = lane(near, 0);
  const float here = first + (lane(near, 1) - first) * s.frame_mix;
  if (!s.fades) return here;
  const __m128 far = read_pair(s.tables[2], s.tables[3], c);
  const float upper = lane(far, 0);
  const float next = upper + (lane(far, 1) - upper) * s.frame_mix;
  return here + (next - here) * s.level_mix;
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
