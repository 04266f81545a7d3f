#include "fx-core/reverb/dattorro.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include <emmintrin.h>

#include "base/check.hpp"
#include "fx-core/history/lanes.hpp"

namespace qz::fx {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kTwoPi = 6.283185307179586f;
constexpr float kInputCoefficientA = 0.75f;
constexpr float kInputCoefficientB = 0.625f;
constexpr std::array<float, 4> kStartPhase = {0.0f, 1.0471975511965976f, 2.0943951023931953f, 3.141592653589793f};

double limited_rate(float rate) noexcept {
  if (!std::isfinite(rate)) return DattorroReverb::kReferenceRate;
  return std::clamp(static_cast<double>(rate), 8000.0, 384000.0);
}

std::uint64_t scaled(std::uint64_t n, double s) noexcept {
  return std::max<std::uint64_t>(static_cast<std::uint64_t>(std::round(static_cast<double>(n) * s)), 1);
}

template <std::size_t... I>
std::array<HistoryRing, sizeof...(I)> build_rings(const std::array<std::uint64_t, sizeof...(I)>& lengths,
                                                  std::index_sequence<I...>) {
  return {HistoryRing(lengths[I])...};
}

// The modulated all-pass's whole-sample offset, min(e, round((sin(phase) +
// 1) / 2 x e)) with sinf, as the frame step has always formed it. Only the
// rounded whole number is used, so a binary64 sine (error below 1e-9 on the
// reduced range) decides it wherever the value lies clearly between two
// rounding boundaries; the few phases near a boundary take sinf itself.
// The binary32 chain's own error is below e x 2^-22, far inside the margin.
// `radius` is how far the phase may move with the offset certain to stay
// (the value moves at most e / 2 per radian); negative after sinf.
struct LfoOffset {
  std::uint64_t offset;
  double radius;
};

LfoOffset lfo_offset(float phase, float excursion) noexcept {
  constexpr double kPiD = 3.141592653589793;
  constexpr double kHalfPiD = 1.5707963267948966;
  double x = phase;
  if (x >= 0.0 && x <= 7.0) {
    if (x > kPiD) x -= 2.0 * kPiD;
    if (x > kHalfPiD) x = kPiD - x;
    if (x < -kHalfPiD) x = -kPiD - x;
    const double x2 = x * x;
    // Taylor series to x^13: remainder below (pi/2)^15 / 15! < 7e-10.
    const double s =
        x * (1.0 + x2 * (-1.0 / 6.0 +
                         x2 * (1.0 / 120.0 +
                               x2 * (-1.0 / 5040.0 +
                                     x2 * (1.0 / 362880.0 + x2 * (-1.0 / 39916800.0 + x2 * (1.0 / 6227020800.0)))))));
    const double e = excursion;
    const double shifted = (s + 1.0) * 0.5 * e + 0.5;
    if (shifted > 0.0) {
      // Truncation is the floor here, and cheaper than a call.
      const auto whole = static_cast<double>(static_cast<std::int64_t>(shifted));
      const double distance = std::min(shifted - whole, whole + 1.0 - shifted);
      const double margin = (e + 1.0) * 0x1p-16;
      if (distance > margin) {
        return {static_cast<std::uint64_t>(std::min(e, whole)), (distance - margin) * 2.0 / e * 0.999};
      }
    }
  }
  const float offset = std::min(excursion, std::round((std::sin(phase) + 1.0f) * 0.5f * excursion));
  return {static_cast<std::uint64_t>(offset), -1.0};
}

}  // namespace

std::array<std::uint64_t, PlateReverbLayout::kRings> PlateReverbLayout::ring_lengths() const noexcept {
  return {predelay,     diffusers[0],     diffusers[1],     diffusers[2],     diffusers[3],    modulated[0],
          modulated[1], modulated[2],     modulated[3],     tank[0],          tank[1],         tank[2],
          tank[3],      decay_allpass[0], decay_allpass[0], decay_allpass[1], decay_allpass[1]};
}

