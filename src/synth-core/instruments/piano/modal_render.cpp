// Per-frame and block render of the modal piano voice.
//
// The partial update (decays, hammer smoothing, rotator advance and the
// per-partial channel products) is element-wise, so it runs four partials at
// a time in the vector variants; the channel sums and the peak then run in
// partial order in every variant, which keeps all variants bit-identical.
// The block render keeps the same per-frame order: each partial group runs
// through the whole block first, then the sums of every frame run from
// partial 0 up, exactly as next_frame adds them. The sums therefore run
// across frames, not across partials: with 32-byte vectors eight frames sit
// in the lanes of one sum, the rows of partial products turned into columns
// by transposes; otherwise four frames are interleaved in scalar code.
// Audibility is decided per block: levels only decay inside a block, so a
// partial still loud at its end was loud on every frame of it; a block
// without one, in which the voice may end, is redone frame by frame.
//
// render_voices turns the layout around for several voices at once: lane k
// of every vector is voice k, so the vectors are full whatever the partial
// count and each lane's sums run over its partials from 0 up, with no
// transposes. Each partial of the group runs through the whole block with
// its state in registers, adding into every frame's sums, partial 0 first.
// The per-voice work (noise, low-pass, output gains) then runs frame by
// frame in the same lanes; a voice that may end inside the block is redone
// alone.
//
// Partial levels that decay into the subnormal range are flushed to exact
// zero: held notes keep their prompt levels decaying for seconds after they
// are inaudible, and subnormal arithmetic there would halve the render speed.
// The values flushed lie far below the silence threshold.
#include "synth-core/instruments/piano/modal.hpp"
#include "synth-core/instruments/piano/rotator.hpp"

#include "platform/cpu/cpu.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <numbers>

namespace qz::synth {
namespace {

using PerPartialFloat = ModalVoice::PerPartial<float>;

constexpr float kSmallestNormal = std::numeric_limits<float>::min();

// Levels are never negative, so one comparison finds the subnormals.
float flush_subnormal(float level) noexcept { return level >= kSmallestNormal ? level : 0.0f; }

// Per-partial results of the update that the ordered sums read.
struct PartialOutputs {
  PerPartialFloat level;  // level A + level B after the decay
  PerPartialFloat left;
  PerPartialFloat right;
};

// Partials [begin, count); the vector variants use it for their tail.
void update_scalar(ModalVoice& v, std::size_t begin, std::size_t count, PartialOutputs& out) noexcept {
  const float* decay_a = v.release ? v.damper_decay.data() : v.prompt_decay.data();
  const float* decay_b = v.release ? v.damper_decay.data() : v.aftersound_decay.data();
  for (std::size_t i = begin; i < count; ++i) {
    const float la = flush_subnormal(v.level_a[i] * decay_a[i]);
    const float lb = flush_subnormal(v.level_b[i] * decay_b[i]);
    v.level_a[i] = la;
    v.level_b[i] = lb;
    const float level = la + lb;
    const float e = v.amplitude[i] + (level - v.amplitude[i]) * v.hammer_coefficient;
    v.amplitude[i] = e;
    out.level[i] = level;

    // Sine components are read before the phasors advance.
    const float sa = static_cast<float>(v.a_sin[i]);
    const float sb = static_cast<float>(v.b_sin[i]);
    const double as = v.a_sin[i] * v.a_rot_cos[i] + v.a_cos[i] * v.a_rot_sin[i];
    const double ac = v.a_cos[i] * v.a_rot_cos[i] - v.a_sin[i] * v.a_rot_sin[i];
    const double ag = (3.0 - (as * as + ac * ac)) * 0.5;
    v.a_sin[i] = as * ag;
    v.a_cos[i] = ac * ag;
    const double bs = v.b_sin[i] * v.b_rot_cos[i] + v.b_cos[i] * v.b_rot_sin[i];
    const double bc = v.b_cos[i] * v.b_rot_cos[i] - v.b_sin[i] * v.b_rot_sin[i];
    const double bg = (3.0 - (bs * bs + bc * bc)) * 0.5;
    v.b_sin[i] = bs * bg;
    v.b_cos[i] = bc * bg;

    out.left[i] = (0.64f * sa + 0.36f * sb) * e;
    out.right[i] = (0.36f * sa + 0.64f * sb) * e;
  }
}

// Kept out of line: inlined into the vector variants it made GCC compile
// their whole-group loops to code about 2.5 times slower.
[[gnu::noinline]] void update_tail(ModalVoice& v, std::size_t begin, std::size_t count, PartialOutputs& out) noexcept {
  update_scalar(v, begin, count, out);
}

// Out of line: the target-neutral vector code cannot inline the intrinsic.
[[gnu::target("avx")]] void clear_upper_halves() noexcept { _mm256_zeroupper(); }

using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));
using D4 = double __attribute__((vector_size(32)));
using F8 = float __attribute__((vector_size(32)));

[[gnu::always_inline]] inline F4 flush_subnormal(F4 level) noexcept {
  const I4 keep = level >= kSmallestNormal;  // all ones where normal
  return reinterpret_cast<F4>(reinterpret_cast<I4>(level) & keep);
}

// Four phasors of one bank advanced in place, giving their binary32 sines
// from before the advance. Always inlined, so that it compiles for the
// caller's target (the fused step needs FMA), even without optimisation.
template <bool Fused>
[[gnu::always_inline]] inline F4 advance_bank(double* sines, double* cosines, const double* rot_sines,
                                              const double* rot_cosines) noexcept {
  D4 s, c, rs, rc;
  std::memcpy(&s, sines, sizeof s);
  std::memcpy(&c, cosines, sizeof c);
  std::memcpy(&rs, rot_sines, sizeof rs);
  std::memcpy(&rc, rot_cosines, sizeof rc);
  const F4 before = __builtin_convertvector(s, F4);
  rotator::advance<Fused>(s, c, rs, rc);
  std::memcpy(sines, &s, sizeof s);
  std::memcpy(cosines, &c, sizeof c);
  return before;
}

