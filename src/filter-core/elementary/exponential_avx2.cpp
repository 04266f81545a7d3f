// The AVX2+FMA member of the exponential functions: the scalar member's
// operations lane by lane in the same order, its branches as blends (every
// lane computes each path, and the select keeps the scalar's choice).
// Called only when the probe reports AVX2 and FMA.
#include "filter-core/elementary/exponential_avx2.hpp"

#include "filter-core/elementary/exponential.hpp"

namespace qz::filter::elementary {

using namespace avx2;

namespace {

// Lane by lane: callers fill the lanes with scalar stores, which one wide
// load could not take from the store buffer (it would wait for them to
// reach the cache). About 2.5 times the calls per second in the benchmark.
QZ_AVX2_FMA inline __m256d load(const Lanes& x) {
  const __m128d low = _mm_loadh_pd(_mm_load_sd(&x[0]), &x[1]);
  const __m128d high = _mm_loadh_pd(_mm_load_sd(&x[2]), &x[3]);
  return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
}

QZ_AVX2_FMA inline Lanes stored(__m256d v) {
  Lanes out;
  _mm256_storeu_pd(out.data(), v);
  return out;
}

}  // namespace

QZ_AVX2_FMA Lanes exp_lanes_avx2(const Lanes& lanes) noexcept {
  const __m256d x = load(lanes);
  return stored(nan_kept(exp_of(reduce(clamped(x))), x));
}

QZ_AVX2_FMA Lanes expm1_lanes_avx2(const Lanes& lanes) noexcept { return stored(expm1_of(load(lanes))); }

QZ_AVX2_FMA Lanes tanh_lanes_avx2(const Lanes& lanes) noexcept { return stored(tanh_of(load(lanes))); }

QZ_AVX2_FMA void tanh_decay_lanes_avx2(const Lanes& lanes, Lanes& tanh_out, Lanes& decay_out) noexcept {
  __m256d t, d;
  tanh_decay_of(load(lanes), t, d);
  _mm256_storeu_pd(tanh_out.data(), t);
  _mm256_storeu_pd(decay_out.data(), d);
}

}  // namespace qz::filter::elementary
