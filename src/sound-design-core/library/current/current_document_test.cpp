/*
 * Checks the documents that CurrentDocument builds against the factory session library they start
 * from. One test walks the whole library for precision, schema and compilation, one compares voice
 * gains and node levels, and one runs the two promotion steps by hand on a factory patch. Several
 * expected gains are factors of the factory gain, so retuning a factory patch leaves them valid,
 * while the noise programs are held to absolute numbers.
 */
#include "sound-design-core/library/current/current_document.hpp"

#include <gtest/gtest.h>

#include "sound-design-core/library/session/session.hpp"
#include "synth-core/modular/compile/compile.hpp"

namespace qz::sound_design {
namespace {

using library::session::LibraryIndex;
using library::session::SessionLibrary;
using synth::Precision;

// CurrentDocument takes the row number and SessionLibrary the enumerator, so the tests rely on
// each enumerator's value being its row.
std::uint8_t at(LibraryIndex index) { return static_cast<std::uint8_t>(index); }

bool has_kind(const synth::Patch& patch, synth::NodeKindCode code) {
  for (const auto& node : patch.nodes) {
    if (node.kind.code == code) return true;
  }
  return false;
}

// Returns the level of the first node in patch order whose kind is listed. A patch without such a
// node records a failure and yields 0, so the calling test still runs its other checks.
double level(const synth::Patch& patch, std::initializer_list<synth::NodeKindCode> kinds) {
  for (const auto& node : patch.nodes) {
    if (std::find(kinds.begin(), kinds.end(), node.kind.code) == kinds.end()) continue;
    return node.parameters.find({synth::ParameterCode::level, 0}).value().as_binary64();
  }
  ADD_FAILURE() << "no such node";
  return 0;
}

TEST(CurrentDocument, EveryProgramRunsInBinary64AndCompiles) {
  for (std::uint8_t i = 0; i < library::session::kLibrarySounds; ++i) {
    SCOPED_TRACE(static_cast<int>(i));
    const synth::Patch patch = CurrentDocument::build(i, std::nullopt);
    EXPECT_EQ(patch.control_precision, synth::ControlPrecision::precise);
    EXPECT_EQ(patch.signal_precision, Precision::binary64);
    EXPECT_EQ(patch.parameter_precision, Precision::binary64);
    EXPECT_EQ(patch.target_precision, Precision::binary64);
    EXPECT_EQ(patch.mapping_precision, Precision::binary64);
    EXPECT_GE(patch.schema_version, 44u);
    // These two checks are independent and add to the general floor of 44, so a patch holding both
    // kinds needs at least 46.
    if (has_kind(patch, synth::NodeKindCode::fm_operator)) {
      EXPECT_GE(patch.schema_version, 46u);
    }
    if (has_kind(patch, synth::NodeKindCode::oscillator)) {
      EXPECT_GE(patch.schema_version, 45u);
    }
    for (const auto& node : patch.nodes) {
      EXPECT_EQ(node.parameters.precision(), Precision::binary64);
      if (node.kind.code == synth::NodeKindCode::oscillator) {
        EXPECT_EQ(node.oscillator_phase_law, synth::PhaseLaw::accurate);
        EXPECT_EQ(node.oscillator_precision, synth::Numerics::binary64);
      }
    }
    // No budget is passed, so a failure here comes from the patch and not from a memory limit.
    auto program = synth::compile::compile_patch(patch, nullptr);
    EXPECT_TRUE(program) << synth::message(program.error());
  }
}

TEST(CurrentDocument, VoiceGainsByProgram) {
  // EXPECT_EQ allows no tolerance, so the build must reach exactly the value that one
  // multiplication of the factory gain gives.
  const auto factory_gain = [](LibraryIndex index) { return SessionLibrary::build(index).voice.gain; };
  EXPECT_EQ(CurrentDocument::build(at(LibraryIndex::init), std::nullopt).voice.gain, factory_gain(LibraryIndex::init));
  EXPECT_EQ(CurrentDocument::build(at(LibraryIndex::ladder_bass), std::nullopt).voice.gain,
            factory_gain(LibraryIndex::ladder_bass) * 2.25f);
  EXPECT_EQ(CurrentDocument::build(at(LibraryIndex::trigger_delay), std::nullopt).voice.gain,
            factory_gain(LibraryIndex::trigger_delay) * 4.0f);

  const synth::Patch grain = CurrentDocument::build(at(LibraryIndex::grain_cloud), std::nullopt);
  EXPECT_EQ(grain.voice.gain, factory_gain(LibraryIndex::grain_cloud) * 6.0f);
  EXPECT_EQ(level(grain, {synth::NodeKindCode::granular}), 0.5);

  const synth::Patch noise = CurrentDocument::build(at(LibraryIndex::colored_noise), synth::RenderQuality::x2);
  EXPECT_EQ(noise.quality, synth::RenderQuality::x2);
  EXPECT_EQ(noise.voice.gain, 0.70710677f);
  // The number is the single-precision value nearest 0.24 written out in binary64: the level has
  // to be widened from there, and a plain binary64 0.24 would not compare equal.
  EXPECT_EQ(level(noise, {synth::NodeKindCode::colored_noise, synth::NodeKindCode::physical_noise}),
            0.23999999463558197);
  EXPECT_EQ(CurrentDocument::build(at(LibraryIndex::physical_noise), synth::RenderQuality::x4).voice.gain, 1.0f);
}

TEST(CurrentDocument, PromotionKeepsANewerSchemaAndWidensExactly) {
  synth::Patch patch = SessionLibrary::build(LibraryIndex::init);
  // Schema 46 lies above the floors of both promotions, 41 and 44, so a promotion that assigned
  // its floor instead of raising to it would show here.
  patch.schema_version = 46;
  const synth::Patch promoted = CurrentDocument::promote_mappings(CurrentDocument::promote_parameters(patch));
  EXPECT_EQ(promoted.schema_version, 46u);
  ASSERT_EQ(promoted.nodes.size(), patch.nodes.size());
  for (std::size_t n = 0; n < patch.nodes.size(); ++n) {
    const auto& before = patch.nodes[n].parameters.entries();
    const auto& after = promoted.nodes[n].parameters.entries();
    ASSERT_EQ(before.size(), after.size());
    // Entries are compared by position, so promotion must keep their order as well as their
    // values.
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i].value, before[i].value);
  }
}

}  // namespace
}  // namespace qz::sound_design