Result<PlateReverbLayout, dsp::StorageLayoutError> DattorroReverb::layout(float sample_rate) noexcept {
  const double rate = limited_rate(sample_rate);
  const double s = rate / kReferenceRate;
  PlateReverbLayout out;
  out.sample_rate = static_cast<float>(rate);
  out.excursion = scaled(kExcursionBase, s);
  out.predelay = scaled(kPredelayBase, s) + static_cast<std::uint64_t>(rate) / 5;
  for (std::size_t k = 0; k < PlateReverbLayout::kBranches; ++k) {
    out.diffusers[k] = scaled(kDiffuserBase[k], s);
    out.modulated_base[k] = scaled(kModulatedBase[k], s);
    out.modulated[k] = out.modulated_base[k] + out.excursion + 1;
    out.tank[k] = scaled(kTankBase[k], s);
    out.lfo_increment[k] = kLfoBase[k] * kReferenceRate / rate;
  }
  out.decay_allpass = {scaled(kDecayAllpassBase[0], s), scaled(kDecayAllpassBase[1], s)};
  std::array<dsp::StorageSize, PlateReverbLayout::kRings> sizes{};
  const auto lengths = out.ring_lengths();
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    auto size = dsp::StorageSize::array(lengths[i], sizeof(float));
    if (!size) return std::unexpected(size.error());
    sizes[i] = *size;
  }
  auto total = dsp::StorageSize::sum(sizes);
  if (!total) return std::unexpected(total.error());
  out.total_bytes = total->bytes;
  return out;
}

std::uint64_t DattorroReverb::history_bytes(float sample_rate) noexcept {
  const auto plan = layout(sample_rate);
  QZ_CHECK(plan.has_value(), "reverb histories must have addressable storage layouts");
  return plan->total_bytes;
}

DattorroReverb::DattorroReverb(const PlateReverbLayout& layout, const ReverbControls& controls)
    : rings_(build_rings(layout.ring_lengths(), std::make_index_sequence<PlateReverbLayout::kRings>{})),
      modulated_base_(layout.modulated_base),
      phase_(kStartPhase),
      excursion_(static_cast<float>(layout.excursion)),
      sample_rate_(layout.sample_rate),
      dc_coeff_(static_cast<float>(1.0 - std::exp(-2.0 * kPi * 25.0 / layout.sample_rate))),
      diffusion_coefficient_(1.0f),
      wet_(layout.sample_rate) {
  for (std::size_t k = 0; k < 4; ++k) increment_[k] = static_cast<float>(layout.lfo_increment[k]);
  // The longest part that no fed-back read can reach into (see process_block).
  std::uint64_t part = kPart;
  for (std::size_t i = kDiffuser; i < PlateReverbLayout::kRings; ++i) {
    if (i < kModulated || i >= kTank) part = std::min(part, rings_[i].capacity());
  }
  for (const std::uint64_t base : modulated_base_) part = std::min(part, base);
  part_ = static_cast<std::size_t>(part);
  const double n = kDiffusionGlideSeconds * std::max(static_cast<double>(sample_rate_), 1.0);
  if (n > 1.1920929e-7) diffusion_coefficient_ = static_cast<float>(1.0 - std::exp(-1.0 / n));
  set_damping(damping_);
  set_controls(controls);
}

void DattorroReverb::set_controls(const ReverbControls& controls) noexcept {
  const auto narrow = [](double v) { return static_cast<float>(v); };
  const float decay = narrow(controls.decay);
  if (std::isfinite(decay)) decay_ = std::clamp(decay, 0.0f, static_cast<float>(kMaximumDecay));
  set_damping(narrow(controls.damping));
  const float mix = narrow(controls.mix);
  if (std::isfinite(mix)) mix_ = std::clamp(mix, 0.0f, 1.0f);
  const float predelay = narrow(controls.predelay_ms);
  if (std::isfinite(predelay)) {
    predelay_ms_ = std::clamp(predelay, 0.0f, static_cast<float>(kMaximumPredelayMs));
    const auto frames = static_cast<std::uint64_t>(std::floor(predelay_ms_ * sample_rate_ / 1000.0f));
    predelay_frames_ = std::min(frames, rings_[kPredelay].capacity() - 1);
  }
}

void DattorroReverb::set_damping(double damping) noexcept {
  const float d = static_cast<float>(damping);
  if (!std::isfinite(d)) return;
  damping_ = std::clamp(d, 0.0f, static_cast<float>(kMaximumDamping));
  const double f = (1.0 - static_cast<double>(damping_)) * 9500.0 + 1500.0;
  damping_coeff_ = static_cast<float>(1.0 - std::exp(-2.0 * kPi * f / sample_rate_));
}

void DattorroReverb::set_diffusion(double input, double tank) noexcept {
  const auto apply = [this](Glide& g, double v) {
    const float x = static_cast<float>(v);
    if (!std::isfinite(x)) return;
    g.target = std::clamp(x, 0.0f, 1.0f);
    if (!started_) g.current = g.target;
  };
  apply(input_diffusion_, input);
  apply(tank_diffusion_, tank);
}

