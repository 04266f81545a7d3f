// Discovery of the insert's plug-in: the companion and identity rules, a
// chosen path, the companion search in the per-user folder, and the thread.
#include "vst3-host-core/discovery/discovery.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace qz::vst3_host {
namespace {

namespace fs = std::filesystem;
using audio_output::InsertStatus;
using player::InstrumentRole;

const std::string kModules = QZ_TEST_MODULES;
const ProbeSettings kSettings{QZ_PROBE_CHILD, kProbeTimeout};

// Dereferences without a check, so drums, for which for_role gives null, must not be passed.
const CompanionProduct& record_for(InstrumentRole role) { return *CompanionProduct::for_role(role); }

TEST(PluginDiscoveryRules, CompanionAndIdentity) {
  EXPECT_EQ(CompanionProduct::for_role(InstrumentRole::drums), nullptr);
  EXPECT_EQ(record_for(InstrumentRole::keys).kind, 2);
  EXPECT_EQ(record_for(InstrumentRole::bass).kind, 1);
  EXPECT_EQ(record_for(InstrumentRole::guitar).kind, 0);
  const auto& amp = record_for(InstrumentRole::guitar);
  // The leading space, the trailing tab and the letter case are all ignored, and the run-together
  // spelling counts as the same product.
  EXPECT_TRUE(amp.owns(" velmor software\t", "VELMORGUITAR"));
  EXPECT_TRUE(amp.owns("Velmor Software", "Velmor Guitar"));
  EXPECT_FALSE(amp.owns("Velmor", "Velmor Guitar"));
  // The whole name must match; starting with a product's name is not enough.
  EXPECT_FALSE(amp.owns("Velmor Software", "Velmor Guitar 2"));
  FactoryClass c;
  c.vendor = "Velmor Software";
  c.name = "Velmor Guitar";
  EXPECT_TRUE(amp.is_companion(c));
  // Vendor and name still match here, so the differing product id alone rejects the class.
  c.velmor_product_id = "velmor-keys";
  EXPECT_FALSE(amp.is_companion(c));
  c.velmor_product_id = "velmor-guitar";
  EXPECT_TRUE(amp.is_companion(c));

  c.uid = "000102030405060708090a0b0c0d0e0f";
  EXPECT_TRUE((PluginIdentity{c.uid, "  VELMOR software "}.matches(c)));
  // The same id in upper-case hex fails, because only the vendor comparison ignores case.
  EXPECT_FALSE((PluginIdentity{"000102030405060708090A0B0C0D0E0F", "Velmor Software"}.matches(c)));
  EXPECT_FALSE((PluginIdentity{c.uid, "Other"}.matches(c)));
}

TEST(PluginDiscovery, AChosenPath) {
  const auto& keys = record_for(InstrumentRole::keys);
  const fs::path gate = kModules + "/gate-tone.vst3";
  // Gate Tone is not the keys companion; it is accepted because the path was chosen.
  auto found = hosting::discover_plugin(keys, gate, std::nullopt, kSettings);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "Gate Tone");
  // The saved identity narrows the choice.
  EXPECT_TRUE(hosting::discover_plugin(keys, gate, PluginIdentity{found->uid, " " + found->vendor + " "}, kSettings));
  // The vendor is right but the uid is another one, so no class in the bundle passes.
  auto other = hosting::discover_plugin(keys, gate, PluginIdentity{std::string(32, '0'), found->vendor}, kSettings);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), InsertStatus::Incompatible);
  // A folder that holds bundles is no bundle itself, and discovery does not look inside it.
  auto folder = hosting::discover_plugin(keys, fs::path(kModules), std::nullopt, kSettings);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), InsertStatus::Incompatible);
}

