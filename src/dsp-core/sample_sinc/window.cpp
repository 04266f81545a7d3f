#include "dsp-core/sample_sinc/window.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include <emmintrin.h>

#include "base/check.hpp"
#include "base/convert.hpp"

namespace qz::dsp::sample_sinc {

namespace {

constexpr double kTwo63 = 9223372036854775808.0;
constexpr std::int64_t kTwo32 = std::int64_t{1} << 32;
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();

std::int64_t floor_saturating(double x) noexcept {
  // Positive positions below 2^53 (nearly every read) truncate to their floor.
  if (x > 0.0 && x < 9007199254740992.0) return static_cast<std::int64_t>(x);
  return base::round_saturate<std::int64_t>(std::floor(x));
}

std::int64_t sub_saturating(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b > 0 ? kMin64 : kMax64;
  return r;
}

// The band of a read and its fraction, from the playback rate alone.
struct BandPlan {
  std::size_t band = 0;
  double fraction = 0.0;
};

[[gnu::always_inline]] inline BandPlan band_of(double rate) noexcept {
  BandPlan b;
  double r = rate != rate ? 0.0 : std::max(rate, 1.0) - 1.0;
  r = std::clamp(r, 0.0, 1.0) * 32.0;
  if (r >= 31.0) {
    b.band = 31;
  } else if (r > 0.0) {
    b.band = static_cast<std::size_t>(r);
  }
  b.fraction = r - static_cast<double>(b.band);
  return b;
}

// plan() itself with its band already known, inlined where a read locates
// its window (a plan returned through memory would be read back at once).
[[gnu::always_inline]] inline SincReadPlan plan_of(double position, const BandPlan& band) noexcept {
  SincReadPlan p;
  const std::int64_t i = floor_saturating(position);
  const double phase = (position - static_cast<double>(i)) * 512.0;
  if (phase >= 511.0) {
    p.row = 511;
  } else if (phase > 0.0) {
    p.row = static_cast<std::size_t>(phase);
  }
  p.row_fraction = phase - static_cast<double>(p.row);
  p.band = band.band;
  p.band_fraction = band.fraction;
  p.window_start = sub_saturating(i, 31);
  return p;
}

void check_second(std::span<const float> second, std::uint64_t end) {
  QZ_CHECK(second.size() >= end, "windowed-sinc read: channel 1 is shorter than the window in channel 0");
}

// The windows of one source that start less than a window before its
// first sample, laid out once for the reads of a run so that each is read
// in place: per channel the kTaps samples a gathered window takes before
// the source (its first sample repeated, or a looped source's last kTaps)
// and then the source's first kTaps. A window from start s (-kTaps <= s
// < 0) is the kTaps values from kTaps + s, as gather_window copies them.
// Only for sources whose window bounds hold (kTaps samples or more in
// channel 0, channel 1 as long), filled when a read first needs it.
struct SourceHead {
  alignas(16) float at[2][2 * kTaps];
  bool filled = false;

  [[gnu::always_inline]] inline SincChannels window(std::span<const float> first, std::span<const float> second,
                                                    std::int64_t start, bool looped) noexcept {
    if (!filled) [[unlikely]]
      fill(first, second, looped);
    const auto at_start = static_cast<std::size_t>(static_cast<std::int64_t>(kTaps) + start);
    return {at[0] + at_start, at[1] + at_start};
  }

