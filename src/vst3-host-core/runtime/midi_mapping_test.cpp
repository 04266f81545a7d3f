// MIDI controllers as parameter changes: reading the assignments through
// either mapping interface, the block's mapped changes, the chunk limits and
// the step points written per chunk, and a real plug-in's mapping across a
// restart request.
#include "vst3-host-core/runtime/midi_mapping.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "vst3-host-core/bundle/registry.hpp"
#include "vst3-host-core/runtime/plugin_insert.hpp"
#include "vst3-host-core/runtime/plugin_instance.hpp"

namespace qz::vst3_host {
namespace {

using namespace vst3;

// Stores the list as given, so callers must pass it in address, bus, channel order for the lookup
// to work. The counter is 3, so a test passing 3 matches and one passing 4 sees a changed mapping.
MidiControllerMapping mapping_of(std::vector<ControllerAssignment> list) {
  MidiControllerMapping m;
  m.assignments = std::move(list);
  m.counter = 3;
  return m;
}

std::string message_of(const Vst3HostError& e) { return e.message(); }

TEST(MappedChanges, LastMessageWinsLanesWinAndBadMessagesAreNamed) {
  // cc 7 drives parameters 5 and 9 on bus 0 channel 0; cc 1 drives 6.
  const auto mapping =
      mapping_of({{midi1_address(1), 0, 0, 6}, {midi1_address(7), 0, 0, 5}, {midi1_address(7), 0, 0, 9}});
  const std::vector<AutomationPoint> flat{{0, 0.5}};
  // Parameter 9 has a lane, so of the two parameters cc 7 drives only 5 receives a change.
  const std::vector<AutomationLane> lanes{{9, flat}};
  const std::vector<ControllerMessage> messages{
      {10, 0.25, midi1_address(7), 0, 0},
      {10, 0.75, midi1_address(7), 0, 0},
      {3, 0.5, midi1_address(1), 0, 0},
      {4, 0.5, midi1_address(2), 0, 0},  // unmapped
  };
  std::vector<MappedChange> room(8);
  auto got = midimapping::collect_mapped_changes(&mapping, 3, messages, room, 64, lanes);
  ASSERT_TRUE(got) << message_of(got.error());
  EXPECT_TRUE(got->used);
  // The two messages at offset 10 collapse into the later one, index 1 with 0.75. Parameter 5
  // comes before 6 although its offset is larger, because the parameter is the first sort key.
  EXPECT_EQ(std::vector(got->changes.begin(), got->changes.end()),
            (std::vector<MappedChange>{{10, 0.75, 1, 5}, {3, 0.5, 2, 6}}));

  // With no messages even a null mapping is accepted, and nothing is marked as used.
  EXPECT_FALSE(midimapping::collect_mapped_changes(nullptr, 3, {}, room, 64, {})->used);
  EXPECT_EQ(message_of(midimapping::collect_mapped_changes(nullptr, 3, messages, room, 64, {}).error()),
            "prepare the VST3 MIDI controller mapping before delivering controllers");
  EXPECT_EQ(message_of(midimapping::collect_mapped_changes(&mapping, 4, messages, room, 64, {}).error()),
            "the VST3 MIDI controller mapping changed and needs preparation");
  // Without lanes the first message alone maps to parameters 5 and 9, so one slot is already too
  // few.
  std::vector<MappedChange> small(1);
  EXPECT_EQ(message_of(midimapping::collect_mapped_changes(&mapping, 3, messages, small, 64, {}).error()),
            "the VST3 MIDI controller block exceeds its limit of 1 mapped changes");
  // Each entry breaks one rule: a value above 1, channel 16, an offset equal to the 64 frames, a
  // MIDI 1 controller past 129, and a MIDI 2 address with bit 15 set.
  for (const ControllerMessage bad :
       {ControllerMessage{0, 1.5, midi1_address(7), 0, 0}, ControllerMessage{0, 0.5, midi1_address(7), 0, 16},
        ControllerMessage{64, 0.5, midi1_address(7), 0, 0}, ControllerMessage{0, 0.5, midi1_address(130), 0, 0},
        ControllerMessage{0, 0.5, 0x8001U, 0, 0}}) {
    // The valid message in front makes the expected index 1, which shows that the error names the
    // failing message and not simply the first.
    const std::vector<ControllerMessage> list{messages[0], bad};
    const auto refused = midimapping::collect_mapped_changes(&mapping, 3, list, room, 64, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(message_of(refused.error()), "VST3 controller event 1 has an invalid address, value or block offset");
  }
}

// The offsets must be given in ascending order, as the functions under test expect sorted changes.
// Each value is its offset divided by 1000, so a written point shows which change it came from.
std::vector<MappedChange> one_parameter(std::initializer_list<std::int64_t> offsets) {
  std::vector<MappedChange> list;
  for (const auto o : offsets) list.push_back({o, static_cast<double>(o) / 1000.0, 0, 7});
  return list;
}

TEST(MappedChanges, ChunksEndWhereAParametersPointsWouldNotFit) {
  // The first change lies after the start, so the chunk stops at it. The next line starts the
  // chunk on that change, where it takes a single point and the full block fits.
  EXPECT_EQ(midiinput::limit_chunk_end(one_parameter({100}), 0, 512), 100u);
  EXPECT_EQ(midiinput::limit_chunk_end(one_parameter({100}), 100, 512), 512u);
  std::vector<MappedChange> adjacent;
  for (std::int64_t o = 0; o <= 40; ++o) adjacent.push_back({o, 0.5, 0, 7});
  // Neighbouring changes need no hold points and take one point each: offsets 0 to 31 fill the
  // queue's 32 points, so the chunk ends at 32.
  EXPECT_EQ(midiinput::limit_chunk_end(adjacent, 0, 512), 32u);
  std::vector<MappedChange> spaced;
  for (std::int64_t o = 0; o <= 400; o += 10) spaced.push_back({o, 0.5, 0, 7});
  // The change at 0 takes one point and each later one two, a hold and a step. Offsets 0 to 150
  // use 1 + 15 * 2 = 31 points, and 160 would need 33.
  EXPECT_EQ(midiinput::limit_chunk_end(spaced, 0, 512), 160u);
  EXPECT_EQ(midiinput::limit_chunk_end({}, 0, 512), 512u);
  // Parameter 7 first changes at 5, not at 0; the last check has a change at 0 but asks for
  // another parameter.
  EXPECT_FALSE(midiinput::has_change_at_start(one_parameter({5}), 7));
  EXPECT_TRUE(midiinput::has_change_at_start(one_parameter({0, 5}), 7));
  EXPECT_FALSE(midiinput::has_change_at_start(one_parameter({0}), 8));
}

TEST(MappedChanges, StepsWithHoldPointsAndAMissingQueue) {
  // Just one queue is reserved, so that a second parameter finds none left.
  InputParameterChanges* changes = params::reserve_queues(1);
  const auto list = one_parameter({0, 1, 10});
  // The second chunk starts at 1: the change at 1 follows 0 directly, the
  // one at 10 gets a hold point at 9 with the value of 1.
  const auto written = midiinput::write_controller_changes(list, *changes, 1, 64);
  ASSERT_TRUE(written);
  // The count is of parameters: three points for parameter 7 still count as one.
  EXPECT_EQ(*written, 1u);
  ASSERT_EQ(changes->used, 1u);
  const InputParamValueQueue& q = *changes->queues[0];
  EXPECT_EQ(q.id, 7u);
  ASSERT_EQ(q.size, 3u);
  // Queue offsets are relative to the chunk's start at 1, so the changes at 1 and 10 land on 0 and
  // 9, and the hold point at 9 lands on 8. The change at 0 lies before the chunk and gets no point
  // of its own.
  EXPECT_EQ(q.points[0].offset, 0);
  EXPECT_EQ(q.points[1].offset, 8);
  EXPECT_EQ(q.points[1].value, 0.001);
  EXPECT_EQ(q.points[2].offset, 9);
  EXPECT_EQ(q.points[2].value, 0.01);
  // The only queue is taken: the next parameter fails.
  const std::vector<MappedChange> other{{2, 0.5, 0, 8}};
  // `changes` is not reset between the calls, so its queue still belongs to parameter 7.
  const auto refused = midiinput::write_controller_changes(other, *changes, 0, 64);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message_of(refused.error()), "the prepared VST3 parameter queue is unavailable");
  com::release(changes);
}

// A component with one event input bus of two channels and a controller
// answering one mapping interface: its table is the object's first member.
struct FakeController {
  const void* table;
  // A null table here means that fake_query does not offer the interface, which is how a test
  // chooses the path to be read.
  const IMidiMappingTable* mapping = nullptr;
  const IMidiMapping2Table* mapping2 = nullptr;
  std::vector<Midi1ControllerParamIDAssignment> midi1{};
  std::vector<Midi2ControllerParamIDAssignment> midi2{};
  // Counts the per-controller queries, so a test can check how many controllers were asked.
  int asked = 0;
};

FakeController* fake(void* p) { return static_cast<FakeController*>(p); }

// Hands out the object itself for either interface. That works because a test sets `table` to the
// same table as the interface it offers, and each of those tables begins with the FUnknown
// functions.
tresult fake_query(void* p, TUID iid, void** obj) {
  FakeController* c = fake(p);
  if (same_uid(iid, iid::IMidiMapping2) && c->mapping2 != nullptr) {
    *obj = p;
    return kResultOk;
  }
  if (same_uid(iid, iid::IMidiMapping) && c->mapping != nullptr) {
    *obj = p;
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

// The reference functions always answer 1 and free nothing, since the fakes are local variables of
// the test.
const FUnknownTable kFakeUnknown{fake_query, [](void*) { return uint32{1}; }, [](void*) { return uint32{1}; }};
const IMidiMappingTable kFakeMapping{kFakeUnknown, [](void* p, int32, int16 channel, int16 cc, ParamID* id) {
                                       ++fake(p)->asked;
                                       // Only cc 7 is assigned. The others answer kResultFalse,
                                       // which the reader takes as unassigned and not as an error.
                                       if (cc != 7) return kResultFalse;
                                       *id = static_cast<ParamID>(100 + channel);
                                       return kResultOk;
                                     }};
const IMidiMapping2Table kFakeMapping2{
    kFakeUnknown,
    [](void* p, int32) { return static_cast<uint32>(fake(p)->midi1.size()); },
    [](void* p, int32, const Midi1ControllerParamIDAssignmentList* l) {
      // The reader sizes its array from the count function, which reports this same vector's size,
      // so the copy fits exactly.
      std::copy(fake(p)->midi1.begin(), fake(p)->midi1.end(), l->map);
      return kResultOk;
    },
    [](void* p, int32) { return static_cast<uint32>(fake(p)->midi2.size()); },
    [](void* p, int32, const Midi2ControllerParamIDAssignmentList* l) {
      std::copy(fake(p)->midi2.begin(), fake(p)->midi2.end(), l->map);
      return kResultOk;
    },
};

struct FakeComponent {
  const IComponentTable* table;
};

// Only the two bus functions are filled in; the rest of the table stays null, so a test using it
// must not reach other component calls.
IComponentTable fake_component_table() {
  IComponentTable t{};
  t.getBusCount = [](void*, int32 type, int32 dir) { return type == kEvent && dir == kInput ? int32{1} : int32{0}; };
  t.getBusInfo = [](void*, int32 type, int32 dir, int32 index, BusInfo* info) {
    // Matches the bus count of one. The reader checks the index against that count first, so a
    // request for bus 1 does not get this far.
    if (index != 0) return kInvalidArgument;
    info->mediaType = type;
    info->direction = dir;
    info->channelCount = 2;
    return kResultOk;
  };
  return t;
}

TEST(MidiAssignments, ReadThroughEitherInterface) {
  // The fake component keeps a pointer to this table, so the table has to live as long as the
  // component is used.
  const IComponentTable component_table = fake_component_table();
  FakeComponent component{&component_table};
  const MappingSettings bus0{{0}, kMaxMappingLimit};

  // IMidiMapping: 130 controllers asked per channel; cc 7 maps.
  FakeController per_controller{&kFakeMapping, &kFakeMapping};
  auto one = midimapping::read_controller_assignments(&component, &per_controller, bus0, 4);
  ASSERT_TRUE(one) << message_of(one.error());
  // Two channels times 130 controllers.
  EXPECT_EQ(per_controller.asked, 260);
  EXPECT_EQ(one->assignments,
            (std::vector<ControllerAssignment>{{midi1_address(7), 0, 0, 100}, {midi1_address(7), 0, 1, 101}}));
  EXPECT_EQ(one->distinct_parameters, 2u);
  // The counter passed in is stored unchanged; later blocks are compared with it.
  EXPECT_EQ(one->counter, 4u);

  // IMidiMapping2: a duplicate kept once, a MIDI 2 controller, a bus that is
  // not mapped skipped.
  FakeController lists{&kFakeMapping2, nullptr, &kFakeMapping2};
  // The fields are parameter, bus, channel and controller. The first two entries are equal, and
  // the third names bus 3, which the settings do not map.
  lists.midi1 = {{5, 0, 1, 64}, {5, 0, 1, 64}, {6, 3, 0, 1}};
  lists.midi2 = {{8, 0, 0, {0x83, 0x05}}};  // bank 3, registered, index 5
  auto two = midimapping::read_controller_assignments(&component, &lists, bus0, 0);
  ASSERT_TRUE(two) << message_of(two.error());
  // The MIDI 2 entry comes first because its address 0x050301 is smaller than 0x400000, the
  // address of controller 64.
  EXPECT_EQ(two->assignments,
            (std::vector<ControllerAssignment>{{(3U << 8) | (5U << 16) | 1U, 0, 0, 8}, {midi1_address(64), 0, 1, 5}}));
  EXPECT_EQ(two->distinct_parameters, 2u);

  // The reported counts, 3 and 1, add up to 4 and exceed the limit, although only two assignments
  // would remain after the duplicate and the unmapped bus are dropped.
  auto limited = midimapping::read_controller_assignments(&component, &lists, MappingSettings{{0}, 3}, 0);
  ASSERT_FALSE(limited);
  EXPECT_EQ(message_of(limited.error()), "VST3 MIDI controller mappings exceed the configured limit of 3");
  lists.midi1 = {{5, 0, 2, 64}};  // channel 2 of a two-channel bus
  // Leaves the entry with the bad channel as the only one, so it alone must cause the error.
  lists.midi2.clear();
  EXPECT_EQ(message_of(midimapping::read_controller_assignments(&component, &lists, bus0, 0).error()),
            "the VST3 MIDI controller mapping configuration or assignment is invalid");
  EXPECT_EQ(
      message_of(midimapping::read_controller_assignments(&component, &lists, MappingSettings{{0, 0}, 10}, 0).error()),
      "the VST3 MIDI controller mapping configuration or assignment is invalid");
  // A bus the plug-in does not have, and one it reports wrongly.
  EXPECT_EQ(
      message_of(midimapping::read_controller_assignments(&component, &lists, MappingSettings{{1}, 10}, 0).error()),
      "the VST3 MIDI controller mapping configuration or assignment is invalid");
  IComponentTable audio_bus = fake_component_table();
  // Answers with success but describes an audio bus, so the refusal must come from checking the
  // returned info and not from the status.
  audio_bus.getBusInfo = [](void*, int32, int32, int32, BusInfo* info) {
    info->mediaType = kAudio;
    info->channelCount = 2;
    return kResultOk;
  };
  FakeComponent wrong{&audio_bus};
  EXPECT_EQ(message_of(midimapping::read_controller_assignments(&wrong, &lists, bus0, 0).error()),
            "the VST3 MIDI controller mapping configuration or assignment is invalid");
  // `wrong` points at this table, so replacing the function changes its behaviour at once.
  // kResultFalse is an error for a bus query, while for a controller query it only means no
  // assignment.
  audio_bus.getBusInfo = [](void*, int32, int32, int32, BusInfo*) { return kResultFalse; };
  EXPECT_EQ(message_of(midimapping::read_controller_assignments(&wrong, &lists, bus0, 0).error()),
            "VST3 ABI call `getBusInfo(event input)` failed with status 1");
  // No mapped bus: nothing is asked.
  auto none = midimapping::read_controller_assignments(&component, &per_controller, MappingSettings{}, 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->assignments.empty());
}

// Follows one instance through the states of its mapping: refused before preparation, accepted
// after it, refused again once the plug-in reports changed assignments, and accepted after a
// second preparation.
TEST(MidiAssignments, APlugInsMappingHoldsUntilItAsksForARestart) {
  ModuleRegistry registry;
  const std::string bundle = std::string(QZ_TEST_MODULES) + "/gate-tone.vst3";
  auto module = registry::shared_module_for(registry, bundle);
  ASSERT_TRUE(module);
  auto classes = registry::class_records(**module, bundle);
  ASSERT_TRUE(classes && classes->size() == 1u);
  auto opened = PluginInstance::open(*module, (*classes)[0], "quen-zarvo", 48000.0, 256);
  ASSERT_TRUE(opened) << opened.error().message();
  PluginInstance& instance = **opened;
  std::vector<float> left(256, 0.5F);
  std::vector<float> right(256, 0.5F);
  const std::vector<ControllerMessage> cc{{16, 0.5, midi1_address(1), 0, 0}};
  // Room for the block's mapped changes, provided by the caller; its size is also the limit on
  // them.
  std::vector<MappedChange> room(16);
  const RenderDescription block{{}, {}, {48000.0, 120.0, 0, 0.0, 4, 4, TransportState::Playing}, cc, room};
  EXPECT_EQ(instance.render(256, block, left, right).error().message(),
            "prepare the VST3 MIDI controller mapping before delivering controllers");

  ASSERT_TRUE(instance.prepare_midi_mapping(MappingSettings{{0}, kMaxMappingLimit}));
  ASSERT_NE(instance.midi_mapping(), nullptr);
  // With one channel, a full set of 130 assignments means that this plug-in assigns every MIDI 1
  // controller.
  EXPECT_EQ(instance.midi_mapping()->assignments.size(), kMidi1Controllers);  // its event bus has one channel
  ASSERT_TRUE(instance.render(256, block, left, right));
  EXPECT_EQ(left[100], 0.5F);  // the controller changes no audio of this plug-in

  auto& handler = instance.handler();
  ASSERT_EQ(handler.table->restartComponent(&handler, 32), kResultOk);  // MIDI CC assignments changed
  // The request alone makes the prepared mapping outdated; it is not read again during render.
  EXPECT_EQ(instance.render(256, block, left, right).error().message(),
            "the VST3 MIDI controller mapping changed and needs preparation");
  // Reading the assignments again takes the handler's current counter, so blocks with controllers
  // pass once more.
  ASSERT_TRUE(instance.prepare_midi_mapping(MappingSettings{{0}, kMaxMappingLimit}));
  {
    // Counts allocations and frees on this thread only, and the expected sum of zero covers both.
    // Preparation stays outside the scope because it builds vectors.
    base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
    EXPECT_TRUE(instance.render(256, block, left, right));
    EXPECT_EQ(scope.allocations() + scope.frees(), 0u);
  }
  // A block without controller messages does not need the mapping.
  EXPECT_TRUE(instance.render(256, RenderDescription{{}, {}, {}}, left, right));
}

// A replacement takes the running instance's assignment table over and
// delivers controllers at once; without a table it has none.
TEST(MidiAssignments, AReplacementCarriesTheAssignmentsOver) {
  ModuleRegistry registry;
  const std::string bundle = std::string(QZ_TEST_MODULES) + "/gate-tone.vst3";
  auto module = registry::shared_module_for(registry, bundle);
  ASSERT_TRUE(module);
  auto classes = registry::class_records(**module, bundle);
  ASSERT_TRUE(classes && classes->size() == 1u);
  auto running = PluginInstance::open(*module, (*classes)[0], "quen-zarvo", 48000.0, 256);
  ASSERT_TRUE(running);
  // Captured before any mapping is prepared, so it holds no assignments; the end of the test opens
  // a replacement from it.
  auto plain_source = (*running)->capture();
  ASSERT_TRUE(plain_source);
  EXPECT_FALSE(plain_source->assignments.has_value());
  ASSERT_TRUE((*running)->prepare_midi_mapping(MappingSettings{{0}, kMaxMappingLimit}));
  // A copy, because the instance that owns the mapping is gone by the time the lists are compared.
  const auto assignments = (*running)->midi_mapping()->assignments;
  auto source = (*running)->capture();
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->assignments.has_value());
  ASSERT_TRUE(source->snapshot.mapping.has_value());
  // The capture keeps the mapping's settings as well as the assignment table.
  EXPECT_EQ(source->snapshot.mapping->event_buses, (std::vector<std::uint32_t>{0}));
  // The running instance is dropped before the replacement opens, so the replacement can draw only
  // on the captured source.
  running->reset();

  auto replacement = PluginInstance::open_replacement(std::move(*source), 48000.0, 256);
  ASSERT_TRUE(replacement) << replacement.error().message();
  // No prepare call comes before this; the mapping must come from the captured assignments.
  ASSERT_NE((*replacement)->midi_mapping(), nullptr);
  EXPECT_EQ((*replacement)->midi_mapping()->assignments, assignments);
  std::vector<float> left(256, 0.5F);
  std::vector<float> right(256, 0.5F);
  const std::vector<ControllerMessage> cc{{16, 0.5, midi1_address(1), 0, 0}};
  std::vector<MappedChange> room(16);
  const RenderDescription block{{}, {}, {48000.0, 120.0, 0, 0.0, 4, 4, TransportState::Playing}, cc, room};
  // Delivering a controller succeeds at once, so the carried mapping also matches the new
  // instance's counter.
  EXPECT_TRUE((*replacement)->render(256, block, left, right));

  auto without = PluginInstance::open_replacement(std::move(*plain_source), 48000.0, 256);
  ASSERT_TRUE(without);
  // A source captured without assignments gives an instance with no mapping, which refuses
  // controllers until one is prepared, just like a newly opened one.
  EXPECT_EQ((*without)->midi_mapping(), nullptr);
  EXPECT_EQ((*without)->render(256, block, left, right).error().message(),
            "prepare the VST3 MIDI controller mapping before delivering controllers");
}

}  // namespace
}  // namespace qz::vst3_host