void DattorroReverb::reset() noexcept {
  for (HistoryRing& ring : rings_) ring.reset();
  damping_state_ = {};
  dc_state_ = {};
  phase_ = kStartPhase;
  for (Glide* g : {&input_diffusion_, &tank_diffusion_})
    if (std::isfinite(g->target)) g->current = g->target;
  wet_.reset();
  started_ = false;
}

std::uint64_t DattorroReverb::nonzero_count() const noexcept {
  std::uint64_t n = 0;
  for (const HistoryRing& ring : rings_) n += ring.nonzero_count();
  return n;
}

float DattorroReverb::glide(Glide& g) const noexcept {
  g.current += (g.target - g.current) * diffusion_coefficient_;
  return g.current;
}

void DattorroReverb::glide_run(Glide& g, float* out, std::size_t n) const noexcept {
  for (std::size_t j = 0; j < n; ++j) {
    const auto before = std::bit_cast<std::uint32_t>(g.current);
    out[j] = glide(g);
    // A step that left the value's bits is a fixed point: the rest repeat it.
    if (std::bit_cast<std::uint32_t>(g.current) == before) {
      lanes::fill(out + j + 1, n - j - 1, out[j]);
      return;
    }
  }
}

Stereo<float> DattorroReverb::process_frame(float left, float right) noexcept {
  // One frame of the block step: the same arithmetic, so the same bits.
  process_block(&left, &right, 1);
  return {left, right};
}

namespace {

// The all-pass of the diffusers and the output chains over a run: with z
// the ring's oldest sample, y = z - g u is the output and u + g y is pushed.
// The run is shorter than the ring, so every z was pushed before it.
template <class Coefficient>
void allpass_run(HistoryRing& ring, float* u, Coefficient g, std::size_t n) noexcept {
  ring.exchange_run(n, [&]<class T>(T z, std::size_t j) {
    const auto gj = [&] {
      if constexpr (std::is_same_v<Coefficient, float>) {
        return g;
      } else {
        return lanes::load<T>(g + j);
      }
    }();
    const T uj = lanes::load<T>(u + j);
    const T y = z - gj * uj;
    lanes::store(u + j, y);
    return uj + gj * y;
  });
}

}  // namespace

