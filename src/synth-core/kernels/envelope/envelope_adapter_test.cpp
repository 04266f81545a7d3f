#include "synth-core/kernels/envelope/envelope_adapter.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>

namespace qz::synth {
namespace {

TEST(EnvelopeAdapter, GateStartsAttackOnceAndReleases) {
  for (bool wide : {false, true}) {
    const std::array<float, 5> controls{1.0f, 10.0f, 0.5f, 10.0f, 0.5f};
    EnvelopeAdapter a = runtime::build_envelope_state(48000.0f, controls, wide);
    EXPECT_EQ(a.envelope.stage(), AdsrStage::Idle);
    a.process(0.0f, controls, false);  // a gate falling while idle does nothing
    EXPECT_EQ(a.envelope.stage(), AdsrStage::Idle);
    const float first = a.process(0.7f, controls, false);
    EXPECT_EQ(a.envelope.stage(), AdsrStage::Attack);
    EXPECT_GT(first, 0.0f);
    EXPECT_LE(first, 0.5f);  // the level control scales the value
    for (int i = 0; i < 100; ++i) a.process(0.9f, controls, false);
    EXPECT_NE(a.envelope.stage(), AdsrStage::Attack);  // a held gate does not retrigger
    a.process(0.4f, controls, false);
    EXPECT_EQ(a.envelope.stage(), AdsrStage::Release);
    a.process(std::nanf(""), controls, false);  // NaN is low: no new attack
    EXPECT_EQ(a.envelope.stage(), AdsrStage::Release);
  }
}

TEST(EnvelopeAdapter, ReloadsOnlyOnBitChanges) {
  std::array<float, 5> controls{1.0f, 10.0f, 0.5f, 10.0f, 1.0f};
  EnvelopeAdapter a = runtime::build_envelope_state(48000.0f, controls, false);
  const auto attack_ms = [&a] { return std::get<AdsrNarrow>(a.envelope.law).times.attack_ms; };
  a.process(0.0f, controls, true);
  EXPECT_EQ(attack_ms(), 1.0f);
  controls[0] = std::bit_cast<float>(std::bit_cast<std::uint32_t>(controls[0]) ^ 1u);
  a.process(0.0f, controls, false);  // without the flag nothing is compared
  EXPECT_EQ(attack_ms(), 1.0f);
  a.process(0.0f, controls, true);  // the last bit alone reloads
  EXPECT_EQ(attack_ms(), controls[0]);
  EXPECT_EQ(a.loaded[0], controls[0]);
}

}  // namespace
}  // namespace qz::synth