// Points HOME at a fresh temporary folder, so the per-user plug-in folder starts out empty and
// nothing installed there can affect the result. The change holds for the whole process until
// TearDown puts the old value back.
class HomeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X characters, so this must be a writable array.
    char pattern[] = "/tmp/qz-home-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    // saved_ stays empty when HOME was not set, so that TearDown unsets it again instead of
    // leaving an empty value.
    if (const char* h = std::getenv("HOME")) saved_ = h;
    setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      setenv("HOME", saved_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    std::error_code error;
    fs::remove_all(home_, error);
  }
  // The companion test bundle installed as <folder>/VelmorGuitar.vst3.
  void install(const fs::path& folder) {
    const fs::path bundle = folder / "VelmorGuitar.vst3";
    fs::create_directories(folder);
    fs::copy(kModules + "/probe/probe-companion.vst3", bundle, fs::copy_options::recursive);
    // A VST3 bundle on Linux names its library after the bundle folder, so both are renamed
    // together.
    fs::rename(bundle / "Contents/x86_64-linux/probe-companion.so", bundle / "Contents/x86_64-linux/VelmorGuitar.so");
  }
  fs::path home_;
  std::optional<std::string> saved_;
};

TEST_F(HomeFolder, FindsTheCompanionOfTheRoleWithoutAPath) {
  const auto& guitar = record_for(InstrumentRole::guitar);
  // No candidate exists yet, which gives Missing; Incompatible would mean that one was found and
  // turned down.
  auto none = hosting::discover_plugin(guitar, std::nullopt, std::nullopt, kSettings);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), InsertStatus::Missing);
  install(home_ / ".vst3" / "Velmor");
  auto found = hosting::discover_plugin(guitar, std::nullopt, std::nullopt, kSettings);
  ASSERT_TRUE(found);
  // The class reports its name in lower case with spaces around it; the match ignores both and the
  // name is returned unchanged.
  EXPECT_EQ(found->name, " velmor guitar ");
  EXPECT_EQ(found->bundle_path, (home_ / ".vst3/Velmor/VelmorGuitar.vst3").string());
  // The keys want an instrument: the effect is not taken.
  const CompanionProduct keys_named_amp{2, "velmor-guitar", {"Velmor Guitar", "VelmorGuitar"}};
  // This record pairs kind 2 with the guitar's names, so the same bundle is found but fails the
  // instrument test.
  auto wrong_kind = hosting::discover_plugin(keys_named_amp, std::nullopt, std::nullopt, kSettings);
  ASSERT_FALSE(wrong_kind);
  EXPECT_EQ(wrong_kind.error(), InsertStatus::Incompatible);
}

TEST(PluginDiscoveryThread, StartsOnlyWhenItCanFindSomething) {
  auto repaint = player::RepaintNotifier::create();
  auto drums = hosting::start_plugin_discovery(InstrumentRole::drums, std::nullopt, std::nullopt, repaint);
  ASSERT_FALSE(drums);
  EXPECT_EQ(drums.error(), InsertStatus::Incompatible);
  player::InsertState foreign;
  foreign.vendor = "Other Maker";
  foreign.name = "Other";
  // With no path, a saved state from another maker is refused before any thread starts.
  auto refused = hosting::start_plugin_discovery(InstrumentRole::keys, std::nullopt, foreign, repaint);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), InsertStatus::Missing);

  // A chosen folder that is no bundle: the thread answers, then wakes the UI.
  std::atomic<int> woken{0};
  // Installed before the start, so that the wake-up cannot be missed.
  repaint->install([&] { ++woken; });
  // The same saved state gets through once a path is given; the path has no .vst3 extension, so
  // the thread answers without probing.
  auto started = hosting::start_plugin_discovery(InstrumentRole::keys, fs::path("/nowhere/folder"), foreign, repaint);
  ASSERT_TRUE(started);
  std::optional<DiscoveryResult> result;
  while (!(result = started->try_receive())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(*result);
  // The result is stored before notify is called, so it can be seen while woken is still 0; the
  // second wait covers that gap.
  EXPECT_EQ(result->error(), InsertStatus::Incompatible);
  while (woken.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(woken.load(), 1);
}

}  // namespace
}  // namespace qz::vst3_host