void DattorroReverb::process_block(float* left, float* right, std::size_t frames) noexcept {
  if (frames == 0) return;
  started_ = true;
  // The frame step's arithmetic, reordered stage by stage over parts of
  // the block: a part is no longer than any line it reads from a stage
  // that feeds it back (the tank lines, the modulated all-passes at their
  // shortest delay, the all-passes at their length), so within a part no
  // read reaches a sample the part pushes and every stage is a plain loop
  // over the part. Each sample sees the operations of the frame step in
  // their order, so the bits are the same for every part length.
  std::array<float, 4> damping = damping_state_;
  std::array<float, 4> dc = dc_state_;
  std::array<float, 4> phase = phase_;
  const float excursion = excursion_;
  const float damping_coeff = damping_coeff_;
  const float dc_coeff = dc_coeff_;
  const float decay = decay_;
  const float mix = mix_;
  const std::uint64_t predelay_frames = predelay_frames_;
  HistoryRing& predelay = rings_[kPredelay];
  // Each branch's offset with the phase it was found at and how far the
  // phase may move from there before it is found again.
  std::array<std::uint64_t, 4> held_offset{};
  std::array<double, 4> held_phase{};
  std::array<double, 4> held_radius = {-1.0, -1.0, -1.0, -1.0};
  std::array<float, kPart> x, g1, g2, c, a, m, yl, yr, pushed;
  std::array<std::array<float, kPart>, 4> v, q;
  for (std::size_t start = 0; start < frames; start += part_) {
    const std::size_t count = std::min(part_, frames - start);
    lanes::each(count, [&]<class T>(std::size_t j) {
      lanes::store(x.data() + j, (lanes::load<T>(left + start + j) + lanes::load<T>(right + start + j)) * 0.5f);
    });
    // Pre-delay (a, the diffusers' input).
    if (predelay_frames == 0) {
      std::copy_n(x.data(), count, a.data());
      predelay.push_run(x.data(), count);
    } else if (predelay_frames >= count) {
      predelay.read_run(predelay_frames, a.data(), count);
      predelay.push_run(x.data(), count);
    } else {
      for (std::size_t j = 0; j < count; ++j) {
        a[j] = predelay.at(predelay_frames);
        predelay.push(x[j]);
      }
    }
    glide_run(input_diffusion_, g1.data(), count);
    lanes::each(count, [&]<class T>(std::size_t j) {
      const T g = lanes::load<T>(g1.data() + j);
      lanes::store(g2.data() + j, kInputCoefficientB * g);
      lanes::store(g1.data() + j, kInputCoefficientA * g);
    });
    glide_run(tank_diffusion_, c.data(), count);
    lanes::each(count, [&]<class T>(std::size_t j) {
      lanes::store(c.data() + j, kTankCoefficient * lanes::load<T>(c.data() + j));
    });
    allpass_run(rings_[kDiffuser + 0], a.data(), g1.data(), count);
    allpass_run(rings_[kDiffuser + 1], a.data(), g1.data(), count);
    allpass_run(rings_[kDiffuser + 2], a.data(), g2.data(), count);
    allpass_run(rings_[kDiffuser + 3], a.data(), g2.data(), count);

    // The four tanks' damping and DC filters side by side, one lane each
    // (each lane takes its tank's operations in order), so that their
    // serial chains overlap.
    for (std::size_t k = 0; k < 4; ++k) rings_[kTank + k].read_run(rings_[kTank + k].capacity(), v[k].data(), count);
    {
      using Quad = float __attribute__((vector_size(16)));
      Quad dk = {damping[0], damping[1], damping[2], damping[3]};
      Quad ck = {dc[0], dc[1], dc[2], dc[3]};
      for (std::size_t j = 0; j < count; ++j) {
        const Quad in = {v[0][j], v[1][j], v[2][j], v[3][j]};
        dk += (in - dk) * damping_coeff;
        ck += (dk - ck) * dc_coeff;
        const Quad out = dk - ck;
        for (std::size_t k = 0; k < 4; ++k) v[k][j] = out[k];
      }
      for (std::size_t k = 0; k < 4; ++k) {
        damping[k] = dk[k];
        dc[k] = ck[k];
      }
    }
    // The four sweeps side by side, one lane each (each lane takes its
    // branch's operations in order): each frame's offsets first, then each
    // branch's reads. A lane leaves its radius rarely; then that branch's
    // offset is found again as the frame step finds it.
    std::array<std::array<std::uint64_t, kPart>, 4> offsets;
    {
      using Quad = float __attribute__((vector_size(16)));
      using Wide = double __attribute__((vector_size(16)));
      using Mask = std::int64_t __attribute__((vector_size(16)));
      using Bits = std::int32_t __attribute__((vector_size(16)));
      Quad ph = {phase[0], phase[1], phase[2], phase[3]};
      const Quad increment = {increment_[0], increment_[1], increment_[2], increment_[3]};
      std::array<std::uint64_t, 4> offset = held_offset;
      std::array<double, 4> found_at = held_phase;
      std::array<double, 4> radius = held_radius;
      Wide found_low = {found_at[0], found_at[1]};
      Wide found_high = {found_at[2], found_at[3]};
      Wide radius_low = {radius[0], radius[1]};
      Wide radius_high = {radius[2], radius[3]};
      // |x| is x with its sign bit cleared.
      const Mask magnitude = Mask{} + std::numeric_limits<std::int64_t>::max();
      // Each branch's offsets are written out when one is found again (from
      // the last frame written to this one) and at the part's end.
      std::array<std::size_t, 4> written{};
      for (std::size_t j = 0; j < count; ++j) {
        const Wide low = __builtin_convertvector(__builtin_shufflevector(ph, ph, 0, 1), Wide);
        const Wide high = __builtin_convertvector(__builtin_shufflevector(ph, ph, 2, 3), Wide);
        const Mask in_low = reinterpret_cast<Wide>(reinterpret_cast<Mask>(low - found_low) & magnitude) < radius_low;
        const Mask in_high =
            reinterpret_cast<Wide>(reinterpret_cast<Mask>(high - found_high) & magnitude) < radius_high;
        if (_mm_movemask_pd(reinterpret_cast<__m128d>(in_low & in_high)) != 3) {
          for (std::size_t k = 0; k < 4; ++k) {
            if (k < 2 ? in_low[k] : in_high[k - 2]) continue;
            std::fill(offsets[k].data() + written[k], offsets[k].data() + j, offset[k]);
            written[k] = j;
            const LfoOffset found = lfo_offset(ph[k], excursion);
            offset[k] = found.offset;
            found_at[k] = ph[k];
            radius[k] = found.radius;
          }
          found_low = Wide{found_at[0], found_at[1]};
          found_high = Wide{found_at[2], found_at[3]};
          radius_low = Wide{radius[0], radius[1]};
          radius_high = Wide{radius[2], radius[3]};
        }
        ph += increment;
        // Less 2 pi past 2 pi, else less +0 (which leaves every value's bits).
        ph -= reinterpret_cast<Quad>(reinterpret_cast<Bits>(ph > kTwoPi) & std::bit_cast<std::int32_t>(kTwoPi));
      }
      for (std::size_t k = 0; k < 4; ++k)
        std::fill(offsets[k].data() + written[k], offsets[k].data() + count, offset[k]);
      phase = {ph[0], ph[1], ph[2], ph[3]};
      held_offset = offset;
      held_phase = found_at;
      held_radius = radius;
    }
    for (std::size_t k = 0; k < 4; ++k) {
      float* vk = v[k].data();
      // The modulated all-pass: its reads lie at least its base delay back,
      // beyond the part. z (the read) goes into q first.
      HistoryRing& line = rings_[kModulated + k];
      float* qk = q[k].data();
      const std::uint64_t base = modulated_base_[k];
      const std::uint64_t* ok = offsets[k].data();
      if (std::all_of(ok, ok + count, [&](std::uint64_t o) { return o == ok[0]; })) {
        // One offset over the part: frame j's read (at its delay less j,
        // j pushes into the part) is the run from the part's start.
        line.read_run(base + ok[0], qk, count);
      } else {
        // The delay as the frame sees it, j pushes into the part.
        for (std::size_t j = 0; j < count; ++j) qk[j] = line.at(base + ok[j] - j);
      }
      lanes::each(count, [&]<class T>(std::size_t j) {
        const T cj = lanes::load<T>(c.data() + j);
        const T vj = lanes::load<T>(vk + j);
        const T y = lanes::load<T>(qk + j) - cj * vj;
        lanes::store(qk + j, y);
        lanes::store(pushed.data() + j, vj + cj * y);
      });
      line.push_run(pushed.data(), count);
    }
    lanes::each(count, [&]<class T>(std::size_t j) {
      const T q0 = lanes::load<T>(q[0].data() + j), q1 = lanes::load<T>(q[1].data() + j);
      const T q2 = lanes::load<T>(q[2].data() + j), q3 = lanes::load<T>(q[3].data() + j);
      lanes::store(m.data() + j, (q0 + q1 + q2 + q3) * 0.5f);
      lanes::store(yl.data() + j, kOutputGain * (q0 + q1));
      lanes::store(yr.data() + j, kOutputGain * (q2 + q3));
    });
    for (std::size_t k = 0; k < 4; ++k) {
      lanes::each(count, [&]<class T>(std::size_t j) {
        T f = decay * (lanes::load<T>(m.data() + j) - lanes::load<T>(q[k].data() + j));
        if (k == 0 || k == 2) f += lanes::load<T>(a.data() + j);
        lanes::store(pushed.data() + j, f);
      });
      rings_[kTank + k].push_run(pushed.data(), count);
    }
    allpass_run(rings_[kOutput + 0], yl.data(), kOutputCoefficient, count);
    allpass_run(rings_[kOutput + 1], yr.data(), kOutputCoefficient, count);
    allpass_run(rings_[kOutput + 2], yl.data(), kOutputCoefficient, count);
    allpass_run(rings_[kOutput + 3], yr.data(), kOutputCoefficient, count);
    if (wet_.transparent()) {
      wet_.pass();
    } else {
      for (std::size_t j = 0; j < count; ++j) {
        const Stereo<float> wet = wet_.process(Stereo<float>{yl[j], yr[j]});
        yl[j] = wet.left;
        yr[j] = wet.right;
      }
    }
    lanes::each(count, [&]<class T>(std::size_t j) {
      float* l = left + start + j;
      float* r = right + start + j;
      lanes::store(l, lanes::load<T>(yl.data() + j) * mix + lanes::load<T>(l) * (1.0f - mix));
      lanes::store(r, lanes::load<T>(yr.data() + j) * mix + lanes::load<T>(r) * (1.0f - mix));
    });
  }
  damping_state_ = damping;
  dc_state_ = dc;
  phase_ = phase;
}

}  // namespace qz::fx
