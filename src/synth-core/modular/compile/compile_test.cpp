/*
 * Compiles small hand-written patches from end to end and checks the Program, the error texts and
 * what the budget still holds. The JSON helper varies the schema and can add nodes, and most
 * budget checks compare the retained size with the plan's total or with zero. Scopes and explicit
 * releases decide when a program lets go of its claim, so their placement is part of what is
 * tested.
 */
#include "synth-core/modular/compile/compile.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qz::synth {
namespace {

constexpr std::string_view kVoice = R"({"envelope":[5,150,0.7,250],"velocity_amount":1,"gain":0.5})";

// A small patch at `schema` with `extra` nodes after an oscillator and the
// Output; made by hand for these tests.
std::string patch_json(std::uint32_t schema, std::string_view extra = "") {
  // The output, id 5, is listed before the oscillator, id 2, so document order differs from id
  // order. Extra text is spliced in after the second node and must therefore start with its own
  // comma.
  return R"({"schema_version":)" + std::to_string(schema) +
         R"(,"name":"p","nodes":[{"id":5,"kind":{"type":"output"}},{"id":2,"kind":{"type":"oscillator","waveform":"saw"}})" +
         std::string(extra) + R"(],"cables":[[[2,0],[5,0],1,0]],"output":5,"voice":)" + std::string(kVoice) + "}";
}

// Each call makes a new budget, so claims in one test cannot affect the counts in another.
std::shared_ptr<dsp::SynthesisBudget> budget() { return dsp::SynthesisBudget::create({1u << 30, 1u << 20}); }

TEST(Compile, EverySchemaAdmittedOrRefusedLeavesTheBudgetAtZero) {
  auto b = budget();
  // The range runs one past each end of the admitted schemas: 0 and 47 must fail, 1 to 46 pass
  // without the extra node, and with the wavefolder only 25 to 46 pass.
  for (std::uint32_t v = 0; v <= 47; ++v) {
    for (std::string_view extra : {std::string_view{}, std::string_view{R"(,{"id":9,"kind":{"type":"wavefolder"}})"}}) {
      {
        // The program lives in the inner scope, so it is destroyed before the check that the
        // budget is back at zero.
        auto program = compile::compile_json(patch_json(v, extra), b);
        const bool admissible = v >= 1 && v <= 46 && (extra.empty() || v >= 25);
        ASSERT_EQ(program.has_value(), admissible) << v << extra << (program ? "" : message(program.error()));
        if (program) {
          // Schemas below 27 come back as 27 because the lifted copy is stored; later ones keep
          // their own number.
          EXPECT_EQ(program->record().document.schema_version, std::max(v, kLiftedSchema));
          EXPECT_EQ(b->retained(), program->record().storage.total);
        } else {
          EXPECT_EQ(b->retained(), dsp::StorageSize{});
        }
      }
      EXPECT_EQ(b->retained(), dsp::StorageSize{}) << v;
    }
  }
}

TEST(Compile, TheLiftedCopyCompilesAsSchema27) {
  auto old = compile::compile_json_without_budget(patch_json(26));
  auto current = compile::compile_json_without_budget(patch_json(27));
  ASSERT_TRUE(old && current);
  EXPECT_EQ(old->record().document, current->record().document);
  EXPECT_EQ(old->record().tally, current->record().tally);
  // A patch built in code below 27 goes through the lift too; its error
  // comes back unchanged.
  Patch p = Patch::from_json(patch_json(27)).value();
  p.schema_version = 5;
  p.nodes[1].kind = NodeKind::plain(NodeKindCode::additive);
  auto refused = compile::compile_patch(p, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()),
            "invalid modular patch: schema before 6 cannot contain additive source semantics");
  auto text = compile::compile_json_without_budget("[");
  ASSERT_FALSE(text);
  EXPECT_TRUE(message(text.error()).starts_with("modular patch JSON: ")) << message(text.error());
}

TEST(Compile, NodesInIdOrderAndTheSharedBlockReturnsItsClaimAfterTheLastHolder) {
  auto b = budget();
  auto program = compile::compile_json(patch_json(46), b);
  ASSERT_TRUE(program) << message(program.error());
  EXPECT_EQ(program->strong_count(), 1u);
  const NodeLaws& laws = program->record().nodes;
  ASSERT_EQ(laws.nodes.size(), 2u);
  EXPECT_EQ(laws.nodes[0].id, 2u);
  EXPECT_EQ(laws.nodes[1].id, 5u);
  // This is an index into the sorted nodes, not an id: the output with id 5 sits at position 1.
  EXPECT_EQ(laws.output_position, 1u);
  const dsp::StorageSize total = program->record().storage.total;
  EXPECT_EQ(program->record().storage.record, dsp::SharedBacking<ProgramRecord>::layout());
  EXPECT_EQ(program->record().arrays_reservation.size(), program->record().storage.arrays);
  auto instrument = program->retain_program_storage();
  EXPECT_EQ(program->strong_count(), 2u);
  { auto gone = std::move(*program); }
  // The moved-out program is gone, but the instrument still holds the block, so the full claim
  // stays until its release.
  EXPECT_EQ(b->retained(), total);
  instrument.release();
  EXPECT_EQ(b->retained(), dsp::StorageSize{});
}

TEST(Compile, ABudgetTooSmallRefusesAndStaysUnchanged) {
  // The claim is made before the program's storage is built, so a refusal here has nothing to give
  // back.
  auto small = dsp::SynthesisBudget::create({16, 1});
  auto program = compile::compile_json(patch_json(46), small);
  ASSERT_FALSE(program);
  EXPECT_EQ(message(program.error()), "synthesis memory budget exceeded");
  EXPECT_EQ(program.error().kind, AdmissionError::Kind::budget);
  EXPECT_EQ(small->retained(), dsp::StorageSize{});
}

}  // namespace
}  // namespace qz::synth
