// Program storage: the plan counts exactly what the program holds, and one
// claim on the budget pays for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "synth-core/modular/compile/compile.hpp"

namespace qz::synth {
namespace {

// Pasted into every document that patch() builds, so the cases differ just in nodes, cables,
// modulations, macros and extra fields.
constexpr std::string_view kVoice = R"({"envelope":[5,150,0.7,250],"velocity_amount":1,"gain":0.5})";

// Hand-made patches: the Output is node 9; together they hold every array
// the plan counts (sources, expressions with sums, dense targets, runs,
// macros with routes, timing storage).
std::string patch(std::string_view nodes, std::string_view cables, std::string_view modulations = "",
                  std::string_view macros = "", std::string_view extra = "") {
  // The fragments are pasted in as raw text without added separators. A non-empty `nodes` must
  // start with a comma because it follows the output node, and so must `extra`, which follows the
  // macros array. Cables, modulations and macros carry just the commas between their own items.
  return R"({"schema_version":46,"name":"s","nodes":[{"id":9,"kind":{"type":"output"}})" + std::string(nodes) +
         R"(],"cables":[)" + std::string(cables) + R"(],"modulations":[)" + std::string(modulations) +
         R"(],"output":9,"voice":)" + std::string(kVoice) + R"(,"macros":[)" + std::string(macros) + "]" +
         std::string(extra) + "}";
}

// Starts with a comma because patch() puts it right after node 9. Node ids 2 and 3 are fixed:
// route() names them as target and source.
constexpr std::string_view kOscLfo =
    R"(,{"id":2,"kind":{"type":"oscillator","waveform":"saw"}},{"id":3,"kind":{"type":"lfo","shape":"sine"}})";

// Works just in patches that contain kOscLfo, since it always leads from port 0 of node 3 to a
// parameter of node 2. `scale` is pasted as a JSON number, so it must be valid number text.
std::string route(std::string_view parameter, std::string_view scale) {
  return R"({"from":{"node":3,"port":0},"target":{"node":2,"parameter":")" + std::string(parameter) + R"("},"scale":)" +
         std::string(scale) + R"(,"offset":0})";
}

// 256 samples rising from -x to nearly x.
std::string ramp_frame(double x) {
  // For x = 0.5, i = 0 gives -0.5, i = 128 gives 0 and i = 255 gives 0.5 * 127 / 128, written as
  // 0.496094 because std::to_string keeps six decimals. The length of 256 is the smallest
  // wavetable frame the compiler accepts.
  std::string out = "[";
  for (int i = 0; i < 256; ++i) {
    if (i != 0) out += ',';
    out += std::to_string(x * (i / 128.0 - 1.0));
  }
  return out + "]";
}

// The order matters: the budget test takes index 6 for its sample and spectrum, and the death test
// takes index 3 for its modulations and macros. New cases belong at the end.
std::vector<std::string> patches() {
  return {
      patch(R"(,{"id":2,"kind":{"type":"constant"}})", ""),
      patch(kOscLfo, "[[2,0],[9,0],1,0],[[3,0],[9,1],0.5,0]"),
      patch(kOscLfo, "[[2,0],[9,0],1,0]",
            route("level", "1") + "," + route("level", "2") + "," + route("fine", "1") + "," + route("coarse", "1")),
      patch(kOscLfo, "[[2,0],[9,0],1,0]",
            route("ratio", "1") + "," + route("coarse", "2") + "," + route("fine", "3") + "," + route("level", "4"),
            R"({"id":1,"name":"a","value":0.5,"routes":[{"target":{"node":2,"parameter":"level"},"depth":0.5}]},)"
            R"({"id":0,"name":"b","value":0,"routes":[]})"),
      patch(R"(,{"id":2,"kind":{"type":"fm_operator"},"phase_source_law":"reconstructed20"},)"
            R"({"id":4,"kind":{"type":"oscillator","waveform":"saw"}},{"id":6,"kind":{"type":"mixer"}},)"
            R"({"id":7,"kind":{"type":"sample_hold"}})",
            "[[2,0],[6,0],1,0],[[4,0],[6,1],1,0],[[6,0],[7,0],1,0],[[7,0],[9,0],1,0]"),
      // Two frames of a 256-sample wavetable bank.
      patch(R"(,{"id":2,"kind":{"type":"wavetable","bank":5}})", "[[2,0],[9,0],1,0]", "", "",
            R"(,"wavetables":[{"id":5,"frames":[)" + ramp_frame(0.5) + "," + ramp_frame(-0.25) + "]}]"),
      // Assets and a scale tuning in the document (pieces as in the patch
      // fixture every_record.json), and a name beyond the small-string size.
      patch(
          R"(,{"id":2,"kind":{"type":"sample_player","sample":3},"parameters":{"level":0.5}},)"
          R"({"id":4,"kind":{"type":"spectral_morph","partials":2,"bank":4,"interpolation":"polar"}})",
          "[[2,0],[9,0],1,0],[[4,0],[9,1],1,0]", "",
          R"({"id":12,"name":"A macro name longer than sixteen bytes","value":0.25,)"
          R"("routes":[{"target":{"node":2,"parameter":"level"},"depth":0.75}]})",
          R"(,"tuning":{"type":"scale","scale":{"name":"just intonation, five limit","intervals":[)"
          R"({"type":"ratio","numerator":3,"denominator":2},{"type":"cents","value":1200.0}]},)"
          R"("mapping":{"first_key":60,"last_key":70,"middle_key":60,"reference_key":69,"reference_hz":432.0,)"
          R"("formal_octave":2,"degrees":[0,null,1]}},)"
          R"("spectra":[{"id":4,"frames":[[{"ratio":1.0,"level":1.0,"phase":0.0},{"ratio":2.0,"level":0.5,"phase":0.25}]]}],)"
          R"("samples":[{"id":3,"sample_rate":48000,"root_frequency":261.63,"channels":2,"pcm":[0.0,0.25,-0.25,1.0],)"
          R"("edge":"periodic","reduction":"balanced_f64"}])"),
  };
}

TEST(ProgramStorage, TheCopyAllocatesExactlyThePlannedArrays) {
  for (const std::string& json : patches()) {
    // The program compiled without a budget is the reference: its record supplies both the input
    // for a second plan and the values which the copies must equal.
    auto program = compile::compile_json_without_budget(json);
    ASSERT_TRUE(program) << message(program.error());
    const Patch patch = Patch::from_json(json).value();
    const ProgramRecord& r = program->record();
    // Puts the graph, transport and macros back together from the finished record, so that plan()
    // is asked about just what the program holds.
    const CompiledParts parts{WiredGraph{r.nodes, r.evaluation, r.unit_delays}, r.transport, r.macros};
    // The three counts go in the order wavetables, spectra, samples, as in the call to
    // copy_asset_tables below. The layout argument describes the shared block that holds the
    // ProgramRecord itself.
    const auto plan =
        program_storage::plan(patch, parts, {patch.wavetables.size(), patch.spectra.size(), patch.samples.size()},
                              dsp::SharedBacking<ProgramRecord>::layout());
    ASSERT_TRUE(plan);
    EXPECT_EQ(*plan, r.storage);
    // Compares two truth values, so it checks both directions: a patch without transport plans no
    // timing storage, and one with transport plans some.
    EXPECT_EQ(plan->timing == dsp::StorageSize{}, !r.transport.has_value());
    // Declared outside the block because the count is checked after the scope and the copies are
    // gone.
    std::size_t allocations = 0;
    {
      // Counts this thread's allocations from here on. The JSON, the patch and the parts exist
      // already, so their allocations stay out of the figure.
      base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
      // This copy and the two after it together must make the allocations that `arrays` promises,
      // so nothing else that allocates may be put between them.
      const CompiledParts copy = program_storage::copy_exact(parts);
      const DocumentCopy document = document_copy::copy_exact(patch);
      const AdmittedSources tables = program_storage::copy_asset_tables(
          {patch.wavetables.size(), patch.spectra.size(), patch.samples.size()}, r.assets);
      // Read before the expectations, so that anything the comparisons or the test library
      // allocate is not counted.
      allocations = scope.allocations();
      EXPECT_EQ(tables.wavetables, r.assets.wavetables);  // the same shared blocks
      EXPECT_EQ(tables.spectra, r.assets.spectra);
      // An exact allocation count would mean little if a copy had dropped content, so the copies
      // are also compared with the record.
      EXPECT_EQ(document, r.document);
      EXPECT_EQ(copy.graph.evaluation, r.evaluation);
      EXPECT_EQ(copy.macros, r.macros);
      EXPECT_EQ(copy.transport, r.transport);
    }
    // Tests equality, not an upper bound: an array the plan forgot and a needless allocation in a
    // copy both fail. The JSON is printed to show which patch it was. Bytes are not measured here.
    EXPECT_EQ(allocations, plan->arrays.allocations) << json;
    EXPECT_GE(plan->total.allocations, 1u);
  }
}

TEST(ProgramStorage, OneClaimOfThePlanTotalAndNothingKeptOnRefusal) {
  // The last patch, with one sample and one spectrum, so that the assets add a claim of their own
  // to the program's.
  const std::string json = patches()[6];
  const dsp::StorageSize plan = compile::compile_json_without_budget(json).value().record().storage.total;
  // The assets are claimed apart from the program's plan, so the plan's total alone does not give
  // the full price.
  const dsp::StorageSize assets = claims::source(Patch::from_json(json).value()).value().missing;
  // With no assets the sum would be the plan alone, and the test would not show that both are
  // charged.
  ASSERT_GT(assets.allocations, 0u);
  const dsp::StorageSize total{plan.bytes + assets.bytes, plan.allocations + assets.allocations};
  {
    // The limits are the sum itself, so a compilation that needed even one more byte or
    // allocation, if just for a moment, would be refused here.
    auto exact = dsp::SynthesisBudget::create({total.bytes, total.allocations});
    auto program = compile::compile_json(json, exact);
    ASSERT_TRUE(program) << message(program.error());
    EXPECT_EQ(exact->retained(), total);
  }
  // Each limit is short by one in a single quantity, bytes first and then allocations, so a budget
  // that checked just one of them would pass one round and fail the other.
  for (const dsp::ResourceLimits limits : {dsp::ResourceLimits{total.bytes - 1, total.allocations},
                                           dsp::ResourceLimits{total.bytes, total.allocations - 1}}) {
    auto tight = dsp::SynthesisBudget::create(limits);
    auto refused = compile::compile_json(json, tight);
    ASSERT_FALSE(refused);
    EXPECT_EQ(message(refused.error()), "synthesis memory budget exceeded");
    // The refused compilation must have given back whatever it had claimed by then, down to zero.
    EXPECT_EQ(tight->retained(), dsp::StorageSize{});
  }
}

TEST(ProgramStorage, WithAndWithoutABudgetTheProgramsAreEqual) {
  // One roomy budget serves all patches, so the retained amount must be back at zero at the end of
  // each round for the next comparison to hold.
  auto b = dsp::SynthesisBudget::create({1u << 30, 1u << 20});
  for (const std::string& json : patches()) {
    auto free = compile::compile_json_without_budget(json);
    auto first = compile::compile_json(json, b);
    // Compiled just for the bookkeeping below; the contents are compared between `free` and
    // `first`.
    auto second = compile::compile_json(json, b);
    ASSERT_TRUE(free && first && second);
    const ProgramRecord& a = free->record();
    const ProgramRecord& c = first->record();
    EXPECT_EQ(a.document, c.document);
    EXPECT_EQ(a.evaluation, c.evaluation);
    EXPECT_EQ(a.unit_delays, c.unit_delays);
    EXPECT_EQ(a.transport, c.transport);
    EXPECT_EQ(a.macros, c.macros);
    EXPECT_EQ(a.tally, c.tally);
    // The plan does not depend on who pays: the same sizes are recorded whether or not a budget
    // was given.
    EXPECT_EQ(a.storage, c.storage);
    // Has to stop the test on a mismatch, because the loop indexes both node lists by the first
    // one's size.
    ASSERT_EQ(a.nodes.nodes.size(), c.nodes.nodes.size());
    for (std::size_t i = 0; i < a.nodes.nodes.size(); ++i) {
      EXPECT_EQ(a.nodes.nodes[i].inputs, c.nodes.nodes[i].inputs);
      EXPECT_EQ(a.nodes.nodes[i].modulation, c.nodes.nodes[i].modulation);
    }
    // Without a budget there is nothing to hold, so the program's reservation for its arrays stays
    // empty.
    EXPECT_TRUE(a.arrays_reservation.empty());
    // Two compilations of one patch claim the same total twice: the
    // program's plan and its assets' claims.
    const dsp::StorageSize assets = claims::source(Patch::from_json(json).value()).value().missing;
    // No previous program is passed to either compilation, so the second shares no banks with the
    // first and the assets are paid twice as well.
    const dsp::StorageSize twice{2 * (c.storage.total.bytes + assets.bytes),
                                 2 * (c.storage.total.allocations + assets.allocations)};
    EXPECT_EQ(b->retained(), twice);
    *first = std::move(*free);
    *second = std::move(*free);
    // Assigning over `first` and `second` lets go of both budgeted programs, and `free` never
    // claimed anything. The reference `c` into the first record is no longer usable here.
    EXPECT_EQ(b->retained(), dsp::StorageSize{});
  }
}

TEST(ProgramStorage, WavetableBanksAreValidatedAndAReconstructedReadingGetsItsTables) {
  // A frame of four samples is no wavetable frame; nothing stays charged.
  const std::string json = patch(R"(,{"id":2,"kind":{"type":"wavetable","bank":5}})", "[[2,0],[9,0],1,0]", "", "",
                                 R"(,"wavetables":[{"id":5,"frames":[[0.0,0.5,-0.5,1.0]]}])");
  // The same budget is used to the end of the test, so every later balance also relies on this
  // refusal leaving nothing behind.
  auto b = dsp::SynthesisBudget::create({1u << 30, 1u << 20});
  auto refused = compile::compile_json(json, b);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()),
            "invalid modular patch: wavetable frame size must be a power of two in 256..=4096");
  EXPECT_EQ(b->retained(), dsp::StorageSize{});
  // Read through the moment law, a bank gets its certified reconstruction:
  // claimed and paid with the program, or built directly without a budget,
  // the same tables either way; a plain bank gets none.
  const std::string moment =
      patch(R"(,{"id":2,"kind":{"type":"wavetable","bank":5},"phase_source_law":"moment20"})", "[[2,0],[9,0],1,0]", "",
            "", R"(,"wavetables":[{"id":5,"frames":[)" + ramp_frame(0.5) + "]}]");
  const Patch read = Patch::from_json(moment).value();
  const SourceClaims claimed = claims::source(read).value();
  // The list has an entry for the bank whether or not it needs a reconstruction; the optional
  // inside tells which.
  ASSERT_EQ(claimed.reconstructions.size(), 1u);
  ASSERT_TRUE(claimed.reconstructions[0].has_value());
  const ReconstructionClaim& claim = *claimed.reconstructions[0];
  // The claim is the sum of three parts. Of these, `own` is what the finished reconstruction's
  // lease is compared with below.
  EXPECT_EQ(claim.total,
            dsp::StorageSize::plus(dsp::StorageSize::plus(claim.storage, claim.work).value(), claim.own).value());
  {
    auto budgeted = compile::compile_json(moment, b);
    ASSERT_TRUE(budgeted) << message(budgeted.error());
    // A null budget selects the direct build, which must succeed without any claim.
    auto direct = compile::compile_json(moment, nullptr);
    ASSERT_TRUE(direct) << message(direct.error());
    const auto& with = budgeted->record().assets.reconstructions;
    const auto& without = direct->record().assets.reconstructions;
    ASSERT_EQ(with.size(), 1u);
    ASSERT_EQ(without.size(), 1u);
    // Both pointers are read below, so an empty entry must end the test here.
    ASSERT_TRUE(with[0] && without[0]);
    // The paid reconstruction keeps a lease of its own part, while the direct one has an empty
    // lease.
    EXPECT_EQ(with[0]->rest_lease.size(), claim.own);
    EXPECT_TRUE(without[0]->rest_lease.empty());
    // Compared exactly, with no tolerance, since both ways of building must arrive at the same
    // numbers.
    EXPECT_EQ(with[0]->taylor_bound_b, without[0]->taylor_bound_b);
    EXPECT_EQ(with[0]->template_bound, without[0]->template_bound);
    EXPECT_EQ(with[0]->level_jump_bounds, without[0]->level_jump_bounds);
    const dsp::StorageSize program = budgeted->record().storage.total;
    // Taken while both programs are alive: the direct one adds nothing, so the balance is the
    // budgeted program plus its missing assets.
    EXPECT_EQ(b->retained(), dsp::StorageSize::plus(program, claimed.missing).value());
  }
  EXPECT_EQ(b->retained(), dsp::StorageSize{});
  // The same bank and cable without the phase_source_law field, so that field alone decides
  // whether there is a reconstruction.
  const std::string plain_json = patch(R"(,{"id":2,"kind":{"type":"wavetable","bank":5}})", "[[2,0],[9,0],1,0]", "", "",
                                       R"(,"wavetables":[{"id":5,"frames":[)" + ramp_frame(0.5) + "]}]");
  auto plain = compile::compile_json(plain_json, b);
  ASSERT_TRUE(plain);
  // The table still has one entry for the bank, and it is empty.
  ASSERT_EQ(plain->record().assets.reconstructions.size(), 1u);
  EXPECT_FALSE(plain->record().assets.reconstructions[0]);
}

}  // namespace
}  // namespace qz::synth

