#include "audio-output/insert/insert_host.hpp"

#include <gtest/gtest.h>

namespace qz::audio_output {
namespace {

player::InsertState reverb(bool bypassed) {
  return {"0123456789abcdef0123456789abcdef", "Reverb", "Maker", bypassed, "Y29tcA==", "Y3RybA=="};
}

TEST(InsertHost, StatusKeysFollowTheStatusOrder) {
  EXPECT_EQ(insert_status_key(InsertStatus::Missing), "vstMissing");
  EXPECT_EQ(insert_status_key(InsertStatus::Incompatible), "vstIncompatible");
  EXPECT_EQ(insert_status_key(InsertStatus::Error), "vstError");
  EXPECT_EQ(insert_status_key(InsertStatus::Window), "vstWindow");
  EXPECT_EQ(insert_status_key(InsertStatus::Device), "device");
  EXPECT_FALSE(insert_status_key(InsertStatus::Ok).has_value());
}

TEST(InsertHost, IdleSlotFindsNothingAndHasNothingToSaveOrExport) {
  InsertHost host = InsertHost::make("Quen Zarvo", player::RepaintNotifier::create());
  EXPECT_EQ(host.host_name(), "Quen Zarvo");
  EXPECT_TRUE(host.idle());
  EXPECT_EQ(host.poll(nullptr, 1.0), InsertStatus::Ok);
  EXPECT_EQ(host.sync_processing(nullptr), InsertStatus::Ok);
  // No discovery here: it never starts and none is left pending.
  EXPECT_EQ(host.begin_discovery(player::InstrumentRole::keys, std::nullopt, true), InsertStatus::Missing);
  EXPECT_EQ(host.begin_discovery(player::InstrumentRole::keys, std::filesystem::path("/tmp/x.vst3"), true),
            InsertStatus::Missing);
  EXPECT_FALSE(host.discovery_pending());
  EXPECT_EQ(host.poll(nullptr, 1.0), InsertStatus::Ok);
  EXPECT_EQ(host.open_editor(1.0), InsertStatus::Missing);
  host.close_editor();
  const auto state = host.insert_state();
  ASSERT_TRUE(state.has_value());
  EXPECT_FALSE(state->has_value());
  const auto capture = host.capture_state();
  ASSERT_TRUE(capture.has_value());
  EXPECT_FALSE(capture->has_value());
  EXPECT_EQ(host.unload(nullptr), InsertStatus::Ok);
  EXPECT_TRUE(host.idle());
}

TEST(InsertHost, SelectedStateIsKeptForSavingUntilUnloaded) {
  InsertHost host = InsertHost::make("Quen Zarvo", player::RepaintNotifier::create());
  // The plug-in the performance names cannot be found here, but its state
  // is kept so that saving the performance does not lose it.
  EXPECT_EQ(host.select_plugin(player::InstrumentRole::keys, reverb(false), nullptr), InsertStatus::Missing);
  ASSERT_TRUE(host.saved().has_value());
  const auto saved = host.insert_state();
  ASSERT_TRUE(saved.has_value() && saved->has_value());
  EXPECT_EQ(**saved, reverb(false));
  // A needed plug-in that is not loaded cannot be exported without.
  const auto needed = host.capture_state();
  ASSERT_FALSE(needed.has_value());
  EXPECT_EQ(needed.error(), InsertStatus::Missing);
  EXPECT_EQ(host.poll(nullptr, 1.0), InsertStatus::Ok);
  EXPECT_TRUE(host.saved().has_value());

  // A bypassed one is not needed: the export renders without it.
  EXPECT_EQ(host.select_plugin(player::InstrumentRole::keys, reverb(true), nullptr), InsertStatus::Missing);
  const auto bypassed = host.capture_state();
  ASSERT_TRUE(bypassed.has_value());
  EXPECT_FALSE(bypassed->has_value());
  EXPECT_EQ(**host.insert_state(), reverb(true));

  // A performance without an insert replaces the saved state with none.
  EXPECT_EQ(host.select_plugin(player::InstrumentRole::keys, std::nullopt, nullptr), InsertStatus::Ok);
  EXPECT_FALSE(host.saved().has_value());

  EXPECT_EQ(host.select_plugin(player::InstrumentRole::bass, reverb(false), nullptr), InsertStatus::Missing);
  EXPECT_EQ(host.unload(nullptr), InsertStatus::Ok);
  EXPECT_FALSE(host.saved().has_value());
  EXPECT_FALSE(host.insert_state()->has_value());
  EXPECT_FALSE(host.capture_state()->has_value());
}

}  // namespace
}  // namespace qz::audio_output
