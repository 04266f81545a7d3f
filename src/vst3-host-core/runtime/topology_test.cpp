// Buses and events beyond the stereo insert: a sidechain bus fed from the
// render call, explicit audio layouts, chosen event input buses with raw
// events, the process clock and the captured output of a render call.
// Against the DPF plug-ins (Side Mix has a stereo sidechain bus and reports
// the transport it is given), our own plug-in, and Aux Sum (testdata), whose
// output shows what its auxiliary bus and its two event buses received.
#include "vst3-host-core/runtime/topology.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "vst3-host-core/com/com_object.hpp"
#include "vst3-host-core/runtime/plugin_instance.hpp"

namespace qz::vst3_host {
namespace {

using namespace vst3;

// Paths of the plug-ins under test, built from two macros that the build must define. Side Mix,
// Gate Tone and the Aux modules share one directory, while our own bundle has its own path.
const std::string kOwn = QZ_OWN_BUNDLE;
const std::string kGateTone = std::string(QZ_TEST_MODULES) + "/gate-tone.vst3";
const std::string kSideMix = std::string(QZ_TEST_MODULES) + "/side-mix.vst3";
const std::string kAuxSum = std::string(QZ_TEST_MODULES) + "/aux-sum.so";
// Each of the next modules differs from what a plain sidechain or layout needs in one way, which
// the refusal cases below rely on. aux-wide has a 4-channel bus 1, aux-main a bus 1 that is not
// auxiliary, aux-typed a bus of type 2, aux-mask a speaker mask that disagrees with its channel
// count, and aux-bare an input bus 1 without an arrangement.
const std::string kAuxWide = std::string(QZ_TEST_MODULES) + "/aux-wide.so";
const std::string kAuxMain = std::string(QZ_TEST_MODULES) + "/aux-main.so";
const std::string kAuxTyped = std::string(QZ_TEST_MODULES) + "/aux-typed.so";
const std::string kAuxMask = std::string(QZ_TEST_MODULES) + "/aux-mask.so";
const std::string kAuxBare = std::string(QZ_TEST_MODULES) + "/aux-bare.so";

// A loaded module with its one class record. The module is held by shared pointer, so a single
// Opened can serve several instances within a test.
struct Opened {
  FactoryClass cls;
  std::shared_ptr<SharedModule> module;
};

// Loads a bundle through the registry and takes the first class after checking that there is
// exactly one. The checks are EXPECT rather than ASSERT because gtest's fatal assertions need a
// function returning void; a failure is recorded and an empty Opened is returned.
Opened load(ModuleRegistry& registry, const std::string& bundle) {
  auto module = registry::shared_module_for(registry, bundle);
  EXPECT_TRUE(module) << (module ? "" : module.error().message());
  if (!module) return {};
  auto classes = registry::class_records(**module, bundle);
  EXPECT_TRUE(classes && classes->size() == 1U);
  if (!classes || classes->empty()) return {};
  return {(*classes)[0], *module};
}

// Creates an instance at 48 kHz. The block argument is the prepared maximum, not the length of a
// render call: with the default 256, a 512-frame call is processed as two chunks, at offsets 0 and
// 256. Refusals come back in the Result, so the tests can compare their text.
Result<std::unique_ptr<PluginInstance>, Vst3HostError> make(const Opened& opened, BusRequest buses,
                                                            OutputSettings output = {}, std::uint64_t block = 256) {
  return PluginInstance::create(opened.module, opened.cls, "quen-zarvo", std::move(buses),
                                ProcessConfig{48000.0, block, false}, std::move(output), std::nullopt);
}

// Turns creation into one comparable string. Overload resolution prefers this non-template over
// the template below, so a created instance reads "created" and any other success reads "ready".
// Success therefore shows up as a mismatch in a test that expects a refusal.
std::string error_of(const Result<std::unique_ptr<PluginInstance>, Vst3HostError>& r) {
  return r ? std::string("created") : r.error().message();
}

template <class T>
std::string error_of(const Result<T, Vst3HostError>& r) {
  return r ? std::string("ready") : r.error().message();
}

// Finds a parameter by its exact title with a linear walk over the controller's list. An instance
// without a controller and a title that is not found both give nullopt, and entries whose info
// call fails are skipped. Callers assert on the result before they use the id.
std::optional<ParamID> parameter_id(PluginInstance& instance, std::u16string_view title) {
  void* c = instance.controller();
  if (c == nullptr) return std::nullopt;
  const auto& t = com::table_of<IEditControllerTable>(c);
  for (int32 i = 0; i < t.getParameterCount(c); ++i) {
    ParameterInfo info{};
    if (t.getParameterInfo(c, i, &info) == kResultOk && std::u16string_view(info.title) == title) return info.id;
  }
  return std::nullopt;
}

// Builds a note on for pitch 60 with note id 1. The sample offset stays zero here: for a raw
// event, the offset that counts is the one in the RawEvent around it, relative to the whole render
// call.
Event note_on(std::int32_t bus, std::int16_t channel, float velocity) {
  Event e{};
  e.busIndex = bus;
  e.type = kNoteOnEvent;
  e.noteOn = NoteOnEvent{channel, 60, 0.0F, velocity, 0, 1};
  return e;
}

// The counterpart of note_on: the same pitch 60 and note id 1, so it ends the note that note_on
// starts on the same bus and channel.
Event note_off(std::int32_t bus, std::int16_t channel) {
  Event e{};
  e.busIndex = bus;
  e.type = kNoteOffEvent;
  e.noteOff = NoteOffEvent{channel, 60, 0.0F, 1, 0.0F};
  return e;
}

// The auxiliary bus asked for as sidechain is activated and fed from the
// render call: stereo as it is, mono into its first channel, and zero and
// flagged silent without one (Aux Sum adds 10 while it is flagged).
// Rendering allocates nothing.
TEST(Sidechain, TheAuxiliaryBusIsActivatedAndFedFromTheRenderCall) {
  ModuleRegistry registry;
  auto opened = load(registry, kAuxSum);
  auto created = make(opened, DefaultBuses{1, 1});
  ASSERT_TRUE(created) << error_of(created);
  auto& instance = **created;
  // Twice the prepared maximum of 256, so frame 511 below lies in the second chunk and shows that
  // the sidechain is advanced along with the main pair.
  std::vector<float> left(512), right(512);
  const std::vector<float> side_left(512, 0.5F), side_right(512, -0.25F);
  const HostBlock block{};
  // Expected values are the main 0.25 plus the sidechain sample. Stereo gives 0.25 + 0.5 = 0.75 on
  // the left and 0.25 - 0.25 = 0 on the right; mono leaves the right at 0.25; no sidechain gives
  // 0.25 + 0 + 10. The last case swaps the two channels, so a mix-up between left and right would
  // show.
  const struct {
    std::optional<SidechainInput> sidechain;
    float left;
    float right;
  } cases[] = {
      {SidechainInput{side_left, side_right, false}, 0.75F, 0.0F},
      {SidechainInput{side_left, {}, true}, 0.75F, 0.25F},
      {std::nullopt, 10.25F, 10.25F},
      {SidechainInput{side_right, side_left, false}, 0.0F, 0.75F},
  };
  for (const auto& c : cases) {
    std::size_t allocations = 0;
    for (int round = 0; round < 4; ++round) {
      // Rendering works in place: left and right are both input and output. Without the refill,
      // the second round would start from 0.75 instead of 0.25 and the sum would grow.
      std::fill(left.begin(), left.end(), 0.25F);
      std::fill(right.begin(), right.end(), 0.25F);
      // Opened after the refill and read right after the call, so only the render itself is
      // counted. Frees count too, since the audio thread must do neither.
      base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
      const auto rendered = instance.render(512, block, RenderAudio{c.sidechain, left, right});
      allocations += scope.allocations() + scope.frees();
      ASSERT_TRUE(rendered) << rendered.error().message();
    }
    EXPECT_EQ(allocations, 0U);
    EXPECT_EQ(left[0], c.left);
    EXPECT_EQ(left[511], c.left);
    EXPECT_EQ(right[300], c.right);
  }
  // A sidechain shorter than the block is refused before anything runs.
  const std::vector<float> short_side(100, 1.0F);
  std::fill(left.begin(), left.end(), 0.25F);
  // The short vector is the right channel, hence channel 1 in the message. The buffer was refilled
  // beforehand, so an unchanged 0.25 afterwards proves that no chunk was processed.
  EXPECT_EQ(
      error_of(instance.render(512, block, RenderAudio{SidechainInput{side_left, short_side, false}, left, right})),
      "sidechain channel 1 has 100 frames, expected 512");
  EXPECT_EQ(left[0], 0.25F);
  // So are slices shorter than the block.
  std::vector<float> short_left(300, 0.25F);
  // In the stereo insert form both slices must have the requested length. One that is too short is
  // refused as a whole instead of rendering the 300 frames that would fit.
  EXPECT_EQ(error_of(instance.render(512, block, RenderAudio{std::nullopt, short_left, right})),
            "stereo insert input has 300 left frames and 512 right frames");
  EXPECT_EQ(short_left[0], 0.25F);

  // Without a sidechain request the auxiliary bus stays inactive and silent.
  auto plain = make(opened, DefaultBuses{});
  ASSERT_TRUE(plain);
  std::fill(left.begin(), left.end(), 0.25F);
  // A sidechain is passed although the instance was created without one. It is ignored: 0.25 + 10
  // shows that the bus was still zero and flagged silent.
  ASSERT_TRUE((*plain)->render(512, block, RenderAudio{SidechainInput{side_left, side_right, false}, left, right}));
  EXPECT_EQ(left[0], 10.25F);

  // The DPF plug-in's sidechain bus is activated as well; its main pair
  // passes through.
  auto side_mix = load(registry, kSideMix);
  auto dpf = make(side_mix, DefaultBuses{1, 1});
  ASSERT_TRUE(dpf) << error_of(dpf);
  std::fill(left.begin(), left.end(), 0.25F);
  ASSERT_TRUE((*dpf)->render(512, block, RenderAudio{SidechainInput{side_left, side_right, false}, left, right}));
  // Only the pass-through is checked here: the output equals the main 0.25 although the sidechain
  // carries 0.5.
  EXPECT_EQ(left[100], 0.25F);
}

// Covers three kinds of refusal, each with its own text: no auxiliary bus at that index (bus 0
// falls under this too), a bus that exists but is not auxiliary, and an auxiliary bus with 4
// channels, which a left and right pair cannot feed. All of them appear at creation, before any
// render call.
TEST(Sidechain, RequestsForBusesThatAreNoSidechainAreRefused) {
  ModuleRegistry registry;
  const struct {
    const std::string* bundle;
    std::uint32_t bus;
    const char* message;
  } cases[] = {
      {&kSideMix, 0, "invalid audio configuration: no auxiliary audio input bus 0"},
      {&kSideMix, 2, "invalid audio configuration: no auxiliary audio input bus 2"},
      {&kGateTone, 1, "invalid audio configuration: no auxiliary audio input bus 1"},
      {&kAuxMain, 1, "invalid audio configuration: audio input bus 1 is not auxiliary"},
      {&kAuxWide, 1, "invalid audio configuration: sidechain bus 1 has 4 channels"},
  };
  for (const auto& c : cases) {
    auto opened = load(registry, *c.bundle);
    EXPECT_EQ(error_of(make(opened, DefaultBuses{1, c.bus})), c.message);
  }
}

// An explicit layout names the plug-in buses to use; unbound buses stay
// inactive. The arrangements it resolved travel with a replacement. It
// renders through the planar entry point only.
TEST(ExplicitLayouts, BoundBusesAreNegotiatedVerifiedAndCarriedOver) {
  ModuleRegistry registry;
  auto opened = load(registry, kAuxSum);
  // Only the first input names its arrangement. The other two bindings leave it open and must come
  // back as the stereo the plug-in reports, which the comparison with `kept` checks.
  const ExplicitLayout layout{{{kStereo, 0}, {std::nullopt, 1}}, {{std::nullopt, 0}}};
  auto created = make(opened, layout);
  ASSERT_TRUE(created) << error_of(created);
  // Copied into a value of its own, because the instance is destroyed further down and the
  // replacement is compared with it afterwards.
  const ExplicitLayout kept = std::get<ExplicitLayout>((*created)->bus_request());
  EXPECT_EQ(kept, (ExplicitLayout{{{kStereo, 0}, {kStereo, 1}}, {{kStereo, 0}}}));

  std::vector<float> left(256, 0.25F), right(256, 0.25F);
  const std::vector<float> side(256, 0.5F);
  // The stereo entry point has no place for bound buses, so it is refused for an explicit layout
  // and leaves the buffers as they were.
  EXPECT_EQ(error_of((*created)->render_stereo(left, right, RenderDescription{})),
            "use the planar audio bus entry point for this VST3 instance");
  EXPECT_EQ(left[0], 0.25F);
  ASSERT_TRUE((*created)->render(256, HostBlock{}, RenderAudio{SidechainInput{side, side, false}, left, right}));
  EXPECT_EQ(left[0], 0.75F);

  // The state is captured first and the instance destroyed before the replacement opens. Whatever
  // layout the replacement has must therefore come from the captured source and not from a live
  // instance.
  auto source = (*created)->capture();
  ASSERT_TRUE(source);
  created->reset();
  auto replacement = PluginInstance::open_replacement(std::move(*source), 48000.0, 256);
  ASSERT_TRUE(replacement) << error_of(replacement);
  EXPECT_EQ(std::get<ExplicitLayout>((*replacement)->bus_request()), kept);
  std::fill(left.begin(), left.end(), 0.25F);
  std::fill(right.begin(), right.end(), 0.25F);
  ASSERT_TRUE((*replacement)->render(256, HostBlock{}, RenderAudio{SidechainInput{side, side, false}, left, right}));
  // The last frame of the right channel: 0.25 + 0.5, so the auxiliary bus is active and fed in the
  // replacement too.
  EXPECT_EQ(right[255], 0.75F);

  // A bus that gives no arrangement is fine while nothing must be sent.
  auto bare = load(registry, kAuxBare);
  // Both requested arrangements equal what the plug-in reports, so none has to be sent and the
  // silent input bus 1 does no harm. The same module is refused in the next test, where a mono
  // output forces sending.
  auto kept_as_is = make(bare, ExplicitLayout{{{kStereo, 0}}, {{kStereo, 0}}});
  EXPECT_TRUE(kept_as_is) << error_of(kept_as_is);

  // Leaves input bus 1 out of the layout. The sidechain passed to the render call then has no bus
  // to go to.
  auto main_only = make(opened, ExplicitLayout{{{std::nullopt, 0}}, {{std::nullopt, 0}}});
  ASSERT_TRUE(main_only) << error_of(main_only);
  std::fill(left.begin(), left.end(), 0.25F);
  ASSERT_TRUE((*main_only)->render(256, HostBlock{}, RenderAudio{SidechainInput{side, side, false}, left, right}));
  EXPECT_EQ(left[0], 10.25F) << "the unbound auxiliary bus is zero and flagged silent";
}

// Each row fails at creation. Some refusals concern a bus the layout does not bind: aux-typed and
// aux-mask are asked only for input bus 0 but fail on input bus 1, because every bus of the
// plug-in is read and checked, bound or not.
TEST(ExplicitLayouts, BindingsThatCannotBeMetAreRefused) {
  ModuleRegistry registry;
  const struct {
    const std::string* bundle;
    // An arrangement of 0 is a given but empty set of speakers and is refused, whereas nullopt
    // accepts what the bus has. Messages print arrangements in hexadecimal: 3 is left plus right,
    // 80000 is the mono speaker, bit 19. For aux-mask, 0x7 has three speakers set while the bus
    // reports 2 channels.
    ExplicitLayout layout;
    const char* message;
  } cases[] = {
      {&kAuxSum, {{{std::nullopt, 0}, {std::nullopt, 0}}, {}}, "VST3 input bus 0 is bound more than once"},
      {&kAuxSum, {{{std::nullopt, 2}}, {}}, "VST3 input bus 2 is unavailable for audio"},
      {&kAuxSum, {{}, {{kStereo, 1}}}, "VST3 output bus 1 is unavailable for audio"},
      {&kAuxSum, {{{0, 0}}, {}}, "invalid audio configuration: Input bus 0 needs a nonempty speaker arrangement"},
      {&kAuxSum,
       {{{1, 0}}, {}},
       "invalid audio configuration: Input bus 0 requested speaker arrangement Some(1), plugin reports Some(3)"},
      {&kAuxSum,
       {{}, {{kMono, 0}}},
       "invalid audio configuration: Output bus 0 requested speaker arrangement Some(80000), plugin reports Some(3)"},
      {&kAuxTyped, {{{std::nullopt, 0}}, {}}, "invalid audio configuration: unknown bus type 2 for Input bus 1"},
      {&kAuxMask,
       {{{std::nullopt, 0}}, {}},
       "invalid audio configuration: Input bus 1 reports 2 channels but its speaker mask is 0x7"},
      // Arrangements are sent only when one must change, and then all of them.
      {&kAuxBare,
       {{}, {{kMono, 0}}},
       "invalid audio configuration: plugin omitted the speaker arrangement for Input bus 1"},
      // DPF refuses an arrangement it cannot take with an error status.
      {&kSideMix, {{}, {{kMono, 0}}}, "VST3 ABI call `setBusArrangements` failed with status 4"},
  };
  for (const auto& c : cases) {
    auto opened = load(registry, *c.bundle);
    EXPECT_EQ(error_of(make(opened, c.layout)), c.message);
  }
}

// Exercises the layout helpers on hand-made bus lists, without a plug-in, so that counts and
// arrangements can change in ways the test modules do not produce.
TEST(ExplicitLayouts, ReReadLayoutsMustKeepCountsAndBoundArrangements) {
  // Sets only the index and the arrangement; channels, type and name keep their defaults, as these
  // checks do not depend on them.
  const auto bus = [](std::uint32_t index, std::optional<std::uint64_t> arrangement) {
    AudioBusInfo info;
    info.index = index;
    info.arrangement = arrangement;
    return info;
  };
  // Bus 0 reports stereo and bus 1 reports nothing, which separates bindings that need an
  // arrangement from those that do not.
  const std::vector<AudioBusInfo> two{bus(0, kStereo), bus(1, std::nullopt)};
  const ExplicitLayout layout{{{kStereo, 0}}, {}};
  EXPECT_TRUE(topology::check_bus_counts(two, {}, layout, 2, 0));
  // The last two arguments are the counts noted during negotiation. Two inputs now against one
  // then means the plug-in changed its buses, so indices chosen earlier may no longer name the
  // same bus.
  EXPECT_EQ(error_of(topology::check_bus_counts(two, {}, layout, 1, 0)),
            "invalid audio configuration: plugin changed its audio bus counts during preparation");
  // A binding without a wish accepts a bus that reports no arrangement. The next check wants mono
  // from the same bus, and there the missing answer is a mismatch.
  EXPECT_EQ(error_of(topology::check_bus_counts(two, {}, ExplicitLayout{{{std::nullopt, 1}}, {}}, 2, 0)), "ready");
  EXPECT_EQ(error_of(topology::check_bus_counts(two, {}, ExplicitLayout{{{kMono, 1}}, {}}, 2, 0)),
            "invalid audio configuration: Input bus 1 requested speaker arrangement Some(80000), plugin reports None");

  // Bindings resolve to the bus's own arrangement when they want none.
  std::vector<BusBinding> bindings{{std::nullopt, 0}};
  // Does two things: it writes the resolved arrangement back into the bindings, and it returns a
  // plan for every bus, bound or not. Here the plan has two entries for one binding, and the
  // unbound bus 1 keeps its missing arrangement.
  const auto plan = topology::apply_bindings(bindings, two, BusDirection::Input);
  ASSERT_TRUE(plan);
  EXPECT_EQ(bindings[0].arrangement, kStereo);
  EXPECT_EQ(*plan, (std::vector<std::optional<std::uint64_t>>{kStereo, std::nullopt}));
  // All arrangements of a direction are sent together, so a gap at an unbound bus also makes the
  // plan unusable.
  EXPECT_EQ(error_of(buses::read_arrangements(*plan, BusDirection::Input)),
            "invalid audio configuration: plugin omitted the speaker arrangement for Input bus 1");
}

// Raw events reach the plug-in on its chosen event bus in offset order,
// ties in the order given, after the block's note events, across chunks.
// Gate Tone sounds 0.25 x velocity while a note is held.
TEST(EventInputs, RawEventsReachThePluginInOrder) {
  ModuleRegistry registry;
  auto opened = load(registry, kGateTone);
  // The second member of OutputSettings is the choice of event input buses; the first, for
  // captured output, stays at its default.
  auto created = make(opened, DefaultBuses{}, OutputSettings{{}, std::vector<std::uint32_t>{0}});
  ASSERT_TRUE(created) << error_of(created);
  auto& instance = **created;
  ASSERT_NE(instance.event_selection(), nullptr);
  ASSERT_EQ(instance.event_selection()->table.size(), 1U);
  EXPECT_EQ(instance.event_selection()->table[0].channels, 1);

  // The ties decide the result. At 100 the on comes before the off, so the tone stops; at 400 the
  // off comes before the on, so it keeps sounding. Swapping either pair would change the levels
  // checked below. The events at 300 and 400 fall into the second chunk, at 44 and 144 within it.
  const std::vector<RawEvent> raw{
      {10, note_on(0, 0, 1.0F)},  {100, note_on(0, 0, 1.0F)}, {100, note_off(0, 0)},
      {300, note_on(0, 0, 1.0F)}, {400, note_off(0, 0)},      {400, note_on(0, 0, 1.0F)},
  };
  // A note of the block at 200 comes before a raw event at the same offset.
  const std::vector<player::PluginNoteEvent> notes{{200, 1.0F, 2, 0, 62, 0}};
  const std::vector<RawEvent> off_at_200{{200, note_off(0, 0)}};
  std::vector<float> left(512, 0.0F), right(512, 0.0F);
  HostBlock block;
  block.raw_events = std::span<const RawEvent>(raw);
  std::size_t allocations = 0;
  {
    base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
    const auto rendered = instance.render(512, block, RenderAudio{std::nullopt, left, right});
    allocations = scope.allocations() + scope.frees();
    ASSERT_TRUE(rendered) << rendered.error().message();
  }
  EXPECT_EQ(allocations, 0U);
  const struct {
    std::size_t frame;
    float level;
  } expected[] = {{9, 0.0F}, {10, 0.25F}, {99, 0.25F}, {100, 0.0F}, {299, 0.0F}, {300, 0.25F}, {511, 0.25F}};
  // Each change is checked on the frame before it and the frame of the event, so delivery one
  // sample early or late would be noticed. Exact comparison works because 0.25 is represented
  // exactly in a float.
  for (const auto& e : expected) EXPECT_EQ(left[e.frame], e.level) << "frame " << e.frame;

  std::fill(left.begin(), left.end(), 0.0F);
  // Both the note and the raw event sit at 200. The silence from 200 on shows that the raw off
  // came last; had the note on come after it, the tone would sound again.
  HostBlock mixed;
  mixed.notes = notes;
  mixed.raw_events = std::span<const RawEvent>(off_at_200);
  ASSERT_TRUE(instance.render(512, mixed, RenderAudio{std::nullopt, left, right}));
  // The previous call ended with a note on at 400 and no off, so the tone carries over into this
  // call until frame 200.
  EXPECT_EQ(left[199], 0.25F) << "the held note of the last block";
  EXPECT_EQ(left[200], 0.0F);
}

// Aux Sum marks each event on its right output by its bus: 1/8 for bus 0,
// 2/8 for bus 1. Only the chosen buses take events.
TEST(EventInputs, EventsGoToTheChosenBuses) {
  ModuleRegistry registry;
  auto opened = load(registry, kAuxSum);
  // The buses are given as 1, 0 on purpose: the table must come back in ascending order.
  auto both = make(opened, DefaultBuses{}, OutputSettings{{}, std::vector<std::uint32_t>{1, 0}});
  ASSERT_TRUE(both) << error_of(both);
  const auto& table = (*both)->event_selection()->table;
  ASSERT_EQ(table.size(), 2U);
  EXPECT_EQ(table[0].index, 0U);
  EXPECT_EQ(table[1].index, 1U);
  EXPECT_EQ(table[1].name, "Aux");
  EXPECT_EQ(table[1].channels, 16);
  // Channel 15 is the highest a 16-channel bus takes, so the first event tests the upper limit.
  // The third event falls into the second chunk.
  const std::vector<RawEvent> raw{{5, note_on(1, 15, 1.0F)}, {9, note_on(0, 0, 1.0F)}, {300, note_off(1, 2)}};
  std::vector<float> left(512, 0.0F), right(512, 0.0F);
  HostBlock block;
  block.raw_events = std::span<const RawEvent>(raw);
  ASSERT_TRUE((*both)->render(512, block, RenderAudio{std::nullopt, left, right}));
  // The input is zero and no sidechain is bound, so the base level is 10. Bus 1 adds 2/8 for 10.25
  // and bus 0 adds 1/8 for 10.125. The off at 300 is marked like an on, and at 301 the level is
  // back to 10, so a mark lasts one frame.
  EXPECT_EQ(right[5], 10.25F);
  EXPECT_EQ(right[9], 10.125F);
  EXPECT_EQ(right[300], 10.25F);
  EXPECT_EQ(right[301], 10.0F);

  // The same events with only bus 1 chosen. The first fits, the one at offset 9 is for bus 0,
  // which the plug-in has but the instance did not select, so the call fails there.
  auto second = make(opened, DefaultBuses{}, OutputSettings{{}, std::vector<std::uint32_t>{1}});
  ASSERT_TRUE(second);
  EXPECT_EQ(error_of((*second)->render(512, block, RenderAudio{std::nullopt, left, right})),
            "invalid VST3 event for input bus 0 at block offset 9");
}

TEST(EventInputs, SelectionsAndEventsThatDoNotFitAreRefused) {
  ModuleRegistry registry;
  auto opened = load(registry, kGateTone);
  // Duplicates are looked for before the plug-in's own buses: bus 3 does not exist on Gate Tone
  // either, yet the message is about the repetition.
  EXPECT_EQ(error_of(make(opened, DefaultBuses{}, OutputSettings{{}, std::vector<std::uint32_t>{3, 1, 3}})),
            "VST3 event input bus 3 is selected more than once");
  EXPECT_EQ(error_of(make(opened, DefaultBuses{}, OutputSettings{{}, std::vector<std::uint32_t>{0, 2}})),
            "VST3 event input bus 2 is unavailable");

  auto plain = make(opened, DefaultBuses{});
  ASSERT_TRUE(plain);
  std::vector<float> left(512, 0.0F), right(512, 0.0F);
  // Giving a list, even an empty one, asks for raw event input. It is therefore refused on an
  // instance created without a selection, while a block that leaves the member unset renders
  // normally.
  HostBlock empty_raw;
  empty_raw.raw_events = std::span<const RawEvent>{};
  EXPECT_EQ(error_of((*plain)->render(512, empty_raw, RenderAudio{std::nullopt, left, right})),
            "the VST3 event inputs need preparation");

  auto created = make(opened, DefaultBuses{}, OutputSettings{{}, std::vector<std::uint32_t>{0}});
  ASSERT_TRUE(created);
  auto& instance = **created;
  // These vectors are viewed, not copied, by the spans in the table below and must outlive it. 512
  // is the first offset past a 512-frame call, and channel 1 does not exist on a bus with one
  // channel.
  const std::vector<RawEvent> too_many(257, RawEvent{0, note_on(0, 0, 1.0F)});
  const std::vector<RawEvent> other_bus{{5, note_on(1, 0, 1.0F)}};
  const std::vector<RawEvent> past_end{{512, note_on(0, 0, 1.0F)}};
  const std::vector<RawEvent> channel_1{{7, note_on(0, 1, 1.0F)}};
  // Wrong in two ways: the offset lies before the block and the channel is not on the bus. The
  // offset is limited to 0 first, and so the refusal over the channel reports offset 0, not -4.
  const std::vector<player::PluginNoteEvent> bad_note{{-4, 1.0F, 1, 1, 60, 0}};
  const struct {
    std::span<const RawEvent> raw;
    std::span<const player::PluginNoteEvent> notes;
    // Rate and frame count of the block the events come from. Both must match the destination, as
    // offsets are neither resampled nor rescaled.
    std::optional<EventRoutingSource> routing;
    const char* message;
  } cases[] = {
      {too_many, {}, std::nullopt, "VST3 event input exceeds its prepared storage"},
      {other_bus, {}, std::nullopt, "invalid VST3 event for input bus 1 at block offset 5"},
      {past_end, {}, std::nullopt, "invalid VST3 event for input bus 0 at block offset 512"},
      {channel_1, {}, std::nullopt, "invalid VST3 event for input bus 0 at block offset 7"},
      {{}, bad_note, std::nullopt, "invalid VST3 event for input bus 0 at block offset 0"},
      {{},
       {},
       EventRoutingSource{44100.0, 512},
       "VST3 event routing needs matching rates, but the source is 44100 Hz and the destination is 48000 Hz"},
      {{},
       {},
       EventRoutingSource{48000.0, 256},
       "VST3 event routing expected 512 frames for the destination block, found 256"},
  };
  for (const auto& c : cases) {
    HostBlock block;
    // For the rows without raw events this sets an empty list, which is accepted because the event
    // inputs are prepared. Those rows then fail for the reason they name.
    block.raw_events = c.raw;
    block.notes = c.notes;
    block.routing = c.routing;
    EXPECT_EQ(error_of(instance.render(512, block, RenderAudio{std::nullopt, left, right})), c.message);
  }
  // A layout change the plug-in reports leaves the event table stale.
  auto& handler = instance.handler();
  // Calls the handler as the plug-in would. The call itself succeeds and only marks the table as
  // stale; the instance reports not ready until prepare reads it again.
  ASSERT_EQ(handler.table->restartComponent(&handler, kIoChanged), kResultOk);
  EXPECT_EQ(error_of(instance.ready_status()), "the VST3 event inputs need preparation");
  ASSERT_TRUE(instance.prepare(48000.0, 256));
  EXPECT_TRUE(instance.ready_status());
}

// The chunk's raw events join the list in offset order, equal offsets in
// arrival order, all or none; note gates are limited to the block.
TEST(EventInputs, ListsKeepOffsetAndArrivalOrder) {
  // Room for five events. The list is reference counted by hand and released at the end of the
  // test.
  InputEventList* list = InputEventList::create(5);
  Event held = note_on(0, 0, 1.0F);
  held.sampleOffset = 7;
  ASSERT_EQ(list->push(held), kResultOk);
  std::vector<RawEvent> raw{
      {5, note_on(0, 0, 0.1F)}, {10, note_on(0, 0, 0.2F)}, {10, note_on(0, 0, 0.3F)}, {12, note_on(0, 0, 0.4F)}};
  // The block's events are sorted by offset; the chunk is 0..11.
  ASSERT_TRUE(events::append_event(*list, raw, 0, 12));
  // The event at 12 is outside the chunk, which leaves the held one at 7 and three raw ones.
  // Sorted they are 5, 7, 10, 10, and the two at 10 keep the order 0.2 then 0.3.
  ASSERT_EQ(list->size, 4U);
  const float order[] = {0.1F, 1.0F, 0.2F, 0.3F};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(list->events[i].noteOn.velocity, order[i]) << i;
  EXPECT_EQ(list->events[0].sampleOffset, 5);
  const std::vector<RawEvent> two{{3, note_on(0, 0, 0.5F)}, {4, note_on(0, 0, 0.5F)}};
  // Four held plus two new would need six places. Nothing is added, not even the one that would
  // still fit, so a refused chunk is not half delivered.
  EXPECT_EQ(error_of(events::append_event(*list, two, 0, 12)), "VST3 event input exceeds its prepared storage");
  EXPECT_EQ(list->size, 4U);
  // Offsets are relative to the chunk.
  ASSERT_TRUE(events::append_event(*list, raw, 12, 20));
  EXPECT_EQ(list->events[0].sampleOffset, 0);
  EXPECT_EQ(list->events[0].noteOn.velocity, 0.4F);

  // The last member is 0 for an on and 1 for an off. Offset -3 is limited to 0, offset 600 to the
  // block's last frame 511, and velocity 2.0 to 1.0.
  const std::vector<player::PluginNoteEvent> gates{{-3, 2.0F, 1, 0, 60, 0}, {600, 0.5F, 1, 0, 60, 1}};
  ASSERT_TRUE(events::convert_note_gates(*list, gates, 0, 512, 512, nullptr));
  // Two, not more: unlike append_event, the conversion starts the list afresh. In a chunk the
  // notes must thus be converted before raw events are appended.
  ASSERT_EQ(list->size, 2U);
  EXPECT_EQ(list->events[0].sampleOffset, 0);
  EXPECT_EQ(list->events[0].noteOn.velocity, 1.0F);
  EXPECT_EQ(list->events[0].flags, kIsLive);
  EXPECT_EQ(list->events[1].sampleOffset, 511);
  EXPECT_EQ(list->events[1].type, kNoteOffEvent);
  // The chunk starting at 256 holds only the off, at 511 - 256 = 255. The on was limited to 0 and
  // belongs to the first chunk.
  ASSERT_TRUE(events::convert_note_gates(*list, gates, 256, 512, 512, nullptr));
  ASSERT_EQ(list->size, 1U);
  EXPECT_EQ(list->events[0].sampleOffset, 255);
  com::release(list);
}

// A process clock answers each chunk's context and each note's position.
struct TestClock {
  // The defaults give an answer that is accepted, and a case changes only the member it is about.
  // The largest offset value in `bad_at` means that no chunk fails.
  double tempo = 90.0;
  std::uint64_t extra_frames = 0;
  std::uint64_t bad_at = std::numeric_limits<std::uint64_t>::max();
  std::optional<double> bar_position{};
  std::optional<std::pair<double, double>> cycle{};
  double note_position = 1.0;
  std::vector<std::uint64_t> asked{};  // reserved by the test

