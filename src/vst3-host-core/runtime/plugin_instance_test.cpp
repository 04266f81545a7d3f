// The host against two independent plug-ins, ours and a small DPF plug-in,
// and against deliberately broken modules.
#include "vst3-host-core/runtime/plugin_instance.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "vst3-host-core/com/com_object.hpp"
#include "vst3-host-core/runtime/plugin_insert.hpp"

namespace qz::vst3_host {
namespace {

using namespace vst3;

// Both bundle locations come in as macros from the build, so the binary finds its plug-ins only
// where the build put them.
const std::string kOwn = QZ_OWN_BUNDLE;
const std::string kGateTone = std::string(QZ_TEST_MODULES) + "/gate-tone.vst3";
// play() renders in chunks of this size, and no instance handed to it is opened with a smaller
// maximum block, so each chunk fits into one render call.
constexpr std::uint64_t kBlock = 256;

// Holding one of these keeps the module loaded. A test that checks unloading has to move the
// module out of it first.
struct Opened {
  FactoryClass cls;
  std::shared_ptr<SharedModule> module;
};

// Failures are recorded with EXPECT, because ASSERT only works in functions that return void. The
// caller then gets an empty Opened with a null module and carries on unless it checks for that.
Opened load(ModuleRegistry& registry, const std::string& bundle) {
  auto module = registry::shared_module_for(registry, bundle);
  EXPECT_TRUE(module) << (module ? "" : module.error().message());
  if (!module) return {};
  auto classes = registry::class_records(**module, bundle);
  // Exactly one class is expected, which is why the first record can be returned without searching
  // by name.
  EXPECT_TRUE(classes && classes->size() == 1U);
  if (!classes || classes->empty()) return {};
  return {(*classes)[0], *module};
}

// The id of the controller's parameter with this title.
std::optional<ParamID> parameter_id(PluginInstance& instance, std::u16string_view title) {
  // An instance without a controller has no parameters to search, so the result is empty, the same
  // as for an unknown title.
  void* c = instance.controller();
  if (c == nullptr) return std::nullopt;
  const auto& t = com::table_of<IEditControllerTable>(c);
  for (int32 i = 0; i < t.getParameterCount(c); ++i) {
    // The record is zeroed for each index, so the title is a terminated string even if the call
    // writes nothing. Titles must match exactly, and the first match wins.
    ParameterInfo info{};
    if (t.getParameterInfo(c, i, &info) == kResultOk && std::u16string_view(info.title) == title) return info.id;
  }
  return std::nullopt;
}

// Root mean square from index `from` to the end. {0.5, 0.5} sums to 0.5, is divided by 2 and gives
// sqrt(0.25) = 0.5. An empty range gives 0 instead of dividing by zero.
double rms(const std::vector<float>& x, std::size_t from = 0) {
  double sum = 0.0;
  for (std::size_t i = from; i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
  return x.size() > from ? std::sqrt(sum / static_cast<double>(x.size() - from)) : 0.0;
}

// Renders `blocks` blocks of 256 frames of a playing transport through the
// insert, input `level` on both channels, with a note held over the first
// half and the lanes applied to every block.
struct Take {
  // The blocks are joined end to end, so sample s of block b sits at index b * kBlock + s. The
  // tests use this to address exact samples.
  std::vector<float> left;
  std::vector<float> right;
  // Allocations and frees added together, and filled in only when play() is asked to count.
  std::size_t allocations = 0;
};

// Blocks are rendered one after another on the same insert, and plug-in state carries over between
// calls, so a second take continues from whatever the first one left behind.
Take play(PluginInsert& insert, double rate, std::size_t blocks, float level, AutomationLanes lanes = {},
          bool count_from_block = false) {
  Take take;
  take.left.reserve(blocks * kBlock);
  take.right.reserve(blocks * kBlock);
  std::vector<float> left(kBlock);
  std::vector<float> right(kBlock);
  for (std::size_t b = 0; b < blocks; ++b) {
    // Rendering is in place, so the buffers hold the previous output and must be refilled with the
    // input level before each block.
    std::fill(left.begin(), left.end(), level);
    std::fill(right.begin(), right.end(), level);
    std::vector<player::PluginNoteEvent> notes;
    // The note starts at sample 10 of the first block and ends at sample 0 of block blocks / 2.
    // With 400 blocks that is sample 200 * 256 = 51200; with 4 blocks it is sample 512.
    if (b == 0) notes.push_back({10, 1.0F, 1, 0, 60, 0});
    if (b == blocks / 2) notes.push_back({0, 0.0F, 1, 0, 60, 1});
    // The musical position follows from the sample position: 120 beats per minute is 2 beats per
    // second. At 48000 Hz block 375 starts at sample 96000, which is 2 seconds or 4 beats.
    HostTransport transport{rate,
                            120.0,
                            static_cast<std::int64_t>(b * kBlock),
                            static_cast<double>(b * kBlock) * 2.0 / rate,
                            4,
                            4,
                            TransportState::Playing};
    const RenderDescription block{notes, lanes, transport};
    std::size_t counted = 0;
    {
      // The scope surrounds the render call alone. The note list and the growth of the take stay
      // outside, and the count is read before the expectation so that the test framework's own
      // allocations are not included.
      base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
      const auto status = try_render_mix(insert, left, right, {}, {}, block);
      counted = scope.allocations() + scope.frees();
      EXPECT_TRUE(status && *status == RenderStatus::Rendered) << (status ? "busy" : status.error().message());
    }
    // The first eight blocks are left out as warm-up, so a take of 400 blocks counts 392 and a
    // take of eight or fewer reports zero.
    if (count_from_block && b >= 8) take.allocations += counted;
    take.left.insert(take.left.end(), left.begin(), left.end());
    take.right.insert(take.right.end(), right.begin(), right.end());
  }
  return take;
}

// The parameter pairs a bundle path with a sample rate.
class BothPlugins : public ::testing::TestWithParam<std::tuple<std::string, double>> {};

TEST_P(BothPlugins, LoadPrepareRenderWithNotesAndUnloadCompletely) {
  const auto& [bundle, rate] = GetParam();
  ModuleRegistry registry;
  auto opened = load(registry, bundle);
  ASSERT_TRUE(opened.module);
  // A weak pointer watches the module without keeping it loaded, which lets the end of the test
  // see whether the last owner has gone.
  std::weak_ptr<SharedModule> weak = opened.module;
  {
    // A second open of the same bundle shares the module.
    auto again = registry::shared_module_for(registry, bundle);
    // This second handle lives in its own scope, because a reference still held at the end would
    // keep the module loaded and fail the final check.
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get(), opened.module.get());
  }
  // The module is moved in, not copied, so that the instance becomes the only owner on the test's
  // side.
  auto instance = PluginInstance::open(std::move(opened.module), opened.cls, "quen-zarvo", rate, kBlock);
  ASSERT_TRUE(instance) << instance.error().message();
  EXPECT_EQ((*instance)->sample_rate(), rate);
  EXPECT_EQ((*instance)->max_block(), kBlock);
  auto insert = PluginInsert::create(std::move(*instance));
  const bool ours = bundle == kOwn;
  const auto take = play(*insert, rate, 400, 0.0F, {}, true);
  EXPECT_TRUE(std::all_of(take.left.begin(), take.left.end(), [](float x) { return std::isfinite(x); }));
  // The input is silent, so the energy measured here has to come from the plug-in itself.
  EXPECT_GT(rms(take.left), 1e-3);
  EXPECT_GT(rms(take.right), 1e-3);
  if (!ours) {
    // The held note's tone, from its offset on, and silence after its end.
    EXPECT_EQ(take.left[9], 0.0F);
    // Sample 10 is the note's offset in the first block. The tone is a constant 0.25, which a
    // float holds exactly, so equality can be tested without a tolerance.
    EXPECT_EQ(take.left[10], 0.25F);
    EXPECT_EQ(take.left[200 * kBlock - 1], 0.25F);
    // The note ends at offset 0 of block 200, so the last sounding sample is the one just before
    // this index.
    EXPECT_EQ(take.left[200 * kBlock], 0.0F);
  }
  // The count is taken for both bundles but asserted only for this one. The gate-tone plug-in has
  // its own allocation check in the insert processor test.
  if (ours) {
    EXPECT_EQ(take.allocations, 0U) << "the render path allocates nothing";
  }
  // The registry is still alive here, so the check that follows also proves that the registry
  // holds no owning reference.
  insert.reset();
  EXPECT_TRUE(weak.expired()) << "the module is unloaded with its last instance";
}

// Two bundles times two rates give four runs of the test.
INSTANTIATE_TEST_SUITE_P(Rates, BothPlugins,
                         ::testing::Combine(::testing::Values(kOwn, kGateTone), ::testing::Values(44100.0, 48000.0)));

TEST(PluginInstance, AutomationReachesBothPlugins) {
  ModuleRegistry registry;
  {
    auto opened = load(registry, kGateTone);
    auto instance = PluginInstance::open(opened.module, opened.cls, "quen-zarvo", 48000.0, kBlock);
    ASSERT_TRUE(instance) << instance.error().message();
    // The id has to be looked up before the instance is moved into the insert, since the local
    // pointer can't be used afterwards.
    const auto gain = parameter_id(**instance, u"Gain");
    ASSERT_TRUE(gain);
    auto insert = PluginInsert::create(std::move(*instance));
    const std::vector<AutomationPoint> half{{0, 0.5}};
    const std::vector<AutomationLane> lanes{{*gain, half}};
    const auto take = play(*insert, 48000.0, 4, 1.0F, lanes);
    // Sample 256 lies in block 1 while the note still sounds: input 1.0 times gain 0.5, plus the
    // tone's 0.25, makes 0.75. The gain therefore acts on the input and not on the tone.
    EXPECT_EQ(take.left[kBlock], 0.5F + 0.25F);
    // With 4 blocks the note ends at sample 512, so the last sample, 1023, carries only the scaled
    // input.
    EXPECT_EQ(take.right[4 * kBlock - 1], 0.5F) << "the note has ended";
  }
  {
    auto opened = load(registry, kOwn);
    auto instance = PluginInstance::open(opened.module, opened.cls, "quen-zarvo", 48000.0, kBlock);
    ASSERT_TRUE(instance) << instance.error().message();
    const auto volume = parameter_id(**instance, u"Volume");
    ASSERT_TRUE(volume);
    auto insert = PluginInsert::create(std::move(*instance));
    const std::vector<AutomationPoint> silent{{0, 0.0}};
    const std::vector<AutomationLane> lanes{{*volume, silent}};
    // The take without a lane comes first and shows that the measured range is audible at all.
    // Without it, the quiet take could pass merely because nothing was sounding there.
    const auto loud = play(*insert, 48000.0, 200, 0.0F);
    // The range starts at block 100, which is also where the note of a 200-block take ends, so
    // this measures what still rings after the note.
    ASSERT_GT(rms(loud.left, 100 * kBlock), 1e-3);
    const auto quiet = play(*insert, 48000.0, 200, 0.0F, lanes);
    // Skipping the first 100 blocks gives the sound of the previous take and the volume change
    // time to settle.
    EXPECT_LT(rms(quiet.left, 100 * kBlock), 1e-6);
  }
}

TEST(PluginInstance, EditsFromThePluginsEditorReachItsProcessorUnlessAutomated) {
  ModuleRegistry registry;
  auto opened = load(registry, kGateTone);
  auto instance = PluginInstance::open(opened.module, opened.cls, "quen-zarvo", 48000.0, kBlock);
  ASSERT_TRUE(instance);
  // The reference stays valid after the instance moves into the insert, because the move hands
  // over the pointer and leaves the object where it is.
  auto& handler = (*instance)->handler();
  const auto gain = parameter_id(**instance, u"Gain");
  ASSERT_TRUE(gain);
  auto insert = PluginInsert::create(std::move(*instance));
  // Calling through the interface table is the way a plug-in's own editor reports a change. The
  // edit waits in the handler until the next render.
  ASSERT_EQ(handler.table->performEdit(&handler, *gain, 0.5), kResultOk);
  auto take = play(*insert, 48000.0, 1, 1.0F);
  EXPECT_EQ(take.left[0], 0.5F) << "the edit arrives at the start of the block";
  // An edit of an automated parameter gives way to the lane.
  ASSERT_EQ(handler.table->performEdit(&handler, *gain, 0.0), kResultOk);
  // The lane holds the gain at 1.0 while the pending edit asks for 0.0, so the first output sample
  // tells which of the two won.
  const std::vector<AutomationPoint> full{{0, 1.0}};
  const std::vector<AutomationLane> lanes{{*gain, full}};
  take = play(*insert, 48000.0, 1, 1.0F, lanes);
  EXPECT_EQ(take.left[0], 1.0F);
  // The losing edit must be consumed as well. If it stayed queued, it would take effect in a later
  // block that has no lane.
  EXPECT_TRUE(handler.edits.empty());
}

TEST(PluginInstance, StateSavesAndRestoresByteForByte) {
  for (const auto& bundle : {kGateTone, kOwn}) {
    SCOPED_TRACE(bundle);
    ModuleRegistry registry;
    auto opened = load(registry, bundle);
    auto first = PluginInstance::open(opened.module, opened.cls, "quen-zarvo", 48000.0, kBlock);
    ASSERT_TRUE(first) << first.error().message();
    // The two plug-ins title their level parameter differently.
    const auto id = parameter_id(**first, bundle == kOwn ? u"Volume" : u"Gain");
    ASSERT_TRUE(id);
    auto insert = PluginInsert::create(std::move(*first));
    // Automation moves the parameter to 0.25, and rendering two blocks carries that value to the
    // processor before the state is saved.
    const std::vector<AutomationPoint> quarter{{0, 0.25}};
    const std::vector<AutomationLane> lanes{{*id, quarter}};
    (void)play(*insert, 48000.0, 2, 0.0F, lanes);
    const auto saved = save_state(*insert);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(saved->uid, opened.cls.uid);
    ASSERT_FALSE(saved->component_base64.empty());
    // The first instance is destroyed before the second opens, so nothing but the saved text can
    // pass the value on. The module itself stays loaded through `opened`.
    insert.reset();

    player::InsertState state{saved->uid, opened.cls.name,         opened.cls.vendor,
                              false,      saved->component_base64, saved->controller_base64};
    // The second instance runs at 44100 Hz instead of 48000 Hz, so the comparison also shows that
    // the saved bytes do not depend on the rate.
    auto second = PluginInstance::open_with_state(opened.module, opened.cls, "quen-zarvo",
                                                  ProcessConfig{44100.0, kBlock, false}, state);
    ASSERT_TRUE(second) << second.error().message();
    const auto again = (*second)->encode_state();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->component_base64, saved->component_base64);
    EXPECT_EQ(again->controller_base64, saved->controller_base64);
    // Only this plug-in has an output simple enough to predict to the exact sample.
    if (bundle == kGateTone) {
      auto restored = PluginInsert::create(std::move(*second));
      const auto take = play(*restored, 44100.0, 1, 1.0F);
      // Sample 5 comes before the note's offset of 10, so no tone is added and the value is input
      // 1.0 times gain 0.25.
      EXPECT_EQ(take.left[5], 0.25F) << "the restored gain";
    }
  }
}

// A state may reach 128 MiB, a performance file only 8 MiB: saving such a
// performance is refused with its message, and the state itself stays whole.
TEST(PluginInstance, AStateTooLargeForThePerformanceFileIsRefusedWhenTheFileIsSaved) {
  const std::string path = std::string(QZ_TEST_MODULES) + "/broken-big_state.so";
  auto module = SharedModule::load(path);
  ASSERT_TRUE(module);
  auto classes = registry::class_records(**module, path);
  ASSERT_TRUE(classes && classes->size() == 1U);
  auto instance = PluginInstance::open(*module, (*classes)[0], "quen-zarvo", 48000.0, kBlock);
  ASSERT_TRUE(instance) << instance.error().message();
  auto insert = PluginInsert::create(std::move(*instance));
  const auto saved = save_state(*insert);
  ASSERT_TRUE(saved);
  // This precondition matters: with a state below the limit, the refusal to write would not be
  // about size.
  ASSERT_GT(saved->component_base64.size(), player::kMaxInsertStateBase64);
  player::InsertState state{saved->uid, "Broken", "", false, saved->component_base64, saved->controller_base64};
  const player::PerformanceFile file{player::Document::create(player::ChartRequest::program()), state};
  EXPECT_EQ(player::PerformanceFile::write(file, player::ChartRequest::program()).error(), "Invalid processor data");
  // Nothing is lost: the plug-in and its state are untouched.
  const auto again = save_state(*insert);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->component_base64, saved->component_base64);
  // The same oversized state is accepted when an instance is opened with it, so the limit belongs
  // to the performance file and not to the plug-in host.
  auto reopened = PluginInstance::open_with_state(*module, (*classes)[0], "quen-zarvo",
                                                  ProcessConfig{48000.0, kBlock, false}, state);
  EXPECT_TRUE(reopened) << reopened.error().message();
}

