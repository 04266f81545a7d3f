// The insert slot with the VST3 host behind it: a chosen bundle is found,
// loaded and prepared; its state goes to the performance and comes back,
// into the loaded plug-in or through a new discovery of the bundle.
#include "vst3-host-core/slot/insert_backend.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "player-core/hosting/gates.hpp"

namespace qz::vst3_host {
namespace {

namespace fs = std::filesystem;
using audio_output::InsertHost;
using audio_output::InsertStatus;
using player::InstrumentRole;

const std::string kModules = QZ_TEST_MODULES;
const fs::path kGate = kModules + "/gate-tone.vst3";

class SlotWithHost : public ::testing::Test {
 protected:
  SlotWithHost() : host_(InsertHost::make("Quen Zarvo", player::RepaintNotifier::create())) {
    host_.attach_backend(make_insert_backend(ProbeSettings{QZ_PROBE_CHILD, kProbeTimeout}));
  }
  // Polls until the discovery has answered (a probe takes well under the
  // limit; the bound only keeps a broken build from hanging).
  InsertStatus settle() {
    InsertStatus status = InsertStatus::Ok;
    for (int i = 0; i < 2000 && host_.discovery_pending(); ++i) {
      status = host_.poll(nullptr, 1.0);
      if (host_.discovery_pending()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
  }
  InsertHost host_;
};

TEST_F(SlotWithHost, LoadsAChosenBundleAndKeepsItsStateForThePerformance) {
  ASSERT_EQ(host_.begin_discovery(InstrumentRole::keys, kGate, false), InsertStatus::Ok);
  EXPECT_TRUE(host_.discovery_pending());
  // Saving while the discovery runs has no state to give.
  ASSERT_FALSE(host_.insert_state().has_value());
  EXPECT_EQ(host_.insert_state().error(), InsertStatus::Error);
  ASSERT_EQ(settle(), InsertStatus::Ok);
  ASSERT_TRUE(host_.loaded());
  EXPECT_EQ(host_.loaded_plugin()->name(), "Gate Tone");
  EXPECT_EQ(host_.loaded_rate(), 48000u);  // no output: the default rate
  EXPECT_EQ(host_.poll(nullptr, 1.0), InsertStatus::Ok);

  host_.toggle_bypass();
  EXPECT_TRUE(host_.bypassed());
  auto saved = host_.insert_state();
  ASSERT_TRUE(saved.has_value() && saved->has_value());
  const player::InsertState state = **saved;
  EXPECT_EQ(state.uid, host_.loaded_plugin()->uid());
  EXPECT_EQ(state.name, "Gate Tone");
  EXPECT_TRUE(state.bypassed);
  EXPECT_FALSE(state.component_base64.empty());
  EXPECT_TRUE(player::InsertState::is_valid(state, player::kMaxInsertStateBase64));

  // The performance names the loaded plug-in: it is opened again with the
  // file's state, without a discovery.
  player::InsertState file = state;
  file.bypassed = false;
  EXPECT_EQ(host_.select_plugin(InstrumentRole::keys, file, nullptr), InsertStatus::Ok);
  EXPECT_FALSE(host_.discovery_pending());
  ASSERT_TRUE(host_.loaded());
  EXPECT_FALSE(host_.bypassed());
  EXPECT_FALSE(host_.saved().has_value());
  EXPECT_EQ(**host_.insert_state(), file);

  // Removed, the slot is idle and has nothing to save.
  EXPECT_EQ(host_.unload(nullptr), InsertStatus::Ok);
  EXPECT_TRUE(host_.idle());
  EXPECT_FALSE(host_.insert_state()->has_value());
}

TEST_F(SlotWithHost, AStateOfAPlugInNotLoadedWaitsForItsBundle) {
  ASSERT_EQ(host_.begin_discovery(InstrumentRole::keys, kGate, false), InsertStatus::Ok);
  ASSERT_EQ(settle(), InsertStatus::Ok);
  host_.toggle_bypass();
  const player::InsertState state = **host_.insert_state();
  ASSERT_EQ(host_.unload(nullptr), InsertStatus::Ok);

  // Not one of the maker's plug-ins: not searched for by itself, but kept.
  EXPECT_EQ(host_.select_plugin(InstrumentRole::keys, state, nullptr), InsertStatus::Missing);
  ASSERT_TRUE(host_.saved().has_value());
  EXPECT_EQ(**host_.insert_state(), state);
  // The user points at the bundle: the state is restored into it.
  ASSERT_EQ(host_.begin_discovery(InstrumentRole::keys, kGate, false), InsertStatus::Ok);
  ASSERT_EQ(settle(), InsertStatus::Ok);
  ASSERT_TRUE(host_.loaded());
  EXPECT_FALSE(host_.saved().has_value());
  EXPECT_TRUE(host_.bypassed());
  EXPECT_EQ(**host_.insert_state(), state);  // byte for byte

  // A state naming another class refuses the bundle and keeps the plug-in.
  player::InsertState other = state;
  other.uid = std::string(32, 'a');
  EXPECT_EQ(host_.select_plugin(InstrumentRole::keys, other, nullptr), InsertStatus::Missing);
  EXPECT_FALSE(host_.loaded());
  ASSERT_EQ(host_.begin_discovery(InstrumentRole::keys, kGate, false), InsertStatus::Ok);
  EXPECT_EQ(settle(), InsertStatus::Incompatible);
  EXPECT_FALSE(host_.loaded());
  EXPECT_EQ(host_.saved(), other);
}

TEST_F(SlotWithHost, AFailedDiscoveryKeepsTheLoadedPlugIn) {
  ASSERT_EQ(host_.begin_discovery(InstrumentRole::keys, fs::path(QZ_OWN_BUNDLE), false), InsertStatus::Ok);
  ASSERT_EQ(settle(), InsertStatus::Ok);
  ASSERT_TRUE(host_.loaded());
  EXPECT_EQ(host_.begin_discovery(InstrumentRole::drums, kGate, false), InsertStatus::Incompatible);
  EXPECT_TRUE(host_.loaded());
  // The chosen path of a folder that is no bundle finds no class.
  ASSERT_EQ(host_.begin_discovery(InstrumentRole::keys, fs::path(kModules), false), InsertStatus::Ok);
  EXPECT_EQ(settle(), InsertStatus::Incompatible);
  EXPECT_TRUE(host_.loaded());
}

// A WAV export opens its own offline instance of the loaded plug-in.
TEST_F(SlotWithHost, CapturesTheLoadedPlugInForAnOfflineInstance) {
  ASSERT_EQ(host_.begin_discovery(InstrumentRole::keys, kGate, false), InsertStatus::Ok);
  ASSERT_EQ(settle(), InsertStatus::Ok);
  const auto capture = host_.capture_state();
  ASSERT_TRUE(capture.has_value() && capture->has_value());
  auto offline = InsertHost::instantiate(**capture, 44100);
  ASSERT_TRUE(offline) << offline.error();
  player::InsertEvents events;
  std::vector<float> left(256, 0.5F);
  std::vector<float> right(256, 0.5F);
  ASSERT_TRUE((*offline)->process(events, left, right));
  EXPECT_EQ(left[10], 0.5F);  // the plug-in's default gain of 1
  auto refused = InsertHost::instantiate(**capture, 1000);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
}

// The slot names the active factory preset; a user preset is not named.
TEST_F(SlotWithHost, KeepsTheActiveFactoryPresetsName) {
  const fs::path bundle = kModules + "/probe/probe-presets.vst3";
  ASSERT_EQ(host_.begin_discovery(InstrumentRole::keys, bundle, false), InsertStatus::Ok);
  ASSERT_EQ(settle(), InsertStatus::Ok);
  ASSERT_TRUE(host_.loaded());
  EXPECT_FALSE(host_.active_preset().has_value());  // program 2 is a user preset
  setenv("QZ_TEST_ACTIVE", "0", 1);
  host_.refresh_active_preset();
  unsetenv("QZ_TEST_ACTIVE");
  EXPECT_EQ(host_.active_preset(), "Warm");
}

}  // namespace
}  // namespace qz::vst3_host
