// Prepared spectral frames, sample channels and the asset claims with
// their admission into one reservation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "synth-core/modular/compile/compile.hpp"
#include "synth-core/modular/compile/source_assets.hpp"
#include "synth-core/modular/presets/presets.hpp"

namespace qz::synth {
namespace {

// The outer list holds frames, each inner list the partials of one frame, and each partial is
// {ratio, level, phase}. The frames come by value so that they can be moved into the spec.
SpectrumSpec spectrum(std::uint32_t id, std::vector<std::vector<SpectralPartial>> frames) {
  return SpectrumSpec{id, std::move(frames)};
}

// The step is the signed short way round the cycle, kept in [-0.5, 0.5): 0.9 to 0.1 gives about
// +0.2 rather than -0.8, and exactly half a cycle always counts as downwards.
TEST(PreparedSpectrum, PartialsAndTheWrappedPhaseStepToTheNextFrame) {
  // Phases of partial 0 over three frames; the last frame steps to itself.
  struct Case {
    float from, to;
    double fraction, step;
  };
  // Expected values widen the floats to double before subtracting, because 0.9f widened is not the
  // double 0.9 and the fraction is compared exactly below.
  const std::vector<Case> cases = {
      {0.25f, 0.5f, 0.25, 0.25},
      {0.9f, 0.1f, static_cast<double>(0.9f), static_cast<double>(0.1f) - static_cast<double>(0.9f) + 1.0},  // wraps up
      {0.1f, 0.9f, static_cast<double>(0.1f),
       static_cast<double>(0.9f) - static_cast<double>(0.1f) - 1.0},  // wraps down
      {-0.25f, 0.25f, -0.25, -0.5},  // the fraction keeps the sign; a step of +0.5 becomes -0.5
      {0.0f, 0.5f, 0.0, -0.5},
  };
  for (const Case& c : cases) {
    const SpectrumSpec s = spectrum(1, {{{1.0f, 2.0f, c.from}}, {{1.0f, 2.0f, c.to}}});
    const auto frames = prepare_spectral_frames(s);
    ASSERT_EQ(frames.size(), 2u);
    const PreparedPartial& p = frames[0][0];
    EXPECT_EQ(p.phase_fraction, c.fraction) << c.from;
    // Only the step gets a tolerance, since the place where a whole turn is added or taken away
    // may change its last bits.
    EXPECT_NEAR(p.phase_step, c.step, 1e-15) << c.from << " -> " << c.to;
    // The level is 2.0 here. Exact equality holds while the prepared value comes from the same
    // double expression; working in float could break it.
    EXPECT_EQ(p.level_cos, 2.0 * std::cos(2.0 * std::numbers::pi * c.fraction));
    EXPECT_EQ(p.level_sin, 2.0 * std::sin(2.0 * std::numbers::pi * c.fraction));
    EXPECT_EQ(frames[1][0].phase_step, 0.0);  // the last frame
  }
}

// Positions 0 to 1 span the whole frame array, so with four frames 0.5 becomes 1.5: frames 1 and 2
// at fraction 0.5. At the top the last frame pairs with itself at fraction 0, so there is no
// neighbour to read past the end. The ratios 1 to 4 tell which frame came back.
TEST(PreparedSpectrum, FrameAtClampsAndPairsNeighbours) {
  const SpectrumSpec s = spectrum(1, {{{1, 1, 0}}, {{2, 1, 0}}, {{3, 1, 0}}, {{4, 1, 0}}});
  const PreparedSpectrum p = PreparedSpectrum::make(s);
  struct Case {
    double position;
    float first, second;
    double fraction;
  };
  // Positions outside 0 to 1 clamp to the nearer end. NaN needs its own row: it fails ordered
  // comparisons, so a plain clamp would pass it on to the index, while here it must select the
  // first frame.
  for (const Case& c : std::vector<Case>{{1.0, 4, 4, 0.0},
                                         {0.0, 1, 2, 0.0},
                                         {0.5, 2, 3, 0.5},
                                         {2.0, 4, 4, 0.0},
                                         {-1.0, 1, 2, 0.0},
                                         {std::numeric_limits<double>::quiet_NaN(), 1, 2, 0.0}}) {
    const auto pair = p.frame_at(c.position);
    EXPECT_EQ(pair.first[0].ratio, c.first) << c.position;
    EXPECT_EQ(pair.second[0].ratio, c.second) << c.position;
    EXPECT_DOUBLE_EQ(pair.fraction, c.fraction) << c.position;
  }
}

TEST(PreparedSpectrum, LayoutCountsOneArrayPerFramePlusTheFrameArray) {
  // Three frames of two partials need three partial arrays and the array that holds them, hence 4
  // allocations, with 3 x 2 = 6 partials in the byte count.
  const SpectrumSpec s = spectrum(1, {{{1, 1, 0}, {2, 1, 0}}, {{1, 1, 0}, {2, 1, 0}}, {{1, 1, 0}, {2, 1, 0}}});
  const auto layout = PreparedSpectrum::check_frame_layout(s);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->size.allocations, 4u);
  EXPECT_EQ(layout->size.bytes, 3 * sizeof(std::vector<PreparedPartial>) + 6 * sizeof(PreparedPartial));
  // A spectrum without frames is refused, and so is one with a single empty frame, even after a
  // good one.
  EXPECT_EQ(PreparedSpectrum::check_frame_layout(spectrum(1, {})).error(), dsp::StorageLayoutError::InvalidShape);
  EXPECT_EQ(PreparedSpectrum::check_frame_layout(spectrum(1, {{{1, 1, 0}}, {}})).error(),
            dsp::StorageLayoutError::InvalidShape);
}

TEST(PreparedSample, ChannelsOfMonoAndStereoData) {
  // The data is interleaved, so channel 0 takes values 0, 2, 4 and channel 1 takes values 1, 3, 5.
  SampleSpec stereo{3, 48000, 440.0f, 2, {1, -1, 2, -2, 3, -3}};
  const PreparedSample s = PreparedSample::make(stereo);
  EXPECT_EQ(std::vector<float>(s.channel(0).begin(), s.channel(0).end()), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(std::vector<float>(s.channel(1).begin(), s.channel(1).end()), (std::vector<float>{-1, -2, -3}));
  SampleSpec mono{4, 48000, 440.0f, 1, {1, 2, 3}};
  const PreparedSample m = PreparedSample::make(mono);
  // Asking mono data for channel 1 yields its only channel, so a stereo reader needs no special
  // case.
  EXPECT_EQ(std::vector<float>(m.channel(1).begin(), m.channel(1).end()), (std::vector<float>{1, 2, 3}));
  // The three frames halve to levels of 2 and 1, rounding up. That makes 3 x 8 bytes of tables, (2
  // + 1) x 8 bytes of level tables and 2 x 40 bytes of records.
  const auto layout = PreparedSample::frame_layout(stereo);
  ASSERT_TRUE(layout);
  // 8 bytes a frame in two tables, then levels of 2 and 1 frames (8 bytes a
  // frame, two tables each, and a 40-byte record each, in one sequence).
  EXPECT_EQ(layout->size, (dsp::StorageSize{24 + 24 + 80, 2 + 5}));
  // Three values cannot be split into whole stereo frames.
  SampleSpec odd{5, 48000, 440.0f, 2, {1, 2, 3}};
  EXPECT_EQ(PreparedSample::frame_layout(odd).error(), dsp::StorageLayoutError::InvalidShape);
}

// One sample player and one spectral morph, each cabled to its own input of the Output, so both
// kinds of asset are in use. Asset ids are separate from node ids: spectrum 4 and node 4 coexist.
std::string asset_patch() {
  return R"({"schema_version":46,"name":"a","nodes":[{"id":9,"kind":{"type":"output"}},)"
         R"({"id":2,"kind":{"type":"sample_player","sample":3}},)"
         R"({"id":4,"kind":{"type":"spectral_morph","partials":1,"bank":4,"interpolation":"polar"}}],)"
         R"("cables":[[[2,0],[9,0],1,0],[[4,0],[9,1],1,0]],"output":9,)"
         R"("voice":{"envelope":[5,150,0.7,250],"velocity_amount":1,"gain":0.5},)"
         R"("spectra":[{"id":4,"frames":[[{"ratio":1.0,"level":1.0,"phase":0.0}],[{"ratio":2.0,"level":0.5,"phase":0.25}]]}],)"
         R"("samples":[{"id":3,"sample_rate":48000,"root_frequency":261.63,"channels":1,"pcm":[0.0,0.25,-0.25,1.0]}]})";
}

TEST(SourceAssets, ClaimedAssetsLiveInTheirSlicesUntilTheLastHolderLetsGo) {
  const Patch patch = Patch::from_json(asset_patch()).value();
  const auto claims = claims::source(patch);
  ASSERT_TRUE(claims);
  ASSERT_EQ(claims->spectra.size(), 1u);
  ASSERT_EQ(claims->samples.size(), 1u);
  // Two frames of one partial take 2 + 1 allocations, and the shared block that carries the
  // reference count adds the last one.
  const dsp::StorageSize spectral{
      claims->spectra[0].layout.size.bytes + dsp::SharedBacking<PreparedSpectrum>::layout().bytes, 3 + 1};
  EXPECT_EQ(claims->spectra[0].size, spectral);
  EXPECT_EQ(claims->samples[0].size.allocations, 2u + 5u + 1u);  // channels, levels 2 and 1, block

  auto b = dsp::SynthesisBudget::create({1u << 30, 1u << 20});
  // Declared outside the inner scope so that it outlives the program and becomes the spectrum's
  // last holder.
  dsp::SharedBacking<PreparedSpectrum> kept;
  {
    auto program = compile::compile_json(asset_patch(), b);
    ASSERT_TRUE(program) << message(program.error());
    const AdmittedSources& assets = program->record().assets;
    ASSERT_EQ(assets.spectra.size(), 1u);
    EXPECT_EQ(assets.spectra[0]->id(), 4u);
    EXPECT_EQ(assets.samples[0]->root_frequency(), 261.63f);
    EXPECT_EQ(assets.spectra[0].strong_count(), 1u);  // the program's table holds the only reference
    // This second reference is what keeps the slice claimed when the program goes; without it the
    // budget would already be empty after the scope.
    kept = assets.spectra[0].retain();
  }
  // The program's part and the sample's slice are back; the spectrum's
  // slice stays with its last holder.
  EXPECT_EQ(b->retained(), claims->spectra[0].size);
  kept.release();
  EXPECT_EQ(b->retained(), dsp::StorageSize{});

  // Without a budget the same assets are prepared alike.
  auto free = compile::compile_json_without_budget(asset_patch());
  ASSERT_TRUE(free);
  EXPECT_EQ(free->record().assets.spectra[0]->frames(), PreparedSpectrum::make(patch.spectra[0]).frames());
}

// The reservation must match the claims exactly: even one spare byte stops the process instead of
// returning an error. The reserve call itself succeeds, so the stop comes from the admission.
TEST(SourceAssetsDeathTest, AReservationOtherThanTheClaimsStops) {
  const Patch patch = Patch::from_json(asset_patch()).value();
  const auto claims = claims::source(patch).value();
  auto b = dsp::SynthesisBudget::create({1u << 30, 1u << 20});
  EXPECT_DEATH(
      {
        auto r = dsp::SynthesisBudget::reserve(b, {claims.missing.bytes + 1, claims.missing.allocations}).value();
        (void)claims::admission(claims, std::move(r));
      },
      "complete missing-source reservation");
}

// The factory spectrum pad with its wavetable read through the moment law.
Patch moment_pad() {
  Patch patch = modular::presets::modular_spectrum_pad();
  // Only ever raises the version, so a preset that is already newer keeps its own.
  patch.schema_version = std::max<std::uint32_t>(patch.schema_version, 33);  // the first to know the law
  for (NodeSpec& n : patch.nodes) {
    if (n.kind.code == NodeKindCode::wavetable) n.phase_source_law = PhaseSourceLaw::moment20;
  }
  return patch;
}

TEST(SourceAssets, OnlyABankReadThroughTheMomentLawClaimsItsReconstruction) {
  const auto plain = claims::source(modular::presets::modular_spectrum_pad()).value();
  // The two lists run in parallel, one optional slot per wavetable, so a bank without a
  // reconstruction still has an empty entry at its index.
  ASSERT_EQ(plain.reconstructions.size(), plain.wavetables.size());
  for (const auto& r : plain.reconstructions) EXPECT_FALSE(r.has_value());
  const Patch patch = moment_pad();
  const auto moment = claims::source(patch).value();
  ASSERT_EQ(moment.reconstructions.size(), 1u);
  ASSERT_TRUE(moment.reconstructions[0].has_value());
  const ReconstructionClaim& claim = *moment.reconstructions[0];
  EXPECT_EQ(claim.storage, claim.storage_plan.storage);
  EXPECT_EQ(claim.work, (dsp::StorageSize{claim.plan.taylor.work_records * 384, 1}));
  EXPECT_EQ(claim.own, claim.plan.rest);
  // The bank itself is claimed either way; the reconstruction on top.
  EXPECT_EQ(moment.missing, dsp::StorageSize::plus(plain.missing, claim.total).value());
}

// Each case spoils one detail of the plan after the claim sizes were worked out. The reservation
// still equals `missing`, so admission passes its size check and fails later, while preparing,
// with an ordinary error that names the stage.
TEST(SourceAssets, AFailedReconstructionIsTheAdmissionsErrorAndReturnsEverySlice) {
  const Patch patch = moment_pad();
  struct Case {
    const char* text;
    void (*spoil)(ReconstructionClaim&);
  };
  const Case cases[] = {
      {"invalid modular patch: wavetable mixture preparation: TaylorPreparation",
       [](ReconstructionClaim& c) { c.plan.taylor.levels[0].frames += 1; }},
      {"invalid modular patch: wavetable mixture preparation: TaylorPreparation",
       [](ReconstructionClaim& c) { c.plan.level_count += 1; }},
      {"invalid modular patch: wavetable mixture preparation: ReaderPreparation",
       [](ReconstructionClaim& c) { c.plan.readers.levels.pop_back(); }},
  };
  // The cast is needed because shifting a 32-bit one by 32 is undefined. All cases share this
  // budget, so each must leave it empty for the next.
  auto b = dsp::SynthesisBudget::create({std::uint64_t{1} << 32, 1u << 20});
  for (const Case& c : cases) {
    // Claims are made afresh for each case, because the spoiling changes them in place.
    auto claims = claims::source(patch).value();
    c.spoil(*claims.reconstructions[0]);
    auto reservation = dsp::SynthesisBudget::reserve(b, claims.missing).value();
    const auto admitted = claims::admission(claims, std::move(reservation));
    ASSERT_FALSE(admitted);
    EXPECT_EQ(message(admitted.error()), c.text);
    EXPECT_EQ(b->retained(), dsp::StorageSize{});
  }
}

}  // namespace
}  // namespace qz::synth