TEST(PluginInstance, SavedStateIsCheckedBeforeAnythingIsCreated) {
  ModuleRegistry registry;
  auto opened = load(registry, kGateTone);
  // Turns the outcome into one string, so that each case is a single comparison with either
  // "opened" or the exact message.
  const auto open = [&](player::InsertState state) {
    auto r = PluginInstance::open_with_state(opened.module, opened.cls, "quen-zarvo", ProcessConfig{}, state);
    return r ? std::string("opened") : r.error().message();
  };
  // A valid state is taken from a real instance, which is closed again before the cases run.
  std::string saved;
  {
    auto instance = PluginInstance::open(opened.module, opened.cls, "quen-zarvo", 48000.0, kBlock);
    ASSERT_TRUE(instance);
    saved = (*instance)->encode_state()->component_base64;
  }
  // Surrounding spaces and upper-case letters in a stored id must not stop it from matching the
  // class.
  std::string upper = " " + opened.cls.uid + " ";
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(open({upper, "", "", false, saved, ""}), "opened");
  // An empty component field is an empty stream, which this plug-in refuses.
  EXPECT_EQ(open({opened.cls.uid, "", "", false, "", ""}), "VST3 ABI call `IComponent::setState` failed with status 4");
  // A well-formed id of another class. The component field is empty too, which alone would fail in
  // setState, so the class message shows that the id is compared first.
  const std::string other = "00000000000000000000000000000001";
  EXPECT_EQ(open({other, "", "", false, "", ""}),
            "VST3 state belongs to class " + other + ", expected " + opened.cls.uid);
  EXPECT_EQ(open({"xyz", "", "", false, "", ""}), "invalid VST3 UID string: xyz");
  // One byte in Base64 needs padding, as in "QQ==", so the bare pair is rejected.
  EXPECT_EQ(open({opened.cls.uid, "", "", false, "QQ", ""}), "state encoding error: invalid Base64 text");
  // 128 MiB is 134217728 bytes, which takes 178956972 Base64 characters, and this text is one
  // longer. Its length is no multiple of four either, so getting the capacity message shows that
  // size is checked before decoding.
  EXPECT_EQ(open({opened.cls.uid, "", "", false, std::string(178956973, 'A'), ""}),
            "VST3 state exceeds the state stream capacity");
}

