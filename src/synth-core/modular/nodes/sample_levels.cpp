#include "synth-core/modular/nodes/sample_levels.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include <emmintrin.h>

#include "base/check.hpp"

namespace qz::synth {

namespace ss = dsp::sample_sinc;

namespace {

// |rate|, with a non-finite rate counting as 0.
double magnitude(double rate) noexcept { return std::isfinite(rate) ? std::fabs(rate) : 0.0; }

// N values left unset (no zero fill of the whole array on every batch);
// each is written before it is read.
template <class T, std::size_t N>
struct Unset {
  union {
    T at[N];
  };
  Unset() noexcept {}
};

// fmax and fmin of two numbers (never NaN here) as the C library gives
// them: x when it is the greater (the lesser), else y, so a zero against
// a zero of the other sign gives y.
double at_least(double x, double y) noexcept { return x > y ? x : y; }
double at_most(double x, double y) noexcept { return x < y ? x : y; }

ss::SincPair mix(ss::SincPair first, ss::SincPair next, double w) noexcept {
  const auto one = [w](float a, float b) {
    return static_cast<float>(static_cast<double>(b) * w + static_cast<double>(a) * (1.0 - w));
  };
  return {one(first.first, next.first), one(first.second, next.second)};
}

// SampleLevels::level_for of a magnitude already taken, inlined into the
// batch reads: a finite rate of 1 or more is normal, so its binary
// exponent is its exponent field less the bias, as ilogb gives it.
[[gnu::always_inline]] inline std::uint64_t level_of(const SampleLevels& levels, double r) noexcept {
  const std::uint64_t n = levels.count();
  const std::uint64_t e = r >= 1.0 ? ((std::bit_cast<std::uint64_t>(r) >> 52) & 0x7ff) - 1023 : 0;
  std::uint64_t level = std::min(n, e);
  // t(e) is the factor of the level above e.
  if (e < n && r >= levels.stored[e].factor) level += 1;
  return level;
}

// Where source position `x` lies in level `index` of factor f and n
// frames: wrapped into the level when it is looped, else clamped to it.
[[gnu::always_inline]] inline double position_in(const SampleLevels& levels, std::uint64_t index, double f, double n,
                                                 double x) noexcept {
  // The source's factor is 1, and a division by 1 is exact.
  double p = std::isfinite(x) ? (index == 0 ? x : x / f) : 0.0;
  if (levels.looped) {
    if (p < 0.0 || p >= n) {
      p = std::fmod(p, n);
      if (p < 0.0) p += n;
    }
  } else {
    p = at_most(at_least(p, 0.0), n - 1.0);
  }
  return p;
}

// level::locate, inlined into the batch reads and writing its lane in
// place (a lane returned through memory would be read back at once).
// `index` is at most the level count (the batch reads locate only levels
// they chose, and level::locate checks its index first).
[[gnu::always_inline]] inline void locate_into(const SampleLevels& levels, std::uint64_t index, double position,
                                               double rate, ss::SincReadLane& lane) noexcept {
  const double f = index == 0 ? 1.0 : levels.stored[index - 1].factor;
  if (index == 0) {
    lane.first = levels.source_left;
    lane.second = levels.source_right;
  } else {
    lane.first = levels.stored[index - 1].left;
    lane.second = levels.stored[index - 1].right;
  }
  lane.position = position_in(levels, index, f, static_cast<double>(lane.first.size()), position);
  lane.rate = at_most(index == 0 ? rate : rate / f, 2.0);
}

// The crossfade weight towards the level above `level` of a read of
// magnitude `rate`, 0 at the top.
[[gnu::always_inline]] inline double next_level_weight(const SampleLevels& levels, std::uint64_t level,
                                                       double rate) noexcept {
  if (level >= levels.count()) return 0.0;
  const double lower = level == 0 ? 1.0 : levels.stored[level - 1].factor;
  const double upper = levels.stored[level].factor;
  return std::clamp((rate - lower) / (upper - lower), 0.0, 1.0);
}

template <std::size_t N>
std::array<ss::SincPair, N> batch(const SampleLevels& v, std::span<const ss::SincReadLane, N> lanes) noexcept {
  if constexpr (N == 8) {
    return ss::read_batch8(*v.kernels, lanes, v.looped);
  } else {
    return ss::read_batch4(*v.kernels, lanes, v.looped);
  }
}

template <std::size_t N>
std::array<ss::SincPair, N> batch_at_rate(const SampleLevels& v, const ss::SincReadLane& lane,
                                          std::span<const double, N> positions) noexcept {
  if constexpr (N == 8) {
    return ss::read_batch8_at_rate(*v.kernels, lane.first, lane.second, positions, lane.rate, v.looped);
  } else {
    return ss::read_batch4_at_rate(*v.kernels, lane.first, lane.second, positions, lane.rate, v.looped);
  }
}

// position_in for every lane, two lanes a vector: a non-finite position
// becomes +0 as there, the quotient is the same division, and the clamp's
// maximum and minimum are at_least and at_most as the vector instructions
// take them (the first operand when it is the greater, the lesser, else
// the second). A looped lane outside the level takes position_in itself.
[[gnu::always_inline]] inline void positions_in(const SampleLevels& levels, std::uint64_t index, double f, double n,
                                                const double* x, std::size_t count, double* at) noexcept {
  const __m128d magnitude_mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
  const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
  const __m128d zero = _mm_setzero_pd();
  const __m128d last = _mm_set1_pd(n - 1.0);
  const __m128d frames = _mm_set1_pd(n);
  std::size_t k = 0;
  for (; k + 2 <= count; k += 2) {
    const __m128d xk = _mm_loadu_pd(x + k);
    const __m128d finite = _mm_cmplt_pd(_mm_and_pd(xk, magnitude_mask), infinity);
    __m128d p = _mm_and_pd(finite, index == 0 ? xk : _mm_div_pd(xk, _mm_set1_pd(f)));
    if (levels.looped) {
      const int outside = _mm_movemask_pd(_mm_or_pd(_mm_cmplt_pd(p, zero), _mm_cmpge_pd(p, frames)));
      _mm_storeu_pd(at + k, p);
      for (std::size_t j = 0; j < 2; ++j) {
        if ((outside >> j & 1) != 0) at[k + j] = position_in(levels, index, f, n, x[k + j]);
      }
    } else {
      _mm_storeu_pd(at + k, _mm_min_pd(_mm_max_pd(p, zero), last));
    }
  }
  if (k < count) at[k] = position_in(levels, index, f, n, x[k]);
}

// The reads of a batch whose lanes share one rate (a voice's frames, a
// grain's reads): one level, one weight and one band for all, each lane's
// position located in the level as locate_into places it.
template <std::size_t N>
std::array<ss::SincPair, N> read_batch_at_rate(const SampleLevels& v, std::span<const double, N> positions,
                                               double rate) noexcept {
  const double r = magnitude(rate);
  const std::uint64_t level = level_of(v, r);
  const double w = next_level_weight(v, level, r);
  std::array<double, N> at;
  ss::SincReadLane lane;
  // The level's channels, factor and rate once, then each lane's position.
  const auto locate_all = [&](std::uint64_t index) {
    locate_into(v, index, positions[0], r, lane);
    const double f = index == 0 ? 1.0 : v.stored[index - 1].factor;
    const auto n = static_cast<double>(lane.first.size());
    positions_in(v, index, f, n, positions.data(), N, at.data());
  };
  locate_all(level);
  std::array<ss::SincPair, N> first = batch_at_rate<N>(v, lane, at);
  if (w == 0.0) return first;
  locate_all(level + 1);
  const std::array<ss::SincPair, N> second = batch_at_rate<N>(v, lane, at);
  for (std::size_t k = 0; k < N; ++k) first[k] = mix(first[k], second[k], w);
  return first;
}

template <std::size_t N>
std::array<ss::SincPair, N> read_batch(const SampleLevels& v, std::span<const double, N> positions,
                                       std::span<const double, N> rates) noexcept {
  bool shared = true;
  for (std::size_t k = 1; k < N; ++k) {
    shared = shared && std::bit_cast<std::uint64_t>(rates[k]) == std::bit_cast<std::uint64_t>(rates[0]);
  }
  if (shared) return read_batch_at_rate<N>(v, positions, rates[0]);
  Unset<ss::SincReadLane, N> lanes;
  std::array<std::uint64_t, N> level;
  std::array<double, N> rate;
  std::array<double, N> weights;
  bool any = false;
  // Lanes often share their rate (a voice's frames read one after
  // another), and then their level and crossfade weight.
  for (std::size_t k = 0; k < N; ++k) {
    if (k > 0 && std::bit_cast<std::uint64_t>(rates[k]) == std::bit_cast<std::uint64_t>(rates[k - 1])) {
      rate[k] = rate[k - 1];
      level[k] = level[k - 1];
      weights[k] = weights[k - 1];
    } else {
      rate[k] = magnitude(rates[k]);
      level[k] = level_of(v, rate[k]);
      weights[k] = next_level_weight(v, level[k], rate[k]);
    }
    locate_into(v, level[k], positions[k], rate[k], lanes.at[k]);
    any = any || weights[k] != 0.0;
  }
  std::array<ss::SincPair, N> first = batch<N>(v, std::span<const ss::SincReadLane, N>(lanes.at));
  if (!any) return first;
  // Only the blended lanes read their second level, packed together (the
  // spare lanes of a batch repeat the first of them and are discarded).
  Unset<ss::SincReadLane, N> second_lanes;
  std::array<std::size_t, N> blended;
  std::size_t m = 0;
  for (std::size_t k = 0; k < N; ++k) {
    if (weights[k] == 0.0) continue;
    locate_into(v, level[k] + 1, positions[k], rate[k], second_lanes.at[m]);
    blended[m++] = k;
  }
  std::array<ss::SincPair, N> second{};
  if (m == 1) {
    second[0] = ss::window_at(*v.kernels, second_lanes.at[0].first, second_lanes.at[0].second,
                              second_lanes.at[0].position, second_lanes.at[0].rate, v.looped);
  } else if (N == 8 && m <= 4) {
    for (std::size_t k = m; k < 4; ++k) second_lanes.at[k] = second_lanes.at[0];
    const std::array<ss::SincPair, 4> r = batch<4>(v, std::span<const ss::SincReadLane, 4>(second_lanes.at, 4));
    std::copy(r.begin(), r.end(), second.begin());
  } else {
    for (std::size_t k = m; k < N; ++k) second_lanes.at[k] = second_lanes.at[0];
    second = batch<N>(v, std::span<const ss::SincReadLane, N>(second_lanes.at));
  }
  for (std::size_t j = 0; j < m; ++j) first[blended[j]] = mix(first[blended[j]], second[j], weights[blended[j]]);
  return first;
}

}  // namespace

Result<SampleData, AudioError> SampleData::check(std::vector<float> left, std::vector<float> right,
                                                 std::uint32_t sample_rate) {
  if (sample_rate == 0) return std::unexpected(AudioError::invalid_input("sample data has zero sample rate"));
  if (left.empty()) return std::unexpected(AudioError::invalid_input("sample data has zero frames"));
  if (left.size() != right.size()) {
    return std::unexpected(
        AudioError::invalid_input("stereo sample channel lengths differ: left=" + std::to_string(left.size()) +
                                  ", right=" + std::to_string(right.size())));
  }
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (!std::isfinite(left[i]) || !std::isfinite(right[i])) left[i] = right[i] = 0.0f;
  }
  SampleData d;
  d.left = std::move(left);
  d.right = std::move(right);
  d.sample_rate = sample_rate;
  return d;
}