  // The returned clock points back at this object, so the object must outlive it and a copy needs
  // a clock of its own. The callbacks capture nothing and reach their state through `self`.
  ProcessClock clock() {
    ProcessClock c;
    c.context = this;
    c.chunk = [](void* self, std::uint64_t offset,
                 std::uint64_t length) noexcept -> Result<ChunkContext, Vst3HostError> {
      auto& t = *static_cast<TestClock*>(self);
      // Runs inside the render call, where allocations are counted and the callback is noexcept.
      // The vector must have enough reserved space for every chunk.
      t.asked.push_back(offset);
      ChunkContext context;
      context.tempo = t.tempo;
      // One quarter note per 256 frames starting from 8, so the chunks at 0 and 256 read 8 and 9
      // and can be told apart in the output.
      context.project_quarters =
          offset == t.bad_at ? std::numeric_limits<double>::infinity() : 8.0 + static_cast<double>(offset) / 256.0;
      context.project_samples = static_cast<std::int64_t>(offset);
      context.bar_position = t.bar_position;
      context.cycle = t.cycle;
      context.playing = true;
      context.frames = length + t.extra_frames;
      return context;
    };
    c.position = [](void* self, std::uint64_t) noexcept -> Result<double, Vst3HostError> {
      return static_cast<TestClock*>(self)->note_position;
    };
    return c;
  }
};

TEST(ProcessClock, ItsContextReachesThePluginChunkByChunk) {
  ModuleRegistry registry;
  auto opened = load(registry, kSideMix);
  auto created = make(opened, DefaultBuses{});
  ASSERT_TRUE(created);
  auto& instance = **created;
  const auto report = parameter_id(instance, u"Report");
  ASSERT_TRUE(report);
  // Switches the Report parameter on from the first frame. Side Mix then writes the tempo it was
  // given to the left output and the position in quarters to the right.
  const std::vector<AutomationPoint> on{{0, 1.0}};
  const std::vector<AutomationLane> lanes{{*report, on}};
  TestClock clock;
  clock.asked.reserve(16);
  // The transport keeps only a pointer to this, so it has to live until the render call returns.
  const ProcessClock process_clock = clock.clock();
  HostBlock block;
  block.lanes = lanes;
  block.transport.state = TransportState::ProcessClock;
  block.transport.clock = &process_clock;
  std::vector<float> left(512, 0.0F), right(512, 0.0F);
  std::size_t allocations = 0;
  {
    base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
    const auto rendered = instance.render(512, block, RenderAudio{std::nullopt, left, right});
    allocations = scope.allocations() + scope.frees();
    ASSERT_TRUE(rendered) << rendered.error().message();
  }
  EXPECT_EQ(allocations, 0U);
  // 512 frames at a maximum of 256 ask the clock exactly twice, with offsets relative to the call.
  EXPECT_EQ(clock.asked, (std::vector<std::uint64_t>{0, 256}));
  EXPECT_EQ(left[0], 90.0F);
  EXPECT_EQ(right[0], 8.0F);
  EXPECT_EQ(right[256], 9.0F);

  // A stopped transport of the plain kind is reported as stopped.
  block.transport = HostTransport{48000.0, 120.0, 0, 0.0, 4, 4, TransportState::Stopped};
  // The lanes stay in the block, so reporting is still on. Side Mix shows -1 on the right while
  // the transport is stopped.
  ASSERT_TRUE(instance.render(256, block, RenderAudio{std::nullopt, left, right}));
  EXPECT_EQ(left[0], 120.0F);
  EXPECT_EQ(right[0], -1.0F);
}

// Without a clock each chunk's context is the transport advanced to the
// chunk, its tempo limited to 20..400 and its signature to at least 1/1.
TEST(ProcessClock, PlainTransportsAdvanceChunkByChunk) {
  ModuleRegistry registry;
  auto opened = load(registry, kSideMix);
  auto created = make(opened, DefaultBuses{}, {}, 512);
  ASSERT_TRUE(created);
  auto& instance = **created;
  const auto report = parameter_id(instance, u"Report");
  ASSERT_TRUE(report);
  const std::vector<AutomationPoint> on{{0, 1.0}};
  const std::vector<AutomationLane> lanes{{*report, on}};
  // With a maximum of 512, 1000 frames split into chunks of 512 and 488, so the second chunk is
  // shorter and starts at frame 512.
  std::vector<float> left(1000), right(1000);
  const struct {
    double tempo;
    float reported;
  } tempos[] = {{500.0, 400.0F}, {0.0, 20.0F}, {120.0, 120.0F}};
  for (const auto& t : tempos) {
    HostBlock block;
    block.lanes = lanes;
    block.transport = HostTransport{48000.0, t.tempo, 1000, 4.0, 4, 4, TransportState::Playing};
    ASSERT_TRUE(instance.render(1000, block, RenderAudio{std::nullopt, left, right}));
    EXPECT_EQ(left[0], t.reported);
    EXPECT_NEAR(right[0], 4.0, 1e-5);
    // The position must advance at the limited tempo. For a requested 500 that is 400 / 60 x 512 /
    // 48000, about 0.071 quarters, giving 4.071. The tolerance covers the plug-in reporting in
    // float.
    EXPECT_NEAR(right[512], 4.0 + t.reported / 60.0 * 512.0 / 48000.0, 1e-5) << "the second chunk";
  }
  const auto context =
      instance.chunk_context(HostTransport{48000.0, 90.0, 100, 2.0, 0, 0, TransportState::Stopped}, 512, 256);
  ASSERT_TRUE(context);
  // A signature of 0/0 is raised to 1/1. The position is 100 + 512 = 612 samples and 2 + 1.5 x 512
  // / 48000 = 2.016 quarters; a stopped transport is still advanced to the chunk.
  EXPECT_EQ(context->numerator, 1);
  EXPECT_EQ(context->denominator, 1);
  EXPECT_EQ(context->project_samples, 612);
  EXPECT_EQ(context->project_quarters, 2.0 + 90.0 / 60.0 * 512.0 / 48000.0);
  EXPECT_FALSE(context->playing);
  EXPECT_EQ(context->frames, 256U);
  EXPECT_FALSE(context->bar_position || context->cycle || context->continuous_samples);
  const auto none = instance.chunk_context(HostTransport{0.0, 300.0, 5, 3.0, 7, 8, TransportState::None}, 0, 64);
  ASSERT_TRUE(none);
  // Without a transport the given tempo, position and signature are ignored in favour of 120, 0
  // and 4, and a sample rate of 0 does no harm.
  EXPECT_EQ(none->tempo, 120.0);
  EXPECT_EQ(none->project_quarters, 0.0);
  EXPECT_EQ(none->numerator, 4);
}

TEST(ProcessClock, AnswersThatCannotBeUsedAreRefused) {
  ModuleRegistry registry;
  auto opened = load(registry, kGateTone);
  auto created = make(opened, DefaultBuses{});
  ASSERT_TRUE(created);
  auto& instance = **created;
  // Each row breaks one rule: at most the 256 frames asked for (256 + 44 = 300), a finite
  // position, a tempo above zero, a bar start not after the position (8.5 against 8.0), and a
  // cycle that is not empty. A tempo of 0 is refused here, while a plain transport has it limited
  // to 20.
  const struct {
    TestClock clock;
    std::uint64_t offset;
    const char* message;
  } cases[] = {
      {{.extra_frames = 44}, 0, "VST3 process clock supplied 300 frames at offset 0, maximum 256"},
      {{.bad_at = 256}, 256, "invalid VST3 process clock position at block offset 256"},
      {{.tempo = 0.0}, 0, "invalid VST3 process clock position at block offset 0"},
      {{.bar_position = 8.5}, 0, "invalid VST3 process clock position at block offset 0"},
      {{.cycle = std::pair{4.0, 4.0}}, 0, "invalid VST3 process clock position at block offset 0"},
  };
  for (const auto& c : cases) {
    // A copy, since the table is const and the clock needs a pointer to a modifiable object. Space
    // is reserved again on the copy.
    TestClock clock = c.clock;
    clock.asked.reserve(4);
    const ProcessClock process_clock = clock.clock();
    HostTransport transport;
    transport.state = TransportState::ProcessClock;
    transport.clock = &process_clock;
    EXPECT_EQ(error_of(instance.chunk_context(transport, c.offset, 256)), c.message);
    std::vector<float> left(512), right(512);
    HostBlock block;
    block.transport = transport;
    // The render call passes the same refusal on unchanged. In the row that fails at 256, the
    // first chunk has already been accepted.
    EXPECT_EQ(error_of(instance.render(512, block, RenderAudio{std::nullopt, left, right})), c.message);
  }
  // A bar start and a cycle that fit are taken as they are.
  TestClock fitting{.bar_position = 8.0, .cycle = std::pair{8.0, 12.0}};
  fitting.asked.reserve(4);
  const ProcessClock process_clock = fitting.clock();
  HostTransport transport;
  transport.state = TransportState::ProcessClock;
  transport.clock = &process_clock;
  const auto context = instance.chunk_context(transport, 0, 256);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->bar_position, 8.0);
  // A note's position that is not finite stops the render at that note.
  TestClock lost;
  // The chunk's context is valid here, so the failure comes from asking for the note's own
  // position, and the message names the note's offset 40 instead of the chunk's 0.
  lost.note_position = std::numeric_limits<double>::quiet_NaN();
  lost.asked.reserve(4);
  const ProcessClock lost_clock = lost.clock();
  transport.clock = &lost_clock;
  const std::vector<player::PluginNoteEvent> notes{{40, 1.0F, 1, 0, 60, 0}};
  HostBlock block;
  block.notes = notes;
  block.transport = transport;
  std::vector<float> left(256), right(256);
  EXPECT_EQ(error_of(instance.render(256, block, RenderAudio{std::nullopt, left, right})),
            "invalid VST3 process clock position at block offset 40");
}

// Our plug-in plays its accompaniment as MIDI on its event output: a
// captured render call holds those events, sorted, inside the block; a
// failed call leaves nothing captured.
TEST(RenderCaptured, TheCaptureHoldsTheCallsOutputEvents) {
  ModuleRegistry registry;
  auto opened = load(registry, kOwn);
  const OutputCaptureSettings settings{{0}, 256, 0, 0, 0, 0};
  auto created = make(opened, DefaultBuses{}, OutputSettings{settings, std::nullopt});
  ASSERT_TRUE(created) << error_of(created);
  auto& instance = **created;
  std::vector<float> left(256), right(256);
  std::size_t events = 0;
  std::size_t allocations = 0;
  // Runs until a block yields events, for at most 400 blocks or about 2.1 seconds. The positions
  // continue from block to block, at 120 BPM two quarters per second.
  for (int b = 0; b < 400 && events == 0; ++b) {
    HostBlock block;
    block.transport = HostTransport{48000.0, 120.0, b * 256, b * 256 * 2.0 / 48000.0, 4, 4, TransportState::Playing};
    base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
    const auto rendered = instance.render_captured(256, block, RenderAudio{std::nullopt, left, right});
    // Counting starts with the ninth block; the sum is read before the checks below run.
    if (b >= 8) allocations += scope.allocations() + scope.frees();
    ASSERT_TRUE(rendered) << rendered.error().message();
    const OutputCapture* capture = instance.output_capture();
    ASSERT_TRUE(capture->completed.has_value());
    EXPECT_EQ(capture->completed->frames, 256U);
    const auto& stored = capture->events->store.events;
    events = stored.size();
    for (std::size_t i = 0; i < stored.size(); ++i) {
      // Positions are relative to the call, so the last valid one is 255. Equal neighbours are
      // allowed, since several notes can start together.
      EXPECT_LT(stored[i].position, 256U);
      if (i > 0) {
        EXPECT_LE(stored[i - 1].position, stored[i].position);
      }
    }
  }
  EXPECT_GT(events, 0U) << "the accompaniment's notes were captured";
  EXPECT_EQ(allocations, 0U);

  // An I/O change leaves the event output table stale.
  auto& handler = instance.handler();
  ASSERT_EQ(handler.table->restartComponent(&handler, kIoChanged), kResultOk);
  EXPECT_EQ(error_of(instance.render_captured(256, HostBlock{}, RenderAudio{std::nullopt, left, right})),
            "the VST3 event outputs need preparation after an I/O change");
  ASSERT_TRUE(instance.prepare(48000.0, 256));

  // The clock fails for the second chunk, after the first was processed.
  TestClock clock{.bad_at = 256};
  clock.asked.reserve(4);
  const ProcessClock process_clock = clock.clock();
  HostBlock bad;
  bad.transport.state = TransportState::ProcessClock;
  bad.transport.clock = &process_clock;
  std::vector<float> long_left(512), long_right(512);
  EXPECT_EQ(error_of(instance.render_captured(512, bad, RenderAudio{std::nullopt, long_left, long_right})),
            "invalid VST3 process clock position at block offset 256");
  // Being asked for both offsets shows that the failure came in the second chunk. The first
  // chunk's events must still be dropped, so the capture is neither completed nor partly filled.
  EXPECT_EQ(clock.asked, (std::vector<std::uint64_t>{0, 256}));
  EXPECT_FALSE(instance.output_capture()->completed.has_value());
  EXPECT_TRUE(instance.output_capture()->events->store.events.empty());
}

}  // namespace
}  // namespace qz::vst3_host