TEST(PluginInstance, PreparationRefusesBadRatesAndSkipsNeedlessWork) {
  ModuleRegistry registry;
  auto opened = load(registry, kGateTone);
  // The odd rate and the block of 1024 are the starting point for the steps below, which build on
  // each other and depend on their order.
  auto instance = PluginInstance::open(opened.module, opened.cls, "quen-zarvo", 48000.3, 1024);
  ASSERT_TRUE(instance);
  auto& i = **instance;
  // Two rates just outside the accepted range, and NaN, which compares false with everything and
  // would slip through a plain test for too low or too high.
  for (double bad : {7999.9, 384000.1, std::numeric_limits<double>::quiet_NaN()}) {
    const auto r = i.prepare(bad, 256);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "invalid audio configuration: invalid rate " + rate_text(bad));
  }
  EXPECT_EQ(rate_text(7999.9), "7999.9");
  // 48000.0 counts as the same rate as 48000.3, and 512 frames fit into 1024, so the call succeeds
  // without preparing again and both old values remain.
  ASSERT_TRUE(i.prepare(48000.0, 512));
  EXPECT_EQ(i.sample_rate(), 48000.3);
  EXPECT_EQ(i.max_block(), 1024U);
  // 2048 exceeds the prepared 1024, which forces a new preparation, and that also takes over the
  // exact rate.
  ASSERT_TRUE(i.prepare(48000.0, 2048));
  EXPECT_EQ(i.sample_rate(), 48000.0);
  EXPECT_EQ(i.max_block(), 2048U);
  // The changed rate forces a new preparation with the requested size, raised from 16 to the
  // minimum of 64. The earlier 2048 is not kept.
  ASSERT_TRUE(i.prepare(44100.0, 16));
  EXPECT_EQ(i.max_block(), 64U);
  // A request above the maximum is cut to 8192 and does not fail, so callers must read max_block()
  // and not assume they got what they asked for.
  ASSERT_TRUE(i.prepare(44100.0, 100000));
  EXPECT_EQ(i.max_block(), 8192U);
}