Result<SampleData, SampleData::Refusal> SampleData::with_reservation(std::vector<float> left, std::vector<float> right,
                                                                     std::uint32_t sample_rate,
                                                                     dsp::SynthesisReservation reservation) {
  const std::uint64_t frames = left.size();
  if (frames > (std::uint64_t{1} << 61) - 1) {
    reservation.release();
    return std::unexpected(Refusal::SizeOverflow);
  }
  if (frames == 0 || left.size() != right.size() || sample_rate == 0 || reservation.bytes() != 8 * frames ||
      reservation.allocations() != 2) {
    reservation.release();
    return std::unexpected(Refusal::Mismatch);
  }
  SampleData d;
  d.left = std::move(left);
  d.right = std::move(right);
  d.reservation = std::move(reservation);
  d.sample_rate = sample_rate;
  return d;
}

double SampleLevels::factor(std::uint64_t index) const noexcept {
  QZ_CHECK(index <= stored.size(), "sample level %llu of %zu", static_cast<unsigned long long>(index), stored.size());
  return index == 0 ? 1.0 : stored[index - 1].factor;
}

std::uint64_t SampleLevels::level_for(double rate) const noexcept { return level_of(*this, magnitude(rate)); }

double SampleLevels::blend(std::uint64_t level, double rate) const noexcept {
  if (level >= count()) return 0.0;
  const double lower = factor(level);
  const double upper = factor(level + 1);
  return std::clamp((magnitude(rate) - lower) / (upper - lower), 0.0, 1.0);
}