  void fill(std::span<const float> first, std::span<const float> second, bool looped) noexcept {
    const std::span<const float> channel[2] = {first, second};
    for (std::size_t c = 0; c < 2; ++c) {
      if (looped) {
        std::copy_n(channel[c].data() + first.size() - kTaps, kTaps, at[c]);
      } else {
        std::fill_n(at[c], kTaps, channel[c][0]);
      }
      std::copy_n(channel[c].data(), kTaps, at[c] + kTaps);
    }
    filled = true;
  }
};

// Plans one lane whose band is `band` and finds its window, gathering
// into `scratch` if needed; writes the lane's table position and samples
// straight into their places. A window starting just before the source
// is read from `head` when there is one.
[[gnu::always_inline]] inline void locate(const SincTable& table, const SincReadLane& in, const BandPlan& band,
                                          bool looped, std::span<float, 128> scratch, SincLane& lane,
                                          SincChannels& channels, SourceHead* head = nullptr) {
  // Most positions need no folding (fold_position returns them as they are).
  const double position = !std::isfinite(in.position) || std::abs(in.position) < kTwo63
                              ? in.position
                              : fold_position(in.position, in.first.size(), looped);
  const SincReadPlan p = plan_of(position, band);
  lane = {table.row(p.band, p.row), p.row_fraction, p.band_fraction};
  const std::int64_t start = p.window_start;
  const auto len0 = in.first.size();
  if (start >= 0 && len0 >= kTaps && static_cast<std::uint64_t>(start) <= len0 - kTaps) {
    const auto s = static_cast<std::size_t>(start);
    check_second(in.second, s + kTaps);
    channels = {in.first.data() + s, in.second.data() + s};
  } else if (head != nullptr && start < 0 && start >= -static_cast<std::int64_t>(kTaps)) {
    channels = head->window(in.first, in.second, start, looped);
  } else {
    channels = gather_window(in.first, in.second, start, looped, scratch);
  }
}

}  // namespace

double fold_position(double position, std::size_t length, bool looped) {
  if (!std::isfinite(position) || std::abs(position) < kTwo63) return position;
  const double len0 = static_cast<double>(length);
  if (looped) {
    QZ_CHECK(length != 0, "windowed-sinc read: remainder by zero (empty looped source)");
    double r = std::fmod(position, len0);
    if (r < 0.0) r += len0;
    return r;
  }
  return position < 0.0 ? -64.0 : len0 + 64.0;
}

SincReadPlan plan(double position, double rate) noexcept { return plan_of(position, band_of(rate)); }

SincChannels gather_window(std::span<const float> first, std::span<const float> second, std::int64_t start, bool looped,
                           std::span<float, 128> scratch) {
  float* out0 = scratch.data();
  float* out1 = scratch.data() + kTaps;
  const std::uint64_t len0 = first.size();
  if (looped) {
    QZ_CHECK(len0 != 0, "windowed-sinc read: remainder by zero (empty looped source)");
    check_second(second, len0);
    const auto len = static_cast<std::int64_t>(len0);
    std::int64_t m = start % len;
    if (m < 0) m += len;
    auto s = static_cast<std::size_t>(m);
    std::size_t copied = 0;
    while (copied < kTaps) {
      const std::size_t n = std::min<std::size_t>(kTaps - copied, static_cast<std::size_t>(len0) - s);
      std::memcpy(out0 + copied, first.data() + s, n * sizeof(float));
      std::memcpy(out1 + copied, second.data() + s, n * sizeof(float));
      copied += n;
      s = 0;
    }
  } else {
    QZ_CHECK(len0 != 0, "windowed-sinc read: index out of range (empty source)");
    const auto last = static_cast<std::int64_t>(len0 - 1);
    // Tap by tap so that starts near the 64-bit ends clamp without overflow.
    auto clamped_index = [&](std::size_t k) {
      std::int64_t idx;
      if (__builtin_add_overflow(start, static_cast<std::int64_t>(k), &idx)) idx = kMax64;
      return static_cast<std::size_t>(std::clamp<std::int64_t>(idx, 0, last));
    };
    // Indices never decrease, so the last tap's bounds channel 1 for all.
    check_second(second, clamped_index(kTaps - 1) + 1);
    // The taps before the source take its first sample, those inside it
    // are copied in one run, and those past it take its last sample.
    std::size_t k = 0;
    if (start <= last) {
      const std::size_t lead = start <= -static_cast<std::int64_t>(kTaps) ? kTaps
                               : start < 0                                ? static_cast<std::size_t>(-start)
                                                                          : 0;
      std::fill(out0, out0 + lead, first[0]);
      std::fill(out1, out1 + lead, second[0]);
      k = lead;
      if (k < kTaps) {
        const auto at = static_cast<std::size_t>(start + static_cast<std::int64_t>(k));
        const std::size_t run = std::min(kTaps - k, static_cast<std::size_t>(last) - at + 1);
        std::memcpy(out0 + k, first.data() + at, run * sizeof(float));
        std::memcpy(out1 + k, second.data() + at, run * sizeof(float));
        k += run;
      }
    }
    if (k < kTaps) {
      std::fill(out0 + k, out0 + kTaps, first[static_cast<std::size_t>(last)]);
      std::fill(out1 + k, out1 + kTaps, second[static_cast<std::size_t>(last)]);
    }
  }
  return {out0, out1};
}

SincPair window_at(const SincKernels& kernels, std::span<const float> first, std::span<const float> second,
                   double position, double rate, bool looped) {
  alignas(16) float scratch[128];
  SincLane lane;
  SincChannels channels;
  locate(*kernels.table, {first, second, position, rate}, band_of(rate), looped, std::span<float, 128>(scratch), lane,
         channels);
  return kernels.one_lane(lane, channels.first, channels.second);
}

namespace {

// N values left unset (no zero fill of the whole array on every batch);
// each is written before it is read.
template <class T, std::size_t N>
struct Unset {
  union {
    T at[N];
  };
  Unset() noexcept {}
};

template <std::size_t N, class Kernel>
std::array<SincPair, N> read_batch(const SincKernels& kernels, std::span<const SincReadLane, N> lanes, bool looped,
                                   Kernel kernel) {
  alignas(16) float scratch[N][128];
  Unset<SincLane, N> ls;
  Unset<SincChannels, N> cs;
  // Lanes often share their rate (a voice's frames read one after
  // another), and then their band.
  std::uint64_t rate_bits = 0;
  BandPlan band;
  for (std::size_t i = 0; i < N; ++i) {
    const auto bits = std::bit_cast<std::uint64_t>(lanes[i].rate);
    if (i == 0 || bits != rate_bits) {
      band = band_of(lanes[i].rate);
      rate_bits = bits;
    }
    locate(*kernels.table, lanes[i], band, looped, std::span<float, 128>(scratch[i]), ls.at[i], cs.at[i]);
  }
  std::array<SincPair, N> out{};
  kernel(out.data(), ls.at, cs.at);
  return out;
}

// What the reads of one source at one rate share: the band, the band's
// first table row, and the bounds of a window inside both channels.
struct AtRate {
  BandPlan band;
  const float* rows = nullptr;
  // The last start whose window lies inside both channels, or -1 when no
  // window does (then every lane takes the general path and its checks).
  std::int64_t last_start = -1;