// The player engine's insert processor runs the hosted plug-in on the
// device thread through the insert, without allocating.
TEST(PluginInsert, RunsAsThePlayersInsertProcessor) {
  ModuleRegistry registry;
  auto opened = load(registry, kGateTone);
  auto instance = PluginInstance::open(opened.module, opened.cls, "quen-zarvo", 48000.0, 512);
  ASSERT_TRUE(instance);
  auto& handler = (*instance)->handler();
  const auto gain = parameter_id(**instance, u"Gain");
  ASSERT_TRUE(gain);
  // Held as a shared pointer because the processor shares the insert with its creator.
  std::shared_ptr<PluginInsert> insert = PluginInsert::create(std::move(*instance));
  EXPECT_FALSE(insert->is_instrument());
  // Both flags are shared with the processor. Bypass stays 0 so that the plug-in runs, and the
  // fault flag is read again at the end.
  auto bypass = std::make_shared<std::atomic<std::uint8_t>>(0);
  auto fault = std::make_shared<std::atomic<std::uint8_t>>(0);
  player::InsertProcessor processor(insert, 48000, bypass, fault, false);
  ASSERT_EQ(handler.table->performEdit(&handler, *gain, 0.25), kResultOk);
  // No events are passed, so no tone sounds and the output is just the input times the gain.
  player::InsertEvents events;
  std::vector<float> left(512, 1.0F);
  std::vector<float> right(512, 1.0F);
  // This first call picks up the queued edit and stays outside the count. Only the eight calls
  // after it must be free of allocations.
  ASSERT_TRUE(processor.process(events, left, right));
  EXPECT_EQ(left[0], 0.25F);
  EXPECT_EQ(right[511], 0.25F);
  std::size_t allocations = 0;
  for (int block = 0; block < 8; ++block) {
    std::fill(left.begin(), left.end(), 1.0F);
    std::fill(right.begin(), right.end(), 1.0F);
    base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
    ASSERT_TRUE(processor.process(events, left, right));
    allocations += scope.allocations() + scope.frees();
  }
  EXPECT_EQ(allocations, 0U);
  EXPECT_EQ(left[100], 0.25F);
  EXPECT_EQ(fault->load(), 0);
}