Result<LevelPlan, dsp::StorageLayoutError> SampleLevels::plan(std::uint64_t frames) noexcept {
  if (frames < 1 || frames > kMaxSampleFrames) return std::unexpected(dsp::StorageLayoutError::InvalidShape);
  LevelPlan p;
  p.source_frames = frames;
  if (frames == 1) return p;
  std::uint64_t c = frames;
  do {
    c = (c + 1) / 2;
    p.levels[p.level_count] = {c, 4 * c};
    p.total_bytes += 8 * c;
    ++p.level_count;
  } while (c != 1);
  p.level_record_bytes = kSampleLevelRecordBytes * p.level_count;
  p.total_bytes += p.level_record_bytes;
  p.allocations = 2 * p.level_count + 1;
  return p;
}

std::vector<SampleLevel> SampleLevels::build(std::span<const float> left, std::span<const float> right, SampleEdge edge,
                                             const LevelPlan* plan) {
  const ss::SincKernels& ordered = ss::SincKernels::ordered();
  const bool looped = edge == SampleEdge::periodic;
  const double source = static_cast<double>(left.size());
  std::vector<SampleLevel> levels;
  if (plan != nullptr) levels.reserve(plan->level_count);
  std::span<const float> prev_left = left;
  std::span<const float> prev_right = right;
  std::uint64_t n = left.size();
  while (n > 1) {
    std::uint64_t count = n - n / 2;
    if (plan != nullptr) {
      QZ_CHECK(levels.size() < kMaxSampleLevels && levels.size() < plan->level_count, "planned sample level");
      count = plan->levels[levels.size()].frames;
    }
    SampleLevel level;
    level.left.resize(count);
    level.right.resize(count);
    const double h = static_cast<double>(n) / static_cast<double>(count);
    for (std::uint64_t i = 0; i < count; ++i) {
      const ss::SincPair v = ss::window_at(ordered, prev_left, prev_right, static_cast<double>(i) * h, h, looped);
      level.left[i] = v.first;
      level.right[i] = v.second;
    }
    level.factor = source / static_cast<double>(count);
    levels.push_back(std::move(level));
    prev_left = levels.back().left;
    prev_right = levels.back().right;
    n = count;
  }
  return levels;
}