// The same operations as update_scalar on four partials per step, over the
// whole groups below the count; the rest of the partials below the count go
// through the scalar update. Partials at or above the count are not touched:
// a stolen voice re-struck lower again still rotates from their phases.
// Inlined into each variant so that it compiles for that variant's target;
// Fused where that target has FMA.
template <bool Fused>
[[gnu::always_inline]] inline void update_vector(ModalVoice& v, std::size_t count, PartialOutputs& out) noexcept {
  const float* decay_a = v.release ? v.damper_decay.data() : v.prompt_decay.data();
  const float* decay_b = v.release ? v.damper_decay.data() : v.aftersound_decay.data();
  const float hammer = v.hammer_coefficient;
  const std::size_t whole = count & ~std::size_t{3};
  for (std::size_t i = 0; i < whole; i += 4) {
    F4 la, lb, da, db, amp;
    std::memcpy(&la, &v.level_a[i], sizeof la);
    std::memcpy(&lb, &v.level_b[i], sizeof lb);
    std::memcpy(&da, decay_a + i, sizeof da);
    std::memcpy(&db, decay_b + i, sizeof db);
    std::memcpy(&amp, &v.amplitude[i], sizeof amp);
    la = flush_subnormal(la * da);
    lb = flush_subnormal(lb * db);
    const F4 level = la + lb;
    const F4 e = amp + (level - amp) * hammer;
    std::memcpy(&v.level_a[i], &la, sizeof la);
    std::memcpy(&v.level_b[i], &lb, sizeof lb);
    std::memcpy(&v.amplitude[i], &e, sizeof e);
    std::memcpy(&out.level[i], &level, sizeof level);

    const F4 sa =
        advance_bank<Fused>(v.a_sin.data() + i, v.a_cos.data() + i, v.a_rot_sin.data() + i, v.a_rot_cos.data() + i);
    const F4 sb =
        advance_bank<Fused>(v.b_sin.data() + i, v.b_cos.data() + i, v.b_rot_sin.data() + i, v.b_rot_cos.data() + i);

    const F4 left = (0.64f * sa + 0.36f * sb) * e;
    const F4 right = (0.36f * sa + 0.64f * sb) * e;
    std::memcpy(&out.left[i], &left, sizeof left);
    std::memcpy(&out.right[i], &right, sizeof right);
  }
  // GCC jumps to the baseline tail without clearing the upper halves.
  if constexpr (Fused) clear_upper_halves();
  if (whole != count) update_tail(v, whole, count, out);
}

void update_sse2(ModalVoice& v, std::size_t count, PartialOutputs& out) noexcept {
  update_vector<false>(v, count, out);
}

[[gnu::target("avx2,fma")]] void update_avx2(ModalVoice& v, std::size_t count, PartialOutputs& out) noexcept {
  update_vector<true>(v, count, out);
}

// The window of the hammer noise at `frame` of a burst of `length` frames.
float noise_window(std::uint32_t frame, std::uint32_t length) noexcept {
  const float phase = std::numbers::pi_v<float> * (static_cast<float>(frame) + 0.5f) / static_cast<float>(length);
  return std::pow(std::max(std::sin(phase), 0.0f), 1.6f);
}

// Noise, low-pass and the end test of a frame after its partial sums; false
// once the voice has fallen silent (the caller then resets it).
[[gnu::always_inline]] inline bool finish_frame(ModalVoice& v, float sum_left, float sum_right, bool audible,
                                                StereoFrame& out) noexcept {
  float noise = 0.0f;
  bool noise_running = false;
  if (v.noise_frame < v.noise_length) {
    v.noise_state = v.noise_state * 1664525u + 1013904223u;
    const float x = static_cast<float>(v.noise_state >> 8) / 8388607.5f - 1.0f;
    v.noise_s1 += (x - v.noise_s1) * v.coefficient_420;
    v.noise_s2 += (v.noise_s1 - v.noise_s2) * v.coefficient_420;
    v.noise_s3 += (v.noise_s2 - v.noise_s3) * v.coefficient_75;
    noise = noise_window(v.noise_frame, v.noise_length) * (v.noise_s2 - v.noise_s3) * v.velocity_squared *
            (0.14f + 0.16f * v.model.hammer_hardness);
    ++v.noise_frame;
    noise_running = v.noise_frame < v.noise_length;
  }

  v.lowpass_left += (sum_left - v.lowpass_left) * v.brightness_coefficient;
  v.lowpass_right += (sum_right - v.lowpass_right) * v.brightness_coefficient;

  if (audible || noise_running || std::abs(v.lowpass_left) >= ModalVoice::kSilence ||
      std::abs(v.lowpass_right) >= ModalVoice::kSilence) {
    out = {(0.58f * v.lowpass_left + noise) * v.left_gain, (0.58f * v.lowpass_right + noise) * v.right_gain};
    return true;
  }
  return false;
}

// The block render: each group of partials runs through all frames of the
// block with its levels, amplitudes and phasors in vector registers,
// writing per-frame channel products; then each frame's channel sums run
// over the partials in partial order from 0, as in next_frame.
// Rows are padded to whole groups of eight so that the wide sums can load
// eight partials of any group.
constexpr std::size_t kRow = (ModalVoice::kMaxPartials + 7) / 8 * 8;

struct BlockScratch {
  alignas(32) float left[ModalVoice::kBlockFrames][kRow];
  alignas(32) float right[ModalVoice::kBlockFrames][kRow];
};

static_assert(ModalVoice::kMaxPartials % 4 == 0, "partial groups fill the arrays");

template <std::size_t W>
struct Lanes;
template <>
struct Lanes<4> {
  using F = F4;
  using I = I4;
  using D = D4;
  static constexpr I kIndex{0, 1, 2, 3};
};
template <>
struct Lanes<8> {
  using F = F8;
  using I = std::int32_t __attribute__((vector_size(32)));
  using D = D4;  // two of them
  static constexpr I kIndex{0, 1, 2, 3, 4, 5, 6, 7};
};

// The binary32 sines of one or two rotator vectors.
[[gnu::always_inline]] inline void to_float(F4& out, const D4 (&x)[1]) noexcept {
  out = __builtin_convertvector(x[0], F4);
}
[[gnu::always_inline]] inline void to_float(F8& out, const D4 (&x)[2]) noexcept {
  out = __builtin_shufflevector(__builtin_convertvector(x[0], F4), __builtin_convertvector(x[1], F4), 0, 1, 2, 3, 4, 5,
                                6, 7);
}