TEST(PluginInsert, BypassMixBusyAndPoisonedLock) {
  ModuleRegistry registry;
  auto opened = load(registry, kGateTone);
  auto instance = PluginInstance::open(opened.module, opened.cls, "quen-zarvo", 48000.0, kBlock);
  ASSERT_TRUE(instance);
  const auto gain = parameter_id(**instance, u"Gain");
  ASSERT_TRUE(gain);
  auto insert = PluginInsert::create(std::move(*instance));
  // The two channels differ in length on purpose: only min(256, 200) = 200 frames may be
  // processed.
  std::vector<float> left(256, 1.0F);
  std::vector<float> right(200, 1.0F);
  std::vector<float> scratch_left(256);
  std::vector<float> scratch_right(256);
  const std::vector<AutomationPoint> zero{{0, 0.0}};
  // The lane sets the gain to 0, so a block that is really rendered differs clearly from the input
  // of 1.0, and an untouched buffer can be recognised.
  const std::vector<AutomationLane> lanes{{*gain, zero}};
  const RenderDescription block{{}, lanes, {}};

  insert->bypassed() = true;
  EXPECT_EQ(*try_render_mix(*insert, left, right, scratch_left, scratch_right, block), RenderStatus::Skipped);
  EXPECT_EQ(left[0], 1.0F);
  insert->bypassed() = false;
  // A mix of zero or below leaves nothing of the plug-in to hear, so the block is skipped just as
  // it is under bypass.
  for (float mix : {0.0F, -1.0F}) {
    insert->mix() = mix;
    EXPECT_EQ(*try_render_mix(*insert, left, right, scratch_left, scratch_right, block), RenderStatus::Skipped);
  }
  // Half wet: the average of the dry input and the silenced plug-in; the
  // shorter slice sets the frame count.
  insert->mix() = 0.5F;
  EXPECT_EQ(*try_render_mix(*insert, left, right, scratch_left, scratch_right, block), RenderStatus::Rendered);
  // 0.5 * 1.0 dry plus 0.5 * 0.0 wet. Sample 199 is the last one that both channels have, and
  // left[200] must keep its input.
  EXPECT_EQ(left[199], 0.5F);
  EXPECT_EQ(right[199], 0.5F);
  EXPECT_EQ(left[200], 1.0F);

  std::mutex m;
  std::condition_variable cv;
  bool held = false;
  bool release = false;
  // A second thread holds the plug-in lock while this one renders. Waiting on the condition gives
  // up only `m`, so the plug-in lock stays taken until `release` is set.
  std::thread holder([&] {
    std::lock_guard plugin(insert->shared().lock);
    std::unique_lock lock(m);
    held = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock lock(m);
    // Rendering has to wait for this signal, otherwise it could run before the other thread owns
    // the plug-in lock.
    cv.wait(lock, [&] { return held; });
  }
  // The half-wet render left 0.5 in the buffers, so they are refilled to show that a busy result
  // changes nothing.
  std::fill(left.begin(), left.end(), 1.0F);
  // The render must return at once. If it waited for the lock, the test would hang, because the
  // release comes only after this call.
  EXPECT_EQ(*try_render_mix(*insert, left, right, {}, {}, block), RenderStatus::Busy);
  EXPECT_EQ(left[0], 1.0F);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  // The thread refers to locals of this test and holds the plug-in lock, so it has to finish
  // before the insert is used again.
  holder.join();

  // Poisoning comes last because nothing here undoes it. Rendering and the latency query then
  // report an unavailable processor, while saving and preparing report the poisoned mutex.
  insert->poison();
  EXPECT_EQ(try_render_mix(*insert, left, right, {}, {}, block).error().message(),
            "the shared VST3 processor is unavailable");
  EXPECT_EQ(latency_samples(*insert).error().message(), "the shared VST3 processor is unavailable");
  EXPECT_EQ(save_state(*insert).error().message(), "state encoding error: plugin mutex poisoned");
  EXPECT_EQ(lock_and_prepare(*insert, 48000.0, 256).error().message(), "state encoding error: plugin mutex poisoned");
}

// A replacement opens from a running instance's capture on the same module
// with its state, even after the source holds the module's last reference.
TEST(PluginInstance, AReplacementCarriesTheStateOverOnTheSameModule) {
  // Declared outside the inner block so that it outlives the registry, the opened module and the
  // running insert.
  std::optional<ReplacementSource> source;
  {
    ModuleRegistry registry;
    auto opened = load(registry, kGateTone);
    auto running = PluginInstance::open(opened.module, opened.cls, "quen-zarvo", 48000.0, 512);
    ASSERT_TRUE(running);
    auto& handler = (*running)->handler();
    const auto gain = parameter_id(**running, u"Gain");
    ASSERT_TRUE(gain);
    auto insert = PluginInsert::create(std::move(*running));
    // The edit reaches the processor only through a render, so one block is played before the
    // state is captured.
    ASSERT_EQ(handler.table->performEdit(&handler, *gain, 0.25), kResultOk);
    (void)play(*insert, 48000.0, 1, 0.0F);
    auto captured = capture_state(*insert);
    ASSERT_TRUE(captured) << captured.error().message();
    EXPECT_EQ(captured->snapshot.host_name, "quen-zarvo");
    EXPECT_EQ(captured->snapshot.cls, opened.cls);
    source = std::move(*captured);
    // Poisoning the running insert blocks further captures, but the one already taken stays
    // usable.
    insert->poison();
    EXPECT_FALSE(capture_state(*insert));
  }
  // The running instance and the registry are gone: the capture alone keeps
  // the module.
  auto replacement = PluginInstance::open_replacement(std::move(*source), 44100.0, 256);
  ASSERT_TRUE(replacement) << replacement.error().message();
  // The replacement takes the rate it was asked for, not the 48000 Hz of the instance it came
  // from.
  EXPECT_EQ((*replacement)->sample_rate(), 44100.0);
  auto insert = PluginInsert::create(std::move(*replacement));
  const auto take = play(*insert, 44100.0, 1, 1.0F);
  EXPECT_EQ(take.left[5], 0.25F) << "the captured gain";

  // A creation failure returns its error and leaves nothing behind.
  auto broken = SharedModule::load(std::string(QZ_TEST_MODULES) + "/broken-setup.so");
  ASSERT_TRUE(broken);
  auto classes = registry::class_records(**broken, "broken");
  ASSERT_TRUE(classes && !classes->empty());
  // A source can also be put together by hand. This one has an empty state and a module whose
  // class fails during setup.
  ReplacementSource failing{{(*classes)[0], "quen-zarvo", *broken}, {}};
  auto refused = PluginInstance::open_replacement(std::move(failing), 48000.0, 256);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("setupProcessing"), std::string::npos) << refused.error().message();
}