ss::SincReadLane level::locate(const SampleLevels& levels, std::uint64_t index, double position, double rate) noexcept {
  QZ_CHECK(index <= levels.count(), "sample level %llu of %zu", static_cast<unsigned long long>(index),
           levels.stored.size());
  ss::SincReadLane lane;
  locate_into(levels, index, position, rate, lane);
  return lane;
}

ss::SincPair SampleLevelRead::read_interpolated(const SampleLevels& levels, std::uint64_t index, double position,
                                                double rate) noexcept {
  const ss::SincReadLane lane = level::locate(levels, index, position, rate);
  return ss::window_at(*levels.kernels, lane.first, lane.second, lane.position, lane.rate, levels.looped);
}

ss::SincPair SampleLevels::read_at_rate(double position, double rate) const noexcept {
  const double r = magnitude(rate);
  const std::uint64_t at = level_for(r);
  const ss::SincPair first = SampleLevelRead::read_interpolated(*this, at, position, r);
  const double w = blend(at, r);
  if (at >= count() || w == 0.0) return first;
  return mix(first, SampleLevelRead::read_interpolated(*this, at + 1, position, r), w);
}

void SampleLevels::read_run_at_rate(std::span<const double> positions, double rate,
                                    std::span<ss::SincPair> out) const noexcept {
  QZ_CHECK(out.size() >= positions.size(), "sample level run: a value for every position");
  if (positions.empty()) return;
  const double r = magnitude(rate);
  const std::uint64_t level = level_of(*this, r);
  const double w = next_level_weight(*this, level, r);
  // Each level's channels, factor and rate once, then the positions in
  // runs of up to 64.
  ss::SincReadLane lanes[2];
  double f[2];
  const std::uint64_t reads = w == 0.0 ? 1 : 2;
  for (std::uint64_t j = 0; j < reads; ++j) {
    locate_into(*this, level + j, positions[0], r, lanes[j]);
    f[j] = level + j == 0 ? 1.0 : stored[level + j - 1].factor;
  }
  constexpr std::size_t kRun = 64;
  std::array<double, kRun> at;
  // The next level's values, each written by its read before the mix.
  Unset<ss::SincPair, kRun> next;
  for (std::size_t first = 0; first < positions.size(); first += kRun) {
    const std::size_t m = std::min(kRun, positions.size() - first);
    const std::span<ss::SincPair> values = out.subspan(first, m);
    for (std::uint64_t j = 0; j < reads; ++j) {
      positions_in(*this, level + j, f[j], static_cast<double>(lanes[j].first.size()), positions.data() + first, m,
                   at.data());
      ss::read_run_at_rate(*kernels, lanes[j].first, lanes[j].second, std::span<const double>(at).first(m),
                           lanes[j].rate, looped, j == 0 ? values : std::span<ss::SincPair>(next.at).first(m));
    }
    if (reads == 2) {
      for (std::size_t k = 0; k < m; ++k) values[k] = mix(values[k], next.at[k], w);
    }
  }
}