  AtRate(const SincKernels& kernels, std::span<const float> first, std::span<const float> second, double rate) noexcept
      : band(band_of(rate)), rows(kernels.table->row(band.band, 0)) {
    const std::uint64_t len0 = first.size();
    if (len0 >= kTaps && second.size() >= len0 && len0 - kTaps < (std::uint64_t{1} << 62)) {
      last_start = static_cast<std::int64_t>(len0 - kTaps);
    }
  }
};

// Two lanes' table positions from positions x in [0, 2^31): the floor is
// the truncation `whole`, then plan_of's steps (the phase is never below
// +0, so the row is the phase's truncation, at most 511); the rows as byte
// offsets from the band's first row (kTaps floats, 256 bytes, a row).
struct TwoRows {
  __m128i whole;
  __m128d truncated;
  __m128d fraction;
  __m128i row_offset;
};

[[gnu::always_inline]] inline TwoRows two_rows(__m128d x) noexcept {
  const __m128d rows_per_sample = _mm_set1_pd(512.0);
  const __m128d last_row = _mm_set1_pd(511.0);
  TwoRows r;
  r.whole = _mm_cvttpd_epi32(x);
  r.truncated = _mm_cvtepi32_pd(r.whole);
  const __m128d phase = _mm_mul_pd(_mm_sub_pd(x, r.truncated), rows_per_sample);
  const __m128d row = _mm_min_pd(_mm_cvtepi32_pd(_mm_cvttpd_epi32(phase)), last_row);
  r.fraction = _mm_sub_pd(phase, row);
  r.row_offset = _mm_slli_epi64(_mm_unpacklo_epi32(_mm_cvttpd_epi32(row), _mm_setzero_si128()), 8);
  return r;
}

// Locates N lanes of one rate. Two lanes a vector: a position in [0, 2^31)
// needs no folding, and its floor is its truncation; then plan_of's steps
// (its phase is never below +0, so the row is the phase's truncation, at
// most 511). A lane whose window starts inside (the truncation w at least
// 31, w - 31 at most the last start) has its table row and samples written
// in place, both lanes' at once; any other lane is then located afresh.
template <std::size_t N>
[[gnu::always_inline]] inline void locate_at_rate(const SincKernels& kernels, const AtRate& at,
                                                  std::span<const float> first, std::span<const float> second,
                                                  const double* positions, double rate, bool looped,
                                                  float (&scratch)[N][128], SincLane* ls, SincChannels* cs,
                                                  SourceHead* head) noexcept {
  static_assert(N % 2 == 0);
  static_assert(
      sizeof(SincChannels) == 16 && offsetof(SincLane, band_fraction) == offsetof(SincLane, phase_fraction) + 8,
      "a lane's samples, and its two fractions, are one 16-byte store");
  const __m128d zero = _mm_setzero_pd();
  const __m128d below = _mm_set1_pd(2147483648.0);
  const __m128d first_start = _mm_set1_pd(31.0);
  // w - 31 <= last_start, as w <= last_start + 31 (exact: w is below 2^31).
  const __m128d last_whole =
      _mm_set1_pd(at.last_start < 0 ? 30.0 : static_cast<double>(std::min<std::int64_t>(at.last_start, kTwo32) + 31));
  const __m128d band_fraction = _mm_set1_pd(at.band.fraction);
  const __m128i row_base = _mm_set1_epi64x(static_cast<long long>(reinterpret_cast<std::uintptr_t>(at.rows)));
  const __m128i first_base = _mm_set1_epi64x(static_cast<long long>(reinterpret_cast<std::uintptr_t>(first.data())));
  const __m128i second_base = _mm_set1_epi64x(static_cast<long long>(reinterpret_cast<std::uintptr_t>(second.data())));
  const __m128i lead = _mm_set1_epi32(31);
  const __m128i none = _mm_setzero_si128();
  for (std::size_t i = 0; i < N; i += 2) {
    const __m128d x = _mm_loadu_pd(positions + i);
    const TwoRows r = two_rows(x);
    const __m128d inside =
        _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(x, zero), _mm_cmplt_pd(x, below)),
                   _mm_and_pd(_mm_cmpge_pd(r.truncated, first_start), _mm_cmple_pd(r.truncated, last_whole)));
    const int direct = _mm_movemask_pd(inside);
    const __m128d fraction = r.fraction;
    // Starts of w - 31 floats as byte offsets (never negative in a lane
    // written here).
    const __m128i row_at = _mm_add_epi64(row_base, r.row_offset);
    const __m128i start = _mm_slli_epi64(_mm_unpacklo_epi32(_mm_sub_epi32(r.whole, lead), none), 2);
    const __m128i first_at = _mm_add_epi64(first_base, start);
    const __m128i second_at = _mm_add_epi64(second_base, start);
    if (direct != 0) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(&ls[i].window), row_at);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(&ls[i + 1].window), _mm_unpackhi_epi64(row_at, row_at));
      _mm_storeu_pd(&ls[i].phase_fraction, _mm_unpacklo_pd(fraction, band_fraction));
      _mm_storeu_pd(&ls[i + 1].phase_fraction, _mm_unpackhi_pd(fraction, band_fraction));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&cs[i]), _mm_unpacklo_epi64(first_at, second_at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&cs[i + 1]), _mm_unpackhi_epi64(first_at, second_at));
    }
    if (direct == 3) continue;
    for (std::size_t j = 0; j < 2; ++j) {
      if ((direct >> j & 1) != 0) continue;
      locate(*kernels.table, {first, second, positions[i + j], rate}, at.band, looped,
             std::span<float, 128>(scratch[i + j]), ls[i + j], cs[i + j], at.last_start >= 0 ? head : nullptr);
    }
  }
}