// With output capture settings the plug-in gets output lists for every
// chunk and the render call ends with a completed block; a replacement
// keeps the settings.
TEST(PluginInstance, OutputCaptureCompletesEachRenderCall) {
  ModuleRegistry registry;
  auto opened = load(registry, kGateTone);
  // The 4 is the queue count, which is looked up again in the snapshot below.
  const OutputCaptureSettings settings{{}, 0, 0, 0, 4, 64};
  auto instance =
      PluginInstance::create(opened.module, opened.cls, "quen-zarvo", DefaultBuses{},
                             ProcessConfig{48000.0, 256, false}, OutputSettings{settings, {}}, std::nullopt);
  ASSERT_TRUE(instance) << instance.error().message();
  ASSERT_NE((*instance)->output_capture(), nullptr);
  // 512 frames are twice the configured maximum block of 256, so the call is split into chunks,
  // yet the completed capture must cover the full 512.
  std::vector<float> left(512, 0.0F);
  std::vector<float> right(512, 0.0F);
  ASSERT_TRUE((*instance)->render(512, RenderDescription{{}, {}, {}}, left, right));
  const OutputCapture* capture = (*instance)->output_capture();
  ASSERT_TRUE(capture->completed.has_value());
  EXPECT_EQ(capture->completed->frames, 512u);
  auto source = (*instance)->capture();
  ASSERT_TRUE(source);
  // The settings travel in the snapshot, which is how a replacement opened from it gets them.
  EXPECT_EQ(source->snapshot.output.queue_count, 4u);
  // The same settings except for the last value, 0 instead of 64, which is enough for the creation
  // to be refused.
  auto refused = PluginInstance::create(opened.module, opened.cls, "quen-zarvo", DefaultBuses{},
                                        ProcessConfig{48000.0, 256, false},
                                        OutputSettings{OutputCaptureSettings{{}, 0, 0, 0, 4, 0}, {}}, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "invalid VST3 output capture configuration");
  auto plain = PluginInstance::open(opened.module, opened.cls, "quen-zarvo", 48000.0, 256);
  ASSERT_TRUE(plain);
  // Without settings there is no capture object, so callers must test the pointer before using it.
  EXPECT_EQ((*plain)->output_capture(), nullptr);
}