// Partials [i, i + W) in registers: their levels, amplitudes and phasors.
// W = 8 holds two groups' rotators and their levels in one vector. Lanes at
// or above the count are computed but neither stored nor counted in the peak.
template <std::size_t W>
struct LaneState {
  using F = typename Lanes<W>::F;
  using I = typename Lanes<W>::I;
  using D = typename Lanes<W>::D;
  static constexpr std::size_t H = W / 4;  // rotator vectors per bank

  std::size_t i = 0;
  std::size_t lanes = 0;
  I valid;
  F la, lb, da, db, amp;
  D as[H], ac[H], ars[H], arc[H], bs[H], bc[H], brs[H], brc[H];

  [[gnu::always_inline]] void load(const ModalVoice& v, std::size_t first, std::size_t count) noexcept {
    const float* decay_a = v.release ? v.damper_decay.data() : v.prompt_decay.data();
    const float* decay_b = v.release ? v.damper_decay.data() : v.aftersound_decay.data();
    i = first;
    lanes = std::min(W, count - i);
    valid = Lanes<W>::kIndex < static_cast<std::int32_t>(lanes);
    std::memcpy(&la, &v.level_a[i], sizeof la);
    std::memcpy(&lb, &v.level_b[i], sizeof lb);
    std::memcpy(&da, decay_a + i, sizeof da);
    std::memcpy(&db, decay_b + i, sizeof db);
    std::memcpy(&amp, &v.amplitude[i], sizeof amp);
    std::memcpy(&as, &v.a_sin[i], sizeof as);
    std::memcpy(&ac, &v.a_cos[i], sizeof ac);
    std::memcpy(&ars, &v.a_rot_sin[i], sizeof ars);
    std::memcpy(&arc, &v.a_rot_cos[i], sizeof arc);
    std::memcpy(&bs, &v.b_sin[i], sizeof bs);
    std::memcpy(&bc, &v.b_cos[i], sizeof bc);
    std::memcpy(&brs, &v.b_rot_sin[i], sizeof brs);
    std::memcpy(&brc, &v.b_rot_cos[i], sizeof brc);
  }

  // Only the partials below the count are written back.
  [[gnu::always_inline]] void store(ModalVoice& v) const noexcept {
    const std::size_t floats = lanes * sizeof(float), doubles = lanes * sizeof(double);
    std::memcpy(&v.level_a[i], &la, floats);
    std::memcpy(&v.level_b[i], &lb, floats);
    std::memcpy(&v.amplitude[i], &amp, floats);
    std::memcpy(&v.a_sin[i], &as, doubles);
    std::memcpy(&v.a_cos[i], &ac, doubles);
    std::memcpy(&v.b_sin[i], &bs, doubles);
    std::memcpy(&v.b_cos[i], &bc, doubles);
  }

  // One frame: the update of next_frame lane by lane; the channel products
  // go to the frame's row.
  template <bool Fused>
  [[gnu::always_inline]] void step(float hammer, float* row_left, float* row_right) noexcept {
    const I keep_a = la * da >= kSmallestNormal;  // the subnormal flush, as above
    la = reinterpret_cast<F>(reinterpret_cast<I>(la * da) & keep_a);
    const I keep_b = lb * db >= kSmallestNormal;
    lb = reinterpret_cast<F>(reinterpret_cast<I>(lb * db) & keep_b);
    const F level = la + lb;
    amp = amp + (level - amp) * hammer;

    F sa, sb;
    to_float(sa, as);
    to_float(sb, bs);
    for (std::size_t h = 0; h < H; ++h) {
      rotator::advance<Fused>(as[h], ac[h], ars[h], arc[h]);
      rotator::advance<Fused>(bs[h], bc[h], brs[h], brc[h]);
    }

    const F left = (0.64f * sa + 0.36f * sb) * amp;
    const F right = (0.36f * sa + 0.64f * sb) * amp;
    std::memcpy(row_left + i, &left, sizeof left);
    std::memcpy(row_right + i, &right, sizeof right);
  }

  // Whether some partial's level is still at or above the silence threshold
  // after the last frame. Levels only decay within a block, so such a
  // partial held next_frame's peak there on every frame of the block.
  [[gnu::always_inline]] bool loud_at_end() const noexcept {
    const I reached = (la + lb >= ModalVoice::kSilence) & valid;
    std::int32_t any = 0;
    for (std::size_t k = 0; k < W; ++k) any |= reached[k];
    return any != 0;
  }
};

// Partials from `first` through the block, W at a time and, with Extra, the
// four after them in the same frame loop, so that a last group of four
// overlaps with the others instead of running its chains alone.
// Returns whether one of the partials is still loud at the block's end.
template <std::size_t W, bool Extra, bool Fused>
[[gnu::always_inline]] inline bool block_lanes(ModalVoice& v, std::size_t first, std::size_t count, std::size_t frames,
                                               BlockScratch& out) noexcept {
  const float hammer = v.hammer_coefficient;
  LaneState<W> main;
  main.load(v, first, count);
  LaneState<4> extra;
  if constexpr (Extra) extra.load(v, first + W, count);
  for (std::size_t f = 0; f < frames; ++f) {
    main.template step<Fused>(hammer, out.left[f], out.right[f]);
    if constexpr (Extra) extra.template step<Fused>(hammer, out.left[f], out.right[f]);
  }
  main.store(v);
  if constexpr (Extra) extra.store(v);
  bool loud = main.loud_at_end();
  if constexpr (Extra) loud = loud || extra.loud_at_end();
  return loud;
}