namespace qz::synth {
namespace {

// One node of every kind but the wavetable source (the kinds as the port
// catalogue fixture lists them), with the banks the sample and spectral
// nodes read.
TEST(ProgramStorage, EveryNodeKindButTheWavetableCompilesIntoItsPlan) {
  const std::vector<std::string_view> kinds = {
      R"({"type":"performance"})",
      R"({"type":"oscillator","waveform":"saw"})",
      R"({"type":"sync_oscillator","waveform":"saw"})",
      R"({"type":"multi_wave_oscillator"})",
      R"({"type":"wavefolder"})",
      R"({"type":"comb_resonator","minimum_frequency_hz":40,"mode":"feedback"})",
      R"({"type":"unison","waveform":"saw","oscillators":2})",
      R"({"type":"fm_operator"})",
      R"({"type":"additive","partials":4})",
      R"({"type":"lfo","shape":"triangle"})",
      R"({"type":"envelope"})",
      R"({"type":"filter","mode":"bandpass"})",
      R"({"type":"state_variable_filter"})",
      R"({"type":"ladder_filter","mode":"highpass"})",
      R"({"type":"filter_bank"})",
      R"({"type":"mixer"})",
      R"({"type":"vca"})",
      R"({"type":"math","operation":"clamp"})",
      R"({"type":"noise"})",
      R"({"type":"colored_noise","sections":4})",
      R"({"type":"physical_noise","sections":4})",
      R"({"type":"sample_hold"})",
      R"({"type":"sample_hold_bank","channels":1})",
      R"({"type":"trigger_delay","channels":2})",
      R"({"type":"slew","mode":"linear"})",
      R"({"type":"step_sequencer"})",
      R"({"type":"musical_clock"})",
      R"({"type":"sequential_switch","channels":4})",
      R"({"type":"control_sequencer","steps":1})",
      R"({"type":"unit_delay"})",
      R"({"type":"constant"})",
      R"({"type":"contour_envelope"})",
      R"({"type":"function_generator","segments":4,"mode":"gated"})",
      R"({"type":"spectral_morph","partials":4,"bank":7,"interpolation":"cartesian"})",
      R"({"type":"sample_player","sample":7})",
      R"({"type":"granular","sample":7,"grains":4})",
  };
  std::string nodes;
  std::string cables;
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    // Ids start at 10 to stay clear of the output, node 9. The oscillator at index 1 thus becomes
    // node 11.
    const std::string id = std::to_string(10 + k);
    nodes += R"(,{"id":)" + id + R"(,"kind":)" + std::string(kinds[k]) + "}";
    // The quotes are part of the search text, so "sync_oscillator", "multi_wave_oscillator" and
    // the "oscillators" field of unison do not match. Just one cable results, [[11,0],[9,0],1,0],
    // and the other nodes stay unconnected.
    if (kinds[k].find("\"oscillator\"") != std::string_view::npos) cables = "[[" + id + ",0],[9,0],1,0]";
  }
  const std::string partial = R"({"ratio":1.0,"level":0.5,"phase":0.0})";
  // Both banks have id 7, which the spectral, sample player and granular nodes name. The
  // spectrum's single frame holds four partials, as many as the spectral_morph node asks for.
  const std::string json = patch(
      nodes, cables, "", "",
      R"(,"spectra":[{"id":7,"frames":[[)" + partial + "," + partial + "," + partial + "," + partial +
          R"(]]}],"samples":[{"id":7,"sample_rate":48000,"root_frequency":261.63,"channels":1,"pcm":[0.0,0.5,-0.5,0.25]}])");
  auto b = dsp::SynthesisBudget::create({1u << 30, 1u << 20});
  {
    auto program = compile::compile_json(json, b);
    ASSERT_TRUE(program) << message(program.error());
    const dsp::StorageSize assets = claims::source(Patch::from_json(json).value()).value().missing;
    const dsp::StorageSize plan = program->record().storage.total;
    EXPECT_EQ(b->retained(), (dsp::StorageSize{plan.bytes + assets.bytes, plan.allocations + assets.allocations}));
    // One more than the list for the output node. Unconnected nodes are kept, so each kind really
    // takes part in the plan.
    EXPECT_EQ(program->record().nodes.nodes.size(), kinds.size() + 1);
  }
  EXPECT_EQ(b->retained(), dsp::StorageSize{});
}

}  // namespace
}  // namespace qz::synth