std::array<ss::SincPair, 8> SampleLevels::read_sinc_batch8(std::span<const double, 8> positions,
                                                           std::span<const double, 8> rates) const noexcept {
  return read_batch<8>(*this, positions, rates);
}

std::array<ss::SincPair, 4> SampleLevels::read_sinc_batch4(std::span<const double, 4> positions,
                                                           std::span<const double, 4> rates) const noexcept {
  return read_batch<4>(*this, positions, rates);
}

template <std::size_t N>
double SincRequest<N>::level_blend(const SincRequest& request, const SampleLevels& levels, std::size_t lane) noexcept {
  QZ_CHECK(lane < N, "sinc request lane %zu of %zu", lane, N);
  return next_level_weight(levels, request.level[lane], request.rate[lane]);
}

template <std::size_t N>
ss::SincReadLane SincRequest<N>::locate_lane(const SincRequest& request, std::span<const double, N> weights,
                                             const SampleLevels& levels, std::span<const double, N> positions,
                                             std::size_t lane) noexcept {
  QZ_CHECK(lane < N, "sinc request lane %zu of %zu", lane, N);
  if (weights[lane] == 0.0) return request.lanes[lane];
  return level::locate(levels, request.level[lane] + 1, positions[lane], request.rate[lane]);
}

template struct SincRequest<8>;
template struct SincRequest<4>;

}  // namespace qz::synth
