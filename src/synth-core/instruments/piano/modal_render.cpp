// Per-frame render of the modal piano voice.
//
// The partial update (decays, hammer smoothing, rotator advance and the
// per-partial channel products) is element-wise, so it runs four partials at
// a time in the vector variants; the channel sums and the peak then run in
// partial order in every variant, which keeps all variants bit-identical.
//
// Partial levels that decay into the subnormal range are flushed to exact
// zero: held notes keep their prompt levels decaying for seconds after they
// are inaudible, and subnormal arithmetic there would halve the render speed.
// The values flushed lie far below the silence threshold.
#include "synth-core/instruments/piano/modal.hpp"

#include "platform/cpu/cpu.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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
void update_scalar(ModalVoice& v, std::size_t begin, std::size_t count,
                   PartialOutputs& out) noexcept {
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
[[gnu::noinline]] void update_tail(ModalVoice& v, std::size_t begin, std::size_t count,
                                  PartialOutputs& out) noexcept {
  update_scalar(v, begin, count, out);
}

using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));
using D4 = double __attribute__((vector_size(32)));

[[gnu::always_inline]] inline F4 flush_subnormal(F4 level) noexcept {
  const I4 keep = level >= kSmallestNormal;  // all ones where normal
  return reinterpret_cast<F4>(reinterpret_cast<I4>(level) & keep);
}

// The same operations as update_scalar on four partials per step, over the
// whole groups below the count; the rest of the partials below the count go
// through the scalar update. Partials at or above the count are not touched:
// a stolen voice re-struck lower again still rotates from their phases.
// Inlined into each variant so that it compiles for that variant's target.
[[gnu::always_inline]] inline void update_vector(ModalVoice& v, std::size_t count,
                                                 PartialOutputs& out) noexcept {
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

    D4 s, c, rs, rc;
    std::memcpy(&s, &v.a_sin[i], sizeof s);
    std::memcpy(&c, &v.a_cos[i], sizeof c);
    std::memcpy(&rs, &v.a_rot_sin[i], sizeof rs);
    std::memcpy(&rc, &v.a_rot_cos[i], sizeof rc);
    const F4 sa = __builtin_convertvector(s, F4);
    D4 ns = s * rc + c * rs;
    D4 nc = c * rc - s * rs;
    D4 g = (3.0 - (ns * ns + nc * nc)) * 0.5;
    ns = ns * g;
    nc = nc * g;
    std::memcpy(&v.a_sin[i], &ns, sizeof ns);
    std::memcpy(&v.a_cos[i], &nc, sizeof nc);

    std::memcpy(&s, &v.b_sin[i], sizeof s);
    std::memcpy(&c, &v.b_cos[i], sizeof c);
    std::memcpy(&rs, &v.b_rot_sin[i], sizeof rs);
    std::memcpy(&rc, &v.b_rot_cos[i], sizeof rc);
    const F4 sb = __builtin_convertvector(s, F4);
    ns = s * rc + c * rs;
    nc = c * rc - s * rs;
    g = (3.0 - (ns * ns + nc * nc)) * 0.5;
    ns = ns * g;
    nc = nc * g;
    std::memcpy(&v.b_sin[i], &ns, sizeof ns);
    std::memcpy(&v.b_cos[i], &nc, sizeof nc);

    const F4 left = (0.64f * sa + 0.36f * sb) * e;
    const F4 right = (0.36f * sa + 0.64f * sb) * e;
    std::memcpy(&out.left[i], &left, sizeof left);
    std::memcpy(&out.right[i], &right, sizeof right);
  }
  if (whole != count) update_tail(v, whole, count, out);
}

void update_sse2(ModalVoice& v, std::size_t count, PartialOutputs& out) noexcept {
  update_vector(v, count, out);
}

[[gnu::target("avx2")]] void update_avx2(ModalVoice& v, std::size_t count,
                                        PartialOutputs& out) noexcept {
  update_vector(v, count, out);
}

}  // namespace

bool partial_kernel_available(PartialKernel kernel) noexcept {
  switch (kernel) {
    case PartialKernel::Scalar:
    case PartialKernel::Sse2:
      return true;
    case PartialKernel::Avx2:
      return cpu::features().avx2;
  }
  return false;
}

PartialKernel best_partial_kernel() noexcept {
  return cpu::features().avx2 ? PartialKernel::Avx2 : PartialKernel::Sse2;
}

StereoFrame ModalVoice::next_frame(PartialKernel variant) noexcept {
  if (!active) return {};

  const std::size_t count = static_cast<std::size_t>(partial_count);
  PartialOutputs parts;
  switch (variant) {
    case PartialKernel::Scalar:
      update_scalar(*this, 0, count, parts);
      break;
    case PartialKernel::Sse2:
      update_sse2(*this, count, parts);
      break;
    case PartialKernel::Avx2:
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
  const bool audible = peak >= kSilence;

  float noise = 0.0f;
  bool noise_running = false;
  if (noise_frame < noise_length) {
    noise_state = noise_state * 1664525u + 1013904223u;
    const float x = static_cast<float>(noise_state >> 8) / 8388607.5f - 1.0f;
    noise_s1 += (x - noise_s1) * coefficient_420;
    noise_s2 += (noise_s1 - noise_s2) * coefficient_420;
    noise_s3 += (noise_s2 - noise_s3) * coefficient_75;
    const float phase = std::numbers::pi_v<float> * (static_cast<float>(noise_frame) + 0.5f) /
                        static_cast<float>(noise_length);
    const float window = std::pow(std::max(std::sin(phase), 0.0f), 1.6f);
    noise = window * (noise_s2 - noise_s3) * velocity_squared *
            (0.14f + 0.16f * model.hammer_hardness);
    ++noise_frame;
    noise_running = noise_frame < noise_length;
  }

  lowpass_left += (sum_left - lowpass_left) * brightness_coefficient;
  lowpass_right += (sum_right - lowpass_right) * brightness_coefficient;

  if (audible || noise_running || std::abs(lowpass_left) >= kSilence ||
      std::abs(lowpass_right) >= kSilence) {
    return {(0.58f * lowpass_left + noise) * left_gain, (0.58f * lowpass_right + noise) * right_gain};
  }
  hard_reset();
  return {};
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

}  // namespace qz::synth