namespace qz::synth {
namespace {

// A reservation that is not the plan's total is a broken plan: the build
// stops rather than run on books that differ from what is allocated.
TEST(ProgramStorageDeathTest, AReservationOtherThanThePlanStops) {
  // This patch has modulations and macros but no banks, so the plan total is the whole price and
  // no asset claim is involved.
  const std::string json = patches()[3];
  const Patch p = Patch::from_json(json).value();
  const Program free = compile::compile_json_without_budget(json).value();
  const ProgramRecord& r = free.record();
  const CompiledParts parts{WiredGraph{r.nodes, r.evaluation, r.unit_delays}, r.transport, r.macros};
  auto b = dsp::SynthesisBudget::create({1u << 30, 1u << 20});
  // One size is a byte too large and the other an allocation too small, so a reservation that is
  // more than enough is refused just like one that falls short.
  for (const dsp::StorageSize wrong : {dsp::StorageSize{r.storage.total.bytes + 1, r.storage.total.allocations},
                                       dsp::StorageSize{r.storage.total.bytes, r.storage.total.allocations - 1}}) {
    // The statement runs in a child process, so its reservation never reaches this process's
    // budget. The budget is ample and the reservation itself succeeds; the stop must come from
    // program_storage::reserve, whose message is matched.
    EXPECT_DEATH(
        {
          auto reservation = dsp::SynthesisBudget::reserve(b, wrong).value();
          (void)program_storage::reserve(p, r.tuning, parts, r.tally, {}, r.assets, r.storage, std::move(reservation));
        },
        "complete Program reservation");
  }
  // The exact total builds a program equal to the unbudgeted one.
  auto exact = dsp::SynthesisBudget::reserve(b, r.storage.total).value();
  auto built = program_storage::reserve(p, r.tuning, parts, r.tally, {}, r.assets, r.storage, std::move(exact));
  ASSERT_TRUE(built);
  EXPECT_EQ(built->record().document, r.document);
  // The program keeps the arrays' share of the reservation under this name, not the whole total.
  EXPECT_EQ(built->record().arrays_reservation.size(), r.storage.arrays);
}

}  // namespace
}  // namespace qz::synth