TEST(SharedModule, AFileIsLoadedOncePerProcessUnderAnySpelling) {
  const std::string dir = QZ_TEST_MODULES;
  auto a = SharedModule::load(dir + "/broken-setup.so");
  // This spelling leads to the same file only if the test module directory is itself called
  // `modules`.
  auto b = SharedModule::load(dir + "/../modules/./broken-setup.so");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->get(), b->get());
  // Both handles are released before the check, so an expired pointer shows that the cache keeps
  // no owning reference.
  std::weak_ptr<SharedModule> weak = *a;
  a->reset();
  b->reset();
  EXPECT_TRUE(weak.expired());
  // Loading again after the module has gone must work, so a cache entry left from the first load
  // may not get in the way.
  auto c = SharedModule::load(dir + "/broken-setup.so");
  ASSERT_TRUE(c);
  // A path that does not exist cannot be resolved to a file, so it serves as its own key
  // unchanged.
  EXPECT_EQ(SharedModule::cache_key(dir + "/missing.so"), dir + "/missing.so");
}

TEST(SharedModule, BrokenModulesAreRefusedWithTheirMessages) {
  const std::string dir = QZ_TEST_MODULES;
  const auto load_error = [](const std::string& path) {
    auto module = SharedModule::load(path);
    return module ? std::string("loaded") : module.error().message();
  };
  const std::string missing = dir + "/missing.so";
  // The path appears twice because the system loader's message, which begins with the path, is
  // appended to the host's own prefix.
  EXPECT_EQ(load_error(missing), "failed to load VST3 library " + missing + ": " + missing +
                                     ": cannot open shared object file: No such file or directory");
  const std::string text = dir + "/not-a-module.so";
  const std::string prefix = "failed to load VST3 library " + text + ": " + text + ": ";
  // The loader's wording for a file that is not a library is not fixed here. Only the prefix is
  // compared, plus the fact that some reason follows it.
  const std::string not_elf = load_error(text);
  EXPECT_EQ(not_elf.substr(0, prefix.size()), prefix);
  EXPECT_GT(not_elf.size(), prefix.size());
  // Both modules must give the same message, so a caller cannot tell the two cases apart by the
  // text.
  for (const char* name : {"no_entry", "null_factory"}) {
    const std::string path = dir + "/broken-" + name + ".so";
    EXPECT_EQ(load_error(path), "VST3 module does not export GetPluginFactory: " + path);
  }
  const std::string entry = dir + "/broken-entry.so";
  EXPECT_EQ(load_error(entry), "failed to load VST3 library " + entry + ": ModuleEntry returned false");
  EXPECT_EQ(message(SharedModule::load_bundle(dir + "/none.vst3").error()),
            "VST3 bundle not found at " + dir + "/none.vst3");

  // These modules load and list their class normally, and the error appears only when an instance
  // is opened. The lambda returns a string, so it uses EXPECT and leaves early where ASSERT would
  // not compile.
  const auto open_error = [&](const char* name) {
    const std::string path = dir + "/broken-" + name + ".so";
    auto module = SharedModule::load(path);
    EXPECT_TRUE(module);
    if (!module) return std::string();
    auto classes = registry::class_records(**module, path);
    EXPECT_TRUE(classes && classes->size() == 1U);
    auto instance = PluginInstance::open(*module, (*classes)[0], "quen-zarvo", 48000.0, kBlock);
    return instance ? std::string("opened") : instance.error().message();
  };
  EXPECT_EQ(open_error("init"), "VST3 ABI call `IPluginBase::initialize` failed with status 1");
  EXPECT_EQ(open_error("setup"), "VST3 ABI call `setupProcessing` failed with status 1");
  // The program goes on: a good plug-in still opens afterwards.
  ModuleRegistry registry;
  // Opening a working plug-in after the failures shows that they left no state behind that blocks
  // later loads.
  auto opened = load(registry, kGateTone);
  EXPECT_TRUE(PluginInstance::open(opened.module, opened.cls, "quen-zarvo", 48000.0, kBlock));
}

}  // namespace
}  // namespace qz::vst3_host