template <std::size_t N, class Kernel>
[[gnu::always_inline]] inline void batch_at_rate(const SincKernels& kernels, const AtRate& at,
                                                 std::span<const float> first, std::span<const float> second,
                                                 const double* positions, double rate, bool looped, Kernel kernel,
                                                 SincPair* out, SourceHead& head) noexcept {
  alignas(16) float scratch[N][128];
  Unset<SincLane, N> ls;
  Unset<SincChannels, N> cs;
  locate_at_rate<N>(kernels, at, first, second, positions, rate, looped, scratch, ls.at, cs.at, &head);
  kernel(out, ls.at, cs.at);
}

template <std::size_t N, class Kernel>
std::array<SincPair, N> read_batch_at_rate(const SincKernels& kernels, std::span<const float> first,
                                           std::span<const float> second, std::span<const double, N> positions,
                                           double rate, bool looped, Kernel kernel) {
  std::array<SincPair, N> out{};
  SourceHead head;
  batch_at_rate<N>(kernels, AtRate(kernels, first, second, rate), first, second, positions.data(), rate, looped, kernel,
                   out.data(), head);
  return out;
}

// A run's windows widened once: both channels' samples from source index
// `first_start` on, so that a window from start s lies at s - first_start.
// A run of 64 reads at a rate up to 2 spans at most 64 + 2 x 63 samples.
struct WidenedRun {
  static constexpr std::size_t kSpan = 256;
  alignas(32) double at[2][kSpan];
  std::int64_t first_start = 0;

