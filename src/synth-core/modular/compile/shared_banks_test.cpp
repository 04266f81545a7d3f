// Compiled banks shared between a program and the one compiled to replace
// it: one build and one charge while both hold the bank.
#include <gtest/gtest.h>

#include <memory>

#include "synth-core/modular/compile/compile.hpp"
#include "synth-core/modular/compile/shared_banks.hpp"
#include "synth-core/modular/presets/presets.hpp"

namespace qz::synth {
namespace {

// The wavetable pad with a second, unread bank of two 256-sample frames.
Patch two_banks() {
  Patch p = modular::presets::modular_spectrum_pad();
  WavetableSpec second{4, {std::vector<float>(256, 0.25f), std::vector<float>(256, 0.0f)}};
  p.wavetables.push_back(std::move(second));
  return p;
}

dsp::StorageSize minus(dsp::StorageSize a, dsp::StorageSize b) {
  return {a.bytes - b.bytes, a.allocations - b.allocations};
}

TEST(SharedBanks, TwoProgramsOfOneBankShareItAndPayForItOnce) {
  const Patch patch = modular::presets::modular_spectrum_pad();
  auto budget = dsp::SynthesisBudget::create({1u << 30, 1u << 20});
  auto first = std::make_unique<Program>(compile::compile_patch(patch, budget).value());
  const dsp::StorageSize alone = budget->retained();
  const dsp::StorageSize bank = claims::source(patch).value().missing;
  ASSERT_GT(bank.bytes, 0u);
  const auto& held = first->record().assets.wavetables;
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].strong_count(), 1u);

  auto second = std::make_unique<Program>(compile::compile_patch(patch, budget, first.get()).value());
  EXPECT_EQ(second->record().assets.wavetables[0], held[0]);  // the same block
  EXPECT_EQ(held[0].strong_count(), 2u);
  // The second program's own storage is charged; the bank is not again.
  const dsp::StorageSize program = minus(alone, bank);
  EXPECT_EQ(budget->retained(),
            (dsp::StorageSize{alone.bytes + program.bytes, alone.allocations + program.allocations}));

  // The bank stays charged while the second program holds it.
  first.reset();
  EXPECT_EQ(budget->retained(), alone);
  EXPECT_EQ(second->record().assets.wavetables[0].strong_count(), 1u);
  second.reset();
  EXPECT_EQ(budget->retained(), dsp::StorageSize{});
}

TEST(SharedBanks, AChangedSampleBuildsThatBankAnewAndSharesTheOthers) {
  const Patch before = two_banks();
  Patch after = before;
  after.wavetables[1].frames[1][17] = -0.0f;  // 0.0 and -0.0 differ
  auto budget = dsp::SynthesisBudget::create({1u << 30, 1u << 20});
  const Program first = compile::compile_patch(before, budget).value();
  const Program second = compile::compile_patch(after, budget, &first).value();
  const auto& a = first.record().assets.wavetables;
  const auto& b = second.record().assets.wavetables;
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0], a[0]);  // bank 1, unchanged
  EXPECT_FALSE(b[1] == a[1]);
  EXPECT_EQ(b[1]->id(), 4u);
  EXPECT_EQ(a[0].strong_count(), 2u);
  EXPECT_EQ(a[1].strong_count(), 1u);
  // Without a budget the same rule holds.
  const Program third = compile::compile_patch(after, nullptr, &second).value();
  EXPECT_EQ(third.record().assets.wavetables[0], a[0]);
  EXPECT_EQ(third.record().assets.wavetables[1], b[1]);
  const Program fourth = compile::compile_patch(before, nullptr, &second).value();
  EXPECT_FALSE(fourth.record().assets.wavetables[1] == b[1]);
}

TEST(SharedBanks, ReuseNeedsAnEqualSpecAndACompiledBankOfItsIdentity) {
  const Patch patch = two_banks();
  const Program program = compile::compile_patch(patch, nullptr).value();
  const PreviousBanks view = shared_banks::view(program);
  std::vector<const WavetableSpec*> specs = {&patch.wavetables[0], &patch.wavetables[1]};
  {
    auto reused = shared_banks::reuse_wavetables(specs, view);
    EXPECT_EQ(reused[0], program.record().assets.wavetables[0]);
    EXPECT_EQ(reused[1], program.record().assets.wavetables[1]);
  }
  // The specs without their compiled banks: every bank is built anew.
  PreviousBanks no_banks = view;
  no_banks.wavetables = {};
  for (const auto& bank : shared_banks::reuse_wavetables(specs, no_banks)) EXPECT_EQ(bank.strong_count(), 1u);
  // No previous program.
  for (const auto& bank : shared_banks::reuse_wavetables(specs, {})) EXPECT_EQ(bank.strong_count(), 1u);
  // Another identity with the same frames is another bank.
  WavetableSpec renamed = patch.wavetables[1];
  renamed.id = 5;
  EXPECT_FALSE(shared_banks::find_wavetable(renamed, view));
  EXPECT_TRUE(shared_banks::find_wavetable(patch.wavetables[1], view));
}

TEST(SharedBanks, SpectralBanksAreSharedByTheSameRule) {
  Patch patch = modular::presets::modular_spectrum_pad();
  patch.spectra = {SpectrumSpec{3, {{{1.0f, 0.5f, 0.25f}, {2.0f, 0.25f, 0.0f}}}}};
  auto budget = dsp::SynthesisBudget::create({1u << 30, 1u << 20});
  const Program first = compile::compile_patch(patch, budget).value();
  Patch edited = patch;
  const Program same = compile::compile_patch(edited, budget, &first).value();
  EXPECT_EQ(same.record().assets.spectra[0], first.record().assets.spectra[0]);
  edited.spectra[0].frames[0][1].phase = -0.0f;
  const Program changed = compile::compile_patch(edited, budget, &first).value();
  EXPECT_FALSE(changed.record().assets.spectra[0] == first.record().assets.spectra[0]);
  EXPECT_EQ(changed.record().assets.wavetables[0], first.record().assets.wavetables[0]);
}

}  // namespace
}  // namespace qz::synth
