#include "synth-core/kernels/envelope/adsr_stages.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <variant>
#include <vector>

namespace qz::synth {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();

template <AdsrStage S, class Law>
std::size_t run_stage(Law& l, std::size_t i, std::size_t end, std::vector<float>& out) {
  if constexpr (std::is_same_v<Law, AdsrNarrow>) {
    return adsr_detail::stage_run<S>(l, i, end, [&](std::size_t k, __m128 v) { out[k] = _mm_cvtss_f32(v); });
  } else {
    return adsr_detail::stage_run<S>(l, i, end, [&](std::size_t k, float v) { out[k] = v; });
  }
}

template <class Law>
std::size_t run_stage(AdsrStage s, Law& l, std::size_t i, std::size_t end, std::vector<float>& out) {
  switch (s) {
    case AdsrStage::Attack: return run_stage<AdsrStage::Attack>(l, i, end, out);
    case AdsrStage::Decay: return run_stage<AdsrStage::Decay>(l, i, end, out);
    case AdsrStage::Release: return run_stage<AdsrStage::Release>(l, i, end, out);
    case AdsrStage::Sustain:
    case AdsrStage::Idle: break;
  }
  return i;
}

// A stage stretch gives each step's value and leaves the law as the
// per-sample step does, bit for bit, for both laws: it ends at the step
// that changes the stage or at the stretch's end, from levels at, past and
// short of the stage's edge, a NaN, -0 and a subnormal, sustains of 0 and
// 1, and the fastest and slowest times.
TEST(AdsrStages, AStageStretchStepsAsTheLaw) {
  const AdsrConfig configs[] = {
      {5.0f, 150.0f, 0.7f, 250.0f}, {0.5f, 1.0f, 0.0f, 2.0f}, {20000.0f, 20000.0f, 1.0f, 30000.0f}};
  const float levels[] = {0.0f, -0.0f, kTiny, 0.5f, 0.7f, 0.69999f, 1.0f, 1.2f, 0.0001f, 0.00011f, -0.5f, kNaN};
  const AdsrStage stages[] = {AdsrStage::Attack, AdsrStage::Decay, AdsrStage::Release};
  const std::size_t lengths[] = {1, 2, 7, 300};
  for (const AdsrConfig& config : configs) {
    for (const bool wide : {false, true}) {
      for (const AdsrStage stage : stages) {
        for (const float level : levels) {
          for (const std::size_t length : lengths) {
            SCOPED_TRACE(::testing::Message()
                         << (wide ? "wide" : "narrow") << " stage " << static_cast<int>(stage) << " level " << level
                         << " sustain " << config.sustain << " length " << length);
            AdsrEnvelope law = wide ? AdsrEnvelope::make_wide(48000.0, config) : AdsrEnvelope::make(48000.0f, config);
            law.set_stage(stage);
            if (auto* w = std::get_if<AdsrWide>(&law.law)) {
              w->level = level;
            } else {
              std::get<AdsrNarrow>(law.law).level = level;
            }
            AdsrEnvelope stepped = law;
            std::vector<float> got(length + 1, -7.0f), expect(length + 1, -7.0f);
            // From sample 1, so that the stretch's own index is tested.
            const std::size_t done =
                std::visit([&](auto& l) { return run_stage(stage, l, std::size_t{1}, length + 1, got); }, law.law);
            std::size_t n = 1;
            do {
              expect[n++] = stepped.next();
            } while (n < length + 1 && stepped.stage() == stage);
            ASSERT_EQ(done, n);
            for (std::size_t k = 0; k <= length; ++k) {
              ASSERT_EQ(std::bit_cast<std::uint32_t>(got[k]), std::bit_cast<std::uint32_t>(expect[k]))
                  << "sample " << k;
            }
            ASSERT_EQ(law.stage(), stepped.stage());
            if (wide) {
              const AdsrWide &a = std::get<AdsrWide>(law.law), &b = std::get<AdsrWide>(stepped.law);
              ASSERT_EQ(std::bit_cast<std::uint64_t>(a.level), std::bit_cast<std::uint64_t>(b.level));
              ASSERT_EQ(std::bit_cast<std::uint64_t>(a.compensation), std::bit_cast<std::uint64_t>(b.compensation));
            } else {
              ASSERT_EQ(std::bit_cast<std::uint32_t>(std::get<AdsrNarrow>(law.law).level),
                        std::bit_cast<std::uint32_t>(std::get<AdsrNarrow>(stepped.law).level));
            }
          }
        }
      }
    }
  }
}

// The kept test: a step that keeps the stage and every moving field's
// bits, and no other (a level of -0 after +0 has moved).
TEST(AdsrStages, AKeptStepKeepsEveryMovingField) {
  AdsrNarrow a{};
  a.stage = AdsrStage::Sustain;
  a.level = 0.5f;
  AdsrNarrow b = a;
  EXPECT_TRUE(adsr_detail::law_kept(a, b));
  b.level = std::nextafter(0.5f, 1.0f);
  EXPECT_FALSE(adsr_detail::law_kept(a, b));
  b = a;
  b.stage = AdsrStage::Release;
  EXPECT_FALSE(adsr_detail::law_kept(a, b));
  a.level = 0.0f;
  b = a;
  b.level = -0.0f;
  EXPECT_FALSE(adsr_detail::law_kept(a, b));
  b.level = 0.0f;
  b.attack = 0.25f;  // not moved by a step
  EXPECT_TRUE(adsr_detail::law_kept(a, b));

  AdsrWide w{};
  w.stage = AdsrStage::Sustain;
  w.level = 0.5;
  AdsrWide v = w;
  EXPECT_TRUE(adsr_detail::law_kept(w, v));
  v.compensation = 1e-20;
  EXPECT_FALSE(adsr_detail::law_kept(w, v));
  v = w;
  v.level = std::nextafter(0.5, 0.0);
  EXPECT_FALSE(adsr_detail::law_kept(w, v));
}

}  // namespace
}  // namespace qz::synth