// The wide sums: eight frames in the lanes of one vector, each lane adding
// its frame's partials from 0 upward, exactly the order of next_frame. The
// rows are turned into columns (partial i of eight frames) by in-register
// transposes, which run on the shuffle port beside the arithmetic.
[[gnu::always_inline]] inline void transpose8(F8 (&r)[8]) noexcept {
  F8 t[8];
  for (std::size_t k = 0; k < 8; k += 2) {
    t[k] = __builtin_shufflevector(r[k], r[k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[k + 1] = __builtin_shufflevector(r[k], r[k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  F8 u[8];
  for (std::size_t k = 0; k < 8; k += 4) {
    u[k] = __builtin_shufflevector(t[k], t[k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    u[k + 1] = __builtin_shufflevector(t[k], t[k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    u[k + 2] = __builtin_shufflevector(t[k + 1], t[k + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    u[k + 3] = __builtin_shufflevector(t[k + 1], t[k + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (std::size_t k = 0; k < 4; ++k) {
    r[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    r[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// Partials [first, first + 4) of eight frames as four columns.
[[gnu::always_inline]] inline void transpose8x4(const float (*rows)[kRow], std::size_t first, F8 (&c)[4]) noexcept {
  F8 r[4];
  for (std::size_t k = 0; k < 4; ++k) {
    F4 lo, hi;
    std::memcpy(&lo, rows[k] + first, sizeof lo);
    std::memcpy(&hi, rows[k + 4] + first, sizeof hi);
    r[k] = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
  }
  const F8 t0 = __builtin_shufflevector(r[0], r[1], 0, 8, 1, 9, 4, 12, 5, 13);
  const F8 t1 = __builtin_shufflevector(r[0], r[1], 2, 10, 3, 11, 6, 14, 7, 15);
  const F8 t2 = __builtin_shufflevector(r[2], r[3], 0, 8, 1, 9, 4, 12, 5, 13);
  const F8 t3 = __builtin_shufflevector(r[2], r[3], 2, 10, 3, 11, 6, 14, 7, 15);
  c[0] = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
  c[1] = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
  c[2] = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
  c[3] = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
}

// The channel sums of the eight frames whose rows start at `rows`, over
// partials [0, count).
[[gnu::always_inline]] inline void column_sums(const float (*rows)[kRow], std::size_t count, F8& sum) noexcept {
  sum = F8{};
  std::size_t first = 0;
  for (; first + 8 <= count; first += 8) {
    F8 r[8];
    for (std::size_t k = 0; k < 8; ++k) std::memcpy(&r[k], rows[k] + first, sizeof r[k]);
    transpose8(r);
    for (std::size_t j = 0; j < 8; ++j) sum += r[j];
  }
  for (; first < count; first += 4) {
    F8 c[4];
    transpose8x4(rows, first, c);
    const std::size_t n = std::min<std::size_t>(4, count - first);
    for (std::size_t j = 0; j < n; ++j) sum += c[j];
  }
}

// The whole block, or false when no partial stays loud through it: the
// voice may then fall silent inside the block, which only next_frame's
// per-frame peak decides, so the caller redoes the block frame by frame.
// Wide: eight partials per step and the fused rotator step, for targets
// with 32-byte vectors and FMA.
template <bool Wide>
[[gnu::always_inline]] inline bool block_vector(ModalVoice& v, float* left, float* right, std::size_t frames) noexcept {
  BlockScratch scratch;
  const std::size_t count = static_cast<std::size_t>(v.partial_count);
  bool loud = false;
  std::size_t first = 0;
  if constexpr (Wide) {
    // Eights, the last of them taking a remaining group of four along.
    for (; first + 4 < count; first += 8) {
      if (count > first + 8 && count <= first + 12) {
        loud = block_lanes<8, true, Wide>(v, first, count, frames, scratch) || loud;
        first += 4;
      } else {
        loud = block_lanes<8, false, Wide>(v, first, count, frames, scratch) || loud;
      }
    }
  }
  for (; first < count; first += 4) loud = block_lanes<4, false, Wide>(v, first, count, frames, scratch) || loud;
  if (!loud) return false;

  // Every frame of the block is audible, so finish_frame never ends the
  // voice here.
  std::size_t f = 0;
  if constexpr (Wide) {
    for (; f + 8 <= frames; f += 8) {
      F8 sums_left, sums_right;
      column_sums(scratch.left + f, count, sums_left);
      column_sums(scratch.right + f, count, sums_right);
      for (std::size_t k = 0; k < 8; ++k) {
        StereoFrame frame;
        static_cast<void>(finish_frame(v, sums_left[k], sums_right[k], true, frame));
        left[f + k] = frame.left;
        right[f + k] = frame.right;
      }
    }
  }
  for (; f + 4 <= frames; f += 4) {
    float sum_left[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float sum_right[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t k = 0; k < 4; ++k) {
        sum_left[k] += scratch.left[f + k][i];
        sum_right[k] += scratch.right[f + k][i];
      }
    }
    for (std::size_t k = 0; k < 4; ++k) {
      StereoFrame frame;
      static_cast<void>(finish_frame(v, sum_left[k], sum_right[k], true, frame));
      left[f + k] = frame.left;
      right[f + k] = frame.right;
    }
  }
  for (; f < frames; ++f) {
    float sum_left = 0.0f;
    float sum_right = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
      sum_left += scratch.left[f][i];
      sum_right += scratch.right[f][i];
    }
    StereoFrame frame;
    static_cast<void>(finish_frame(v, sum_left, sum_right, true, frame));
    left[f] = frame.left;
    right[f] = frame.right;
  }
  return true;
}

bool block_sse2(ModalVoice& v, float* left, float* right, std::size_t frames) noexcept {
  return block_vector<false>(v, left, right, frames);
}

[[gnu::target("avx2,fma")]] bool block_avx2(ModalVoice& v, float* left, float* right, std::size_t frames) noexcept {
  return block_vector<true>(v, left, right, frames);
}

}  // namespace

bool partial_kernel_available(PartialKernel kernel) noexcept {
  switch (kernel) {
    case PartialKernel::Scalar:
    case PartialKernel::Sse2: return true;
    case PartialKernel::Avx2: return cpu::features().avx2 && cpu::features().fma;
    case PartialKernel::Avx512: return partial_kernel_available(PartialKernel::Avx2) && cpu::features().avx512vl;
  }
  return false;
}

PartialKernel best_partial_kernel() noexcept {
  if (partial_kernel_available(PartialKernel::Avx512)) return PartialKernel::Avx512;
  return partial_kernel_available(PartialKernel::Avx2) ? PartialKernel::Avx2 : PartialKernel::Sse2;
}

StereoFrame ModalVoice::next_frame(PartialKernel variant) noexcept {
  if (!active) return {};

  const std::size_t count = static_cast<std::size_t>(partial_count);
  PartialOutputs parts;
  switch (variant) {
    case PartialKernel::Scalar: update_scalar(*this, 0, count, parts); break;
    case PartialKernel::Sse2: update_sse2(*this, count, parts); break;
    case PartialKernel::Avx2:
    case PartialKernel::Avx512:  // the same per-voice update
      update_avx2(*this, count, parts);
      break;
  }
  float sum_left = 0.0f;
  float sum_right = 0.0f;
  float peak = 0.0f;
  for (std::size_t i = 0; i < count; ++i) {
    sum_left += parts.left[i];
    sum_right += parts.right[i];
    peak = std::max({peak, std::abs(parts.level[i]), std::abs(amplitude[i])});
  }
  StereoFrame frame;
  if (finish_frame(*this, sum_left, sum_right, peak >= kSilence, frame)) return frame;
  hard_reset();
  return {};
}

namespace {

// next_frame over up to `frames` frames; the count written, which includes
// the (0, 0) frame of the voice's end.
std::size_t render_frames(ModalVoice& v, float* left, float* right, std::size_t frames) noexcept {
  for (std::size_t f = 0; f < frames; ++f) {
    if (!v.active) return f;
    const StereoFrame frame = v.next_frame();
    left[f] = frame.left;
    right[f] = frame.right;
  }
  return frames;
}

}  // namespace

std::size_t ModalVoice::render_block(float* left, float* right, std::size_t frames) noexcept {
  frames = std::min(frames, kBlockFrames);
  if (!active) return 0;
  // A block in which the voice may end (every partial below the threshold
  // at its end) is redone frame by frame from this copy, so that the frame
  // of the end and the state afterwards match next_frame's.
  ModalVoice saved;
  bool whole = false;
  switch (kernel) {
    case PartialKernel::Scalar: return render_frames(*this, left, right, frames);
    case PartialKernel::Sse2:
      saved = *this;
      whole = block_sse2(*this, left, right, frames);
      break;
    case PartialKernel::Avx2:
    case PartialKernel::Avx512:
      saved = *this;
      whole = block_avx2(*this, left, right, frames);
      break;
  }
  if (whole) return frames;
  *this = saved;
  return render_frames(*this, left, right, frames);
}

void ModalVoice::hard_reset() noexcept {
  active = false;
  release = false;
  partial_count = 0;
  velocity_squared = 0.0f;
  velocity = 0.0f;
  lowpass_left = 0.0f;
  lowpass_right = 0.0f;
  noise_frame = 0;
  noise_length = 0;
  noise_s1 = 0.0f;
  noise_s2 = 0.0f;
  noise_s3 = 0.0f;
  amplitude.fill(0.0f);
  level_a.fill(0.0f);
  level_b.fill(0.0f);
}

// Voices side by side: lane k of every vector belongs to voice k of the
// group, so partial i of eight voices fills one vector of levels and two of
// rotators, whatever the partial count. Each lane's channel sums add its
// voice's partials from 0 upward from 0, the order of next_frame. Lanes
// above a voice's partial count (and lanes without a voice) hold silent
// partials: zero levels and amplitude, so their products are zeros that
// leave the sums' bits alone, and a phasor at rest; they are never stored.
namespace {

constexpr std::size_t kLanes = ModalVoice::kLaneVoices;
constexpr std::size_t kPartials = ModalVoice::kMaxPartials;

static_assert(kLanes == 8, "a lane group is two rotator vectors of four");
using LaneF = float __attribute__((vector_size(kLanes * sizeof(float))));
using LaneI = std::int32_t __attribute__((vector_size(kLanes * sizeof(std::int32_t))));
using LaneU = std::uint32_t __attribute__((vector_size(kLanes * sizeof(std::uint32_t))));

// By reference throughout: vectors wider than the baseline target's are
// never passed or returned by value.
template <class T>
[[gnu::always_inline]] inline void load_lanes(T& x, const void* from) noexcept {
  std::memcpy(&x, from, sizeof x);
}

template <class T>
[[gnu::always_inline]] inline void store_lanes(void* to, const T& x) noexcept {
  std::memcpy(to, &x, sizeof x);
}

// The group's partial state, partial-major with one lane per voice.
struct alignas(64) LaneScratch {
  double a_sin[kPartials][kLanes];
  double a_cos[kPartials][kLanes];
  double a_rot_sin[kPartials][kLanes];
  double a_rot_cos[kPartials][kLanes];
  double b_sin[kPartials][kLanes];
  double b_cos[kPartials][kLanes];
  double b_rot_sin[kPartials][kLanes];
  double b_rot_cos[kPartials][kLanes];
  float level_a[kPartials][kLanes];
  float level_b[kPartials][kLanes];
  float decay_a[kPartials][kLanes];
  float decay_b[kPartials][kLanes];
  float amplitude[kPartials][kLanes];
  // Each frame's channel sums of the group, one lane per voice.
  LaneF sum_left[ModalVoice::kLaneBlockFrames];
  LaneF sum_right[ModalVoice::kLaneBlockFrames];
};

// Per-voice values of the group, one lane each.
struct LaneVoices {
  LaneF hammer{}, brightness{}, left_gain{}, right_gain{}, velocity_squared{}, knock{};
  LaneF coefficient_420{}, coefficient_75{};
  LaneF lowpass_left{}, lowpass_right{}, s1{}, s2{}, s3{};
  LaneU noise_state{}, noise_frame{}, noise_length{};
};

[[gnu::always_inline]] inline std::size_t gather(VoiceRows* const* group, std::size_t n, LaneScratch& s,
                                                 LaneVoices& g) noexcept {
  std::size_t partials = 0;
  for (std::size_t k = 0; k < n; ++k) {
    partials = std::max(partials, static_cast<std::size_t>(group[k]->voice->partial_count));
  }
  // Silent partials where a lane has no voice or its voice fewer partials.
  const auto silence = [&s](std::size_t i, std::size_t k) {
    s.a_sin[i][k] = 0.0;
    s.a_cos[i][k] = 1.0;
    s.a_rot_sin[i][k] = 0.0;
    s.a_rot_cos[i][k] = 1.0;
    s.b_sin[i][k] = 0.0;
    s.b_cos[i][k] = 1.0;
    s.b_rot_sin[i][k] = 0.0;
    s.b_rot_cos[i][k] = 1.0;
    s.level_a[i][k] = 0.0f;
    s.level_b[i][k] = 0.0f;
    s.decay_a[i][k] = 0.0f;
    s.decay_b[i][k] = 0.0f;
    s.amplitude[i][k] = 0.0f;
  };
  for (std::size_t k = 0; k < kLanes; ++k) {
    const std::size_t count = k < n ? static_cast<std::size_t>(group[k]->voice->partial_count) : 0;
    for (std::size_t i = count; i < partials; ++i) silence(i, k);
  }
  for (std::size_t k = 0; k < n; ++k) {
    const ModalVoice& v = *group[k]->voice;
    const float* decay_a = v.release ? v.damper_decay.data() : v.prompt_decay.data();
    const float* decay_b = v.release ? v.damper_decay.data() : v.aftersound_decay.data();
    for (std::size_t i = 0; i < static_cast<std::size_t>(v.partial_count); ++i) {
      s.a_sin[i][k] = v.a_sin[i];
      s.a_cos[i][k] = v.a_cos[i];
      s.a_rot_sin[i][k] = v.a_rot_sin[i];
      s.a_rot_cos[i][k] = v.a_rot_cos[i];
      s.b_sin[i][k] = v.b_sin[i];
      s.b_cos[i][k] = v.b_cos[i];
      s.b_rot_sin[i][k] = v.b_rot_sin[i];
      s.b_rot_cos[i][k] = v.b_rot_cos[i];
      s.level_a[i][k] = v.level_a[i];
      s.level_b[i][k] = v.level_b[i];
      s.decay_a[i][k] = decay_a[i];
      s.decay_b[i][k] = decay_b[i];
      s.amplitude[i][k] = v.amplitude[i];
    }
    g.hammer[k] = v.hammer_coefficient;
    g.brightness[k] = v.brightness_coefficient;
    g.left_gain[k] = v.left_gain;
    g.right_gain[k] = v.right_gain;
    g.velocity_squared[k] = v.velocity_squared;
    g.knock[k] = 0.14f + 0.16f * v.model.hammer_hardness;
    g.coefficient_420[k] = v.coefficient_420;
    g.coefficient_75[k] = v.coefficient_75;
    g.lowpass_left[k] = v.lowpass_left;
    g.lowpass_right[k] = v.lowpass_right;
    g.s1[k] = v.noise_s1;
    g.s2[k] = v.noise_s2;
    g.s3[k] = v.noise_s3;
    g.noise_state[k] = v.noise_state;
    g.noise_frame[k] = v.noise_frame;
    g.noise_length[k] = v.noise_length;
  }
  return partials;
}

// Lane k's state back into its voice.
[[gnu::always_inline]] inline void scatter(const LaneScratch& s, const LaneVoices& g, std::size_t k,
                                           ModalVoice& v) noexcept {
  for (std::size_t i = 0; i < static_cast<std::size_t>(v.partial_count); ++i) {
    v.a_sin[i] = s.a_sin[i][k];
    v.a_cos[i] = s.a_cos[i][k];
    v.b_sin[i] = s.b_sin[i][k];
    v.b_cos[i] = s.b_cos[i][k];
    v.level_a[i] = s.level_a[i][k];
    v.level_b[i] = s.level_b[i][k];
    v.amplitude[i] = s.amplitude[i][k];
  }
  v.lowpass_left = g.lowpass_left[k];
  v.lowpass_right = g.lowpass_right[k];
  v.noise_s1 = g.s1[k];
  v.noise_s2 = g.s2[k];
  v.noise_s3 = g.s3[k];
  v.noise_state = g.noise_state[k];
  v.noise_frame = g.noise_frame[k];
}

// a * b with the subnormal flush of the per-frame update.
[[gnu::always_inline]] inline void decay_lanes(LaneF& level, const LaneF& decay) noexcept {
  level = level * decay;
  const LaneI keep = level >= kSmallestNormal;
  level = reinterpret_cast<LaneF>(reinterpret_cast<LaneI>(level) & keep);
}

// render_block until the voice ends or `frames` are written.
std::size_t render_alone(ModalVoice& v, float* left, float* right, std::size_t frames) noexcept {
  std::size_t done = 0;
  while (done < frames) {
    const std::size_t want = std::min(ModalVoice::kBlockFrames, frames - done);
    const std::size_t got = v.render_block(left + done, right + done, want);
    done += got;
    if (got < want) break;
  }
  return done;
}

// Whether a level of the group may decay into the subnormal range within
// `frames` frames, so that the flush is needed. Each frame's product is at
// least level * decay * (1 - 2^-24), so after at most kLaneBlockFrames
// frames a level stays above 0.99998 * level * decay^frames; with a margin
// of two, a level passing the test stays normal through the block, and a
// zero level stays zero. Binary64 decay^frames by squaring, four lanes at a
// time.
[[gnu::always_inline]] inline bool may_go_subnormal(const LaneScratch& s, std::size_t partials,
                                                    std::size_t frames) noexcept {
  const auto check = [frames](const float* levels, const float* decays) {
    bool low = false;
    for (std::size_t h = 0; h < kLanes; h += 4) {
      F4 level_f, decay_f;
      load_lanes(level_f, levels + h);
      load_lanes(decay_f, decays + h);
      const D4 level = __builtin_convertvector(level_f, D4);
      D4 power = __builtin_convertvector(decay_f, D4);
      D4 result = D4{} + 1.0;
      for (std::size_t n = frames; n != 0; n >>= 1) {
        if ((n & 1) != 0) result = result * power;
        power = power * power;
      }
      const auto reached = (level != 0.0) & (level * result * 0.5 < static_cast<double>(kSmallestNormal));
      for (std::size_t k = 0; k < 4; ++k) low = low || reached[k] != 0;
    }
    return low;
  };
  for (std::size_t i = 0; i < partials; ++i) {
    if (check(s.level_a[i], s.decay_a[i]) || check(s.level_b[i], s.decay_b[i])) return true;
  }
  return false;
}

// Eight frames of eight lanes' output, frame-major, into the rows of the
// group's voices from frame `first`.
[[gnu::always_inline]] inline void store_tiles(VoiceRows* const* group, std::size_t n, std::size_t first,
                                               LaneF (&left)[kLanes], LaneF (&right)[kLanes]) noexcept {
  transpose8(left);
  transpose8(right);
  for (std::size_t k = 0; k < n; ++k) {
    store_lanes(group[k]->left + first, left[k]);
    store_lanes(group[k]->right + first, right[k]);
  }
}

// One bank's rotators of eight lanes, as two vectors of four, held in
// registers through the block.
struct BankRotors {
  D4 sine[2], cosine[2], rot_sine[2], rot_cosine[2];

  [[gnu::always_inline]] void load(const double* s, const double* c, const double* rs, const double* rc) noexcept {
    for (std::size_t h = 0; h < 2; ++h) {
      load_lanes(sine[h], s + 4 * h);
      load_lanes(cosine[h], c + 4 * h);
      load_lanes(rot_sine[h], rs + 4 * h);
      load_lanes(rot_cosine[h], rc + 4 * h);
    }
  }

  [[gnu::always_inline]] void store(double* s, double* c) const noexcept {
    for (std::size_t h = 0; h < 2; ++h) {
      store_lanes(s + 4 * h, sine[h]);
      store_lanes(c + 4 * h, cosine[h]);
    }
  }

  // The rotator advance; `before` gets the binary32 sines from before it
  // (two conversions and a lane insert; never one 64-byte conversion).
  template <bool Fused>
  [[gnu::always_inline]] void advance(LaneF& before) noexcept {
    to_float(before, sine);
    rotator::advance<Fused>(sine[0], cosine[0], rot_sine[0], rot_cosine[0]);
    rotator::advance<Fused>(sine[1], cosine[1], rot_sine[1], rot_cosine[1]);
  }
};

// One partial of eight lanes held in registers through the block.
struct PartialLanes {
  LaneF la, lb, da, db, amp;
  BankRotors a, b;

  [[gnu::always_inline]] void load(const LaneScratch& s, std::size_t i) noexcept {
    load_lanes(la, s.level_a[i]);
    load_lanes(lb, s.level_b[i]);
    load_lanes(da, s.decay_a[i]);
    load_lanes(db, s.decay_b[i]);
    load_lanes(amp, s.amplitude[i]);
    a.load(s.a_sin[i], s.a_cos[i], s.a_rot_sin[i], s.a_rot_cos[i]);
    b.load(s.b_sin[i], s.b_cos[i], s.b_rot_sin[i], s.b_rot_cos[i]);
  }

  [[gnu::always_inline]] void store(LaneScratch& s, std::size_t i) const noexcept {
    store_lanes(s.level_a[i], la);
    store_lanes(s.level_b[i], lb);
    store_lanes(s.amplitude[i], amp);
    a.store(s.a_sin[i], s.a_cos[i]);
    b.store(s.b_sin[i], s.b_cos[i]);
  }

  // One frame: the update of next_frame lane by lane, giving the partial's
  // channel products.
  template <bool Flush, bool Fused>
  [[gnu::always_inline]] void step(const LaneF& hammer, LaneF& left, LaneF& right) noexcept {
    if constexpr (Flush) {
      decay_lanes(la, da);
      decay_lanes(lb, db);
    } else {
      la = la * da;
      lb = lb * db;
    }
    const LaneF level = la + lb;
    amp = amp + (level - amp) * hammer;
    LaneF sa, sb;
    a.template advance<Fused>(sa);
    b.template advance<Fused>(sb);
    left = (0.64f * sa + 0.36f * sb) * amp;
    right = (0.36f * sa + 0.64f * sb) * amp;
  }
};

// Partial i through the block, added into each frame's sums. (Two
// partials side by side, to overlap more rotator chains, measured slower
// with 16 registers and with 32.)
template <bool Flush, bool Fused>
[[gnu::always_inline]] inline void partial_frames(LaneScratch& s, std::size_t i, std::size_t frames,
                                                  const LaneF& hammer) noexcept {
  PartialLanes p;
  p.load(s, i);
  for (std::size_t f = 0; f < frames; ++f) {
    LaneF left, right;
    p.template step<Flush, Fused>(hammer, left, right);
    s.sum_left[f] += left;
    s.sum_right[f] += right;
  }
  p.store(s, i);
}

// The frames of the block; without Flush no level can go subnormal, so the
// flush would change nothing and is left out. Partial by partial, each
// through every frame with its state in registers, adding its channel
// products into the frames' sums; partial 0 first, so every lane's sum of
// a frame adds its partials from 0 upward from +0, the order of next_frame.
template <bool Flush, bool Fused>
[[gnu::always_inline]] inline void lanes_frames(VoiceRows* const* group, std::size_t n, std::size_t frames,
                                                std::size_t partials, bool noise, LaneScratch& s,
                                                LaneVoices& g) noexcept {
  for (std::size_t f = 0; f < frames; ++f) {
    s.sum_left[f] = LaneF{};
    s.sum_right[f] = LaneF{};
  }
  for (std::size_t i = 0; i < partials; ++i) partial_frames<Flush, Fused>(s, i, frames, g.hammer);

  // Eight frames of output, frame-major, turned into the voices' rows by a
  // transpose once they are full.
  LaneF tile_left[kLanes], tile_right[kLanes];
  LaneF lowpass_left = g.lowpass_left, lowpass_right = g.lowpass_right;
  for (std::size_t f = 0; f < frames; ++f) {
    LaneF knock{};
    if (noise) {
      const LaneI running = g.noise_frame < g.noise_length;
      g.noise_state = running ? g.noise_state * 1664525u + 1013904223u : g.noise_state;
      const LaneF x = __builtin_convertvector(reinterpret_cast<LaneI>(g.noise_state >> 8), LaneF) / 8388607.5f - 1.0f;
      g.s1 = running ? g.s1 + (x - g.s1) * g.coefficient_420 : g.s1;
      g.s2 = running ? g.s2 + (g.s1 - g.s2) * g.coefficient_420 : g.s2;
      g.s3 = running ? g.s3 + (g.s2 - g.s3) * g.coefficient_75 : g.s3;
      for (std::size_t k = 0; k < n; ++k) {
        if (running[k] == 0) continue;
        knock[k] = noise_window(g.noise_frame[k], g.noise_length[k]) * (g.s2[k] - g.s3[k]) * g.velocity_squared[k] *
                   g.knock[k];
      }
      g.noise_frame -= reinterpret_cast<LaneU>(running);  // running lanes are all ones
    }

    lowpass_left += (s.sum_left[f] - lowpass_left) * g.brightness;
    lowpass_right += (s.sum_right[f] - lowpass_right) * g.brightness;
    const LaneF out_left = (0.58f * lowpass_left + knock) * g.left_gain;
    const LaneF out_right = (0.58f * lowpass_right + knock) * g.right_gain;
    const std::size_t slot = f % kLanes;
    tile_left[slot] = out_left;
    tile_right[slot] = out_right;
    if (slot == kLanes - 1) store_tiles(group, n, f + 1 - kLanes, tile_left, tile_right);
  }
  g.lowpass_left = lowpass_left;
  g.lowpass_right = lowpass_right;
  // The frames of a last, partly filled tile one by one.
  for (std::size_t f = frames - frames % kLanes; f < frames; ++f) {
    for (std::size_t k = 0; k < n; ++k) {
      group[k]->left[f] = tile_left[f % kLanes][k];
      group[k]->right[f] = tile_right[f % kLanes][k];
    }
  }
}

// A group of n voices through the block. Levels only decay inside it, so a
// voice with a partial still at or above the silence threshold after the
// last frame was audible on every frame and cannot have ended; such lanes
// are stored, the others left untouched and redone alone. Fused where the
// target has FMA.
template <bool Fused>
[[gnu::always_inline]] inline void lanes_block(VoiceRows* const* group, std::size_t n, std::size_t frames) noexcept {
  LaneScratch s;
  LaneVoices g;
  const std::size_t partials = gather(group, n, s, g);
  bool noise = false;
  for (std::size_t k = 0; k < n; ++k) noise = noise || g.noise_frame[k] < g.noise_length[k];

  if (may_go_subnormal(s, partials, frames)) {
    lanes_frames<true, Fused>(group, n, frames, partials, noise, s, g);
  } else {
    lanes_frames<false, Fused>(group, n, frames, partials, noise, s, g);
  }

  LaneI loud{};
  for (std::size_t i = 0; i < partials; ++i) {
    LaneF la, lb;
    load_lanes(la, s.level_a[i]);
    load_lanes(lb, s.level_b[i]);
    loud |= la + lb >= ModalVoice::kSilence;
  }
  for (std::size_t k = 0; k < n; ++k) {
    VoiceRows& rows = *group[k];
    if (loud[k] != 0) {
      scatter(s, g, k, *rows.voice);
      rows.written = frames;
    } else {
      rows.written = render_alone(*rows.voice, rows.left, rows.right, frames);
    }
  }
}

void lanes_sse2(VoiceRows* const* group, std::size_t n, std::size_t frames) noexcept {
  lanes_block<false>(group, n, frames);
}

[[gnu::target("avx2,fma")]] void lanes_avx2(VoiceRows* const* group, std::size_t n, std::size_t frames) noexcept {
  lanes_block<true>(group, n, frames);
}

// AVX2's operations and 32-byte vectors on AVX-512VL's 32 registers, so that
// a partial's whole state stays in registers through the block. Nothing is
// widened to 64 bytes: GCC takes that as a preferred width, Clang (which has
// no such target string) as 512-bit registers left off.
#if defined(__clang__)
#define QZ_PIANO_AVX512_TARGET "avx2,fma,avx512f,avx512vl,no-evex512"
#else
#define QZ_PIANO_AVX512_TARGET "avx2,fma,avx512f,avx512vl,prefer-vector-width=256"
#endif
[[gnu::target(QZ_PIANO_AVX512_TARGET)]] void lanes_avx512(VoiceRows* const* group, std::size_t n,
                                                          std::size_t frames) noexcept {
  lanes_block<true>(group, n, frames);
}
#undef QZ_PIANO_AVX512_TARGET

// A group costs about as much as five voices rendered alone, however few
// of its lanes are filled; smaller groups render their voices alone.
constexpr std::size_t kLaneGroupMinimum = 6;

// A group of n voices of one variant; Scalar voices render alone.
void render_group(PartialKernel kernel, VoiceRows* const* group, std::size_t n, std::size_t frames) noexcept {
  if (n < kLaneGroupMinimum) kernel = PartialKernel::Scalar;
  switch (kernel) {
    case PartialKernel::Scalar:
      // Each voice's own variant, frame by frame or in its own blocks.
      for (std::size_t k = 0; k < n; ++k) {
        group[k]->written = render_alone(*group[k]->voice, group[k]->left, group[k]->right, frames);
      }
      return;
    case PartialKernel::Sse2: lanes_sse2(group, n, frames); return;
    case PartialKernel::Avx2: lanes_avx2(group, n, frames); return;
    case PartialKernel::Avx512: lanes_avx512(group, n, frames); return;
  }
}

}  // namespace

void render_voices(std::span<VoiceRows> voices, std::size_t frames) noexcept {
  frames = std::min(frames, ModalVoice::kLaneBlockFrames);
  // Groups fill per variant in the order of the voices.
  constexpr std::size_t kVariants = 4;
  VoiceRows* groups[kVariants][kLanes];
  std::size_t sizes[kVariants] = {};
  for (VoiceRows& rows : voices) {
    rows.written = 0;
    if (!rows.voice->active) continue;
    const PartialKernel kernel = rows.voice->kernel;
    const auto variant = static_cast<std::size_t>(kernel);
    groups[variant][sizes[variant]++] = &rows;
    if (sizes[variant] == kLanes) {
      render_group(kernel, groups[variant], kLanes, frames);
      sizes[variant] = 0;
    }
  }
  for (std::size_t variant = 0; variant < kVariants; ++variant) {
    if (sizes[variant] != 0) {
      render_group(static_cast<PartialKernel>(variant), groups[variant], sizes[variant], frames);
    }
  }
}

}  // namespace qz::synth