  // Widens the windows of `positions` (an even count) when every one is
  // read in place (locate_at_rate's inside test: 31 <= x and trunc(x) - 31
  // at most the last start, that is x below it + 32, and x below 2^31)
  // and they span at most kSpan samples; false (and nothing widened)
  // otherwise.
  bool widen(const SincKernels& kernels, const AtRate& run, std::span<const float> first, std::span<const float> second,
             std::span<const double> positions) noexcept {
    if (run.last_start < 0) return false;
    const double limit =
        std::min(static_cast<double>(std::min<std::int64_t>(run.last_start, kTwo32) + 32), 2147483648.0);
    // Two positions a vector (the runs widened hold a multiple of four);
    // NaN fails the test.
    const __m128d low = _mm_set1_pd(31.0);
    const __m128d high = _mm_set1_pd(limit);
    __m128d inside = _mm_cmpeq_pd(low, low);
    __m128d lo2 = _mm_set1_pd(positions[0]), hi2 = lo2;
    for (std::size_t i = 0; i + 2 <= positions.size(); i += 2) {
      const __m128d x = _mm_loadu_pd(positions.data() + i);
      inside = _mm_and_pd(inside, _mm_and_pd(_mm_cmpge_pd(x, low), _mm_cmplt_pd(x, high)));
      lo2 = _mm_min_pd(lo2, x);
      hi2 = _mm_max_pd(hi2, x);
    }
    if (_mm_movemask_pd(inside) != 3) return false;
    const double lo = std::min(_mm_cvtsd_f64(lo2), _mm_cvtsd_f64(_mm_unpackhi_pd(lo2, lo2)));
    const double hi = std::max(_mm_cvtsd_f64(hi2), _mm_cvtsd_f64(_mm_unpackhi_pd(hi2, hi2)));
    first_start = static_cast<std::int64_t>(lo) - 31;
    const auto span = static_cast<std::size_t>(static_cast<std::int64_t>(hi) - 31 - first_start) + kTaps;
    if (span > kSpan) return false;
    const auto from = static_cast<std::size_t>(first_start);
    kernels.widen_samples(first.data() + from, span, at[0]);
    kernels.widen_samples(second.data() + from, span, at[1]);
    return true;
  }
};

// locate_at_rate for lanes that are all read in place from `widened`: the
// same table positions, and each lane's samples at its start in the
// widened run.
template <std::size_t N>
[[gnu::always_inline]] inline void locate_widened(const AtRate& at, const WidenedRun& widened, const double* positions,
                                                  SincLane* ls, SincWidenedChannels* cs) noexcept {
  static_assert(N % 2 == 0);
  static_assert(sizeof(SincWidenedChannels) == 16, "a lane's widened samples are one 16-byte store");
  const __m128d band_fraction = _mm_set1_pd(at.band.fraction);
  const __m128i row_base = _mm_set1_epi64x(static_cast<long long>(reinterpret_cast<std::uintptr_t>(at.rows)));
  const __m128i first_base = _mm_set1_epi64x(static_cast<long long>(reinterpret_cast<std::uintptr_t>(widened.at[0])));
  const __m128i second_base = _mm_set1_epi64x(static_cast<long long>(reinterpret_cast<std::uintptr_t>(widened.at[1])));
  // w - 31 - first_start doubles, as a byte offset (never negative here).
  const __m128i lead = _mm_set1_epi32(static_cast<int>(31 + widened.first_start));
  const __m128i none = _mm_setzero_si128();
  for (std::size_t i = 0; i < N; i += 2) {
    const TwoRows r = two_rows(_mm_loadu_pd(positions + i));
    const __m128i row_at = _mm_add_epi64(row_base, r.row_offset);
    const __m128i start = _mm_slli_epi64(_mm_unpacklo_epi32(_mm_sub_epi32(r.whole, lead), none), 3);
    const __m128i first_at = _mm_add_epi64(first_base, start);
    const __m128i second_at = _mm_add_epi64(second_base, start);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&ls[i].window), row_at);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&ls[i + 1].window), _mm_unpackhi_epi64(row_at, row_at));
    _mm_storeu_pd(&ls[i].phase_fraction, _mm_unpacklo_pd(r.fraction, band_fraction));
    _mm_storeu_pd(&ls[i + 1].phase_fraction, _mm_unpackhi_pd(r.fraction, band_fraction));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&cs[i]), _mm_unpacklo_epi64(first_at, second_at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&cs[i + 1]), _mm_unpackhi_epi64(first_at, second_at));
  }
}

template <std::size_t N, class Kernel>
[[gnu::always_inline]] inline void batch_widened(const AtRate& at, const WidenedRun& widened, const double* positions,
                                                 Kernel kernel, SincPair* out) noexcept {
  Unset<SincLane, N> ls;
  Unset<SincWidenedChannels, N> cs;
  locate_widened<N>(at, widened, positions, ls.at, cs.at);
  kernel(out, ls.at, cs.at);
}

}  // namespace

std::array<SincPair, 4> read_batch4_at_rate(const SincKernels& kernels, std::span<const float> first,
                                            std::span<const float> second, std::span<const double, 4> positions,
                                            double rate, bool looped) {
  return read_batch_at_rate<4>(kernels, first, second, positions, rate, looped, kernels.four_lanes);
}

std::array<SincPair, 8> read_batch8_at_rate(const SincKernels& kernels, std::span<const float> first,
                                            std::span<const float> second, std::span<const double, 8> positions,
                                            double rate, bool looped) {
  return read_batch_at_rate<8>(kernels, first, second, positions, rate, looped, kernels.eight_lanes);
}

void read_run_at_rate(const SincKernels& kernels, std::span<const float> first, std::span<const float> second,
                      std::span<const double> positions, double rate, bool looped, std::span<SincPair> out) {
  QZ_CHECK(out.size() >= positions.size(), "windowed-sinc run: a value for every position");
  const AtRate at(kernels, first, second, rate);
  const std::size_t n = positions.size();
  std::size_t i = 0;
  // A run of windows inside the source and close together (a voice's or
  // a grain's frames) widens its samples once for all its reads.
  WidenedRun widened;
  if (n >= 4 && widened.widen(kernels, at, first, second, positions.first(n & ~std::size_t{3}))) {
    for (; i + 8 <= n; i += 8) {
      batch_widened<8>(at, widened, positions.data() + i, kernels.eight_lanes_widened, out.data() + i);
    }
    if (i + 4 <= n) {
      batch_widened<4>(at, widened, positions.data() + i, kernels.four_lanes_widened, out.data() + i);
      i += 4;
    }
    for (; i < n; ++i) out[i] = window_at(kernels, first, second, positions[i], rate, looped);
    return;
  }
  SourceHead head;
  for (; i + 8 <= n; i += 8) {
    batch_at_rate<8>(kernels, at, first, second, positions.data() + i, rate, looped, kernels.eight_lanes,
                     out.data() + i, head);
  }
  if (i + 4 <= n) {
    batch_at_rate<4>(kernels, at, first, second, positions.data() + i, rate, looped, kernels.four_lanes, out.data() + i,
                     head);
    i += 4;
  }
  for (; i < n; ++i) out[i] = window_at(kernels, first, second, positions[i], rate, looped);
}

std::array<SincPair, 4> read_batch4(const SincKernels& kernels, std::span<const SincReadLane, 4> lanes, bool looped) {
  return read_batch<4>(kernels, lanes, looped, kernels.four_lanes);
}

std::array<SincPair, 8> read_batch8(const SincKernels& kernels, std::span<const SincReadLane, 8> lanes, bool looped) {
  return read_batch<8>(kernels, lanes, looped, kernels.eight_lanes);
}

}  // namespace qz::dsp::sample_sinc
