/*
 * Drives one plug-in slot through its public calls, first without a backend and then with a
 * scripted one, and checks the status each call returns. The fake backend hands out queued
 * discovery outcomes, opens plug-ins that leave the audio untouched and counts the editors it
 * makes. With it, a test starts a discovery, lets the next poll take the answer and load the
 * plug-in, then asks for state, export or an editor. Test and host share the backend, so flags can
 * change and counters be read between calls. An answer has to be queued before its discovery
 * starts.
 */
#include "audio-output/insert/insert_host.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace qz::audio_output {
namespace {

// Only the bypass flag varies, so two calls with the same flag compare equal and the flag tells
// which of two selected states the host holds.
player::InsertState reverb(bool bypassed) {
  return {"0123456789abcdef0123456789abcdef", "Reverb", "Maker", bypassed, "Y29tcA==", "Y3RybA=="};
}

// Ok gives no key at all rather than an empty one, so a caller has to test the optional before
// using it.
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
  // Nothing pending counts as Ok, not Missing, so a caller can poll an empty slot every frame
  // without getting an error to show.
  EXPECT_EQ(host.poll(nullptr, 1.0), InsertStatus::Ok);
  EXPECT_EQ(host.sync_processing(nullptr), InsertStatus::Ok);
  // No discovery here: it never starts and none is left pending.
  EXPECT_EQ(host.begin_discovery(player::InstrumentRole::keys, std::nullopt, true), InsertStatus::Missing);
  // Naming a file makes no difference: without a backend the answer is Missing at once, not at a
  // later poll.
  EXPECT_EQ(host.begin_discovery(player::InstrumentRole::keys, std::filesystem::path("/tmp/x.vst3"), true),
            InsertStatus::Missing);
  EXPECT_FALSE(host.discovery_pending());
  EXPECT_EQ(host.poll(nullptr, 1.0), InsertStatus::Ok);
  EXPECT_EQ(host.open_editor(1.0), InsertStatus::Missing);
  host.close_editor();
  // Two layers: the outer result tells whether the state could be read, the inner optional whether
  // there is an insert. An idle slot is therefore a success that holds nothing.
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
  // The host's state falls back on the saved one while no plug-in is loaded, so it comes back
  // field for field as it was selected.
  const auto saved = host.insert_state();
  ASSERT_TRUE(saved.has_value() && saved->has_value());
  EXPECT_EQ(**saved, reverb(false));
  // A needed plug-in that is not loaded cannot be exported without.
  const auto needed = host.capture_state();
  ASSERT_FALSE(needed.has_value());
  EXPECT_EQ(needed.error(), InsertStatus::Missing);
  // The Missing of the selection is not repeated by a poll, and polling does not drop the kept
  // state either.
  EXPECT_EQ(host.poll(nullptr, 1.0), InsertStatus::Ok);
  EXPECT_TRUE(host.saved().has_value());

  // A bypassed one is not needed: the export renders without it.
  EXPECT_EQ(host.select_plugin(player::InstrumentRole::keys, reverb(true), nullptr), InsertStatus::Missing);
  const auto bypassed = host.capture_state();
  ASSERT_TRUE(bypassed.has_value());
  EXPECT_FALSE(bypassed->has_value());
  // The later selection replaced the earlier one whole, bypass flag included.
  EXPECT_EQ(**host.insert_state(), reverb(true));

  // A performance without an insert replaces the saved state with none.
  EXPECT_EQ(host.select_plugin(player::InstrumentRole::keys, std::nullopt, nullptr), InsertStatus::Ok);
  EXPECT_FALSE(host.saved().has_value());

  // Selects once more so that unload has a kept state to clear: it drops this too, although no
  // plug-in was ever loaded.
  EXPECT_EQ(host.select_plugin(player::InstrumentRole::bass, reverb(false), nullptr), InsertStatus::Missing);
  EXPECT_EQ(host.unload(nullptr), InsertStatus::Ok);
  EXPECT_FALSE(host.saved().has_value());
  EXPECT_FALSE(host.insert_state()->has_value());
  EXPECT_FALSE(host.capture_state()->has_value());
}

// A plug-in host of fixed answers: discoveries answer in the order queued,
// `open` succeeds unless told to fail.
struct FakeFound final : FoundPlugin {
  std::string uid_, name_, vendor_;
  FakeFound(std::string u, std::string n, std::string v)
      : uid_(std::move(u)), name_(std::move(n)), vendor_(std::move(v)) {}
  const std::string& uid() const override { return uid_; }
  const std::string& name() const override { return name_; }
  const std::string& vendor() const override { return vendor_; }
  // The copy owns its strings, so it stays valid after the original is gone.
  std::unique_ptr<FoundPlugin> clone() const override { return std::make_unique<FakeFound>(*this); }
};

// Reports every block as processed without writing to the buffers, and a latency of 0 samples.
struct NoPlugin final : player::InsertPlugin {
  bool is_instrument() const noexcept override { return false; }
  std::optional<std::uint32_t> latency_samples() override { return 0; }
  player::PluginRender render_mix(std::span<const player::PluginNoteEvent>, const player::PluginTransport&,
                                  std::span<float>, std::span<float>, bool) noexcept override {
    return player::PluginRender::Processed;
  }
};

// An editor that the test closes as a user would.
struct FakeEditor final : HostedEditor {
  // Public so that a test can clear it directly. That stands for the user closing the window and,
  // unlike close(), is not counted.
  bool is_open = true;
  // Points at the backend's counter. It has to be set before close() is called on an open editor,
  // because close() counts through it.
  int* closes = nullptr;
  bool open() const override { return is_open; }
  void close() override {
    // Counts only the change from open to closed: a second close, or one after the user closed the
    // editor, adds nothing.
    if (is_open) ++*closes;
    is_open = false;
  }
};

struct FakeBackend final : InsertBackend {
  // Each start_discovery takes the front entry without checking for one, so a test queues one
  // answer per discovery beforehand.
  std::deque<DiscoveryOutcome> answers;
  bool fail_open = false;
  int opened = 0;
  // Written before fail_open is looked at, so it also shows what a failed open was given.
  std::optional<player::InsertState> last_saved;
  // The editors the plug-in offers, and what was asked of them.
  bool embeds = false;
  bool windows = false;
  int attached = 0;
  int spawned = 0;
  int closes = 0;
  int preset_queries = 0;
  double window_scale = 0;
  std::string window_title;
  // Does not own the editor. It may be used only while the host still holds that editor, so the
  // test clears is_open before the poll that tidies it.
  FakeEditor* last_editor = nullptr;

  struct Pending final : PendingDiscovery {
    std::optional<DiscoveryOutcome> answer;
    // Gives the answer once; later calls return nullopt, which is also what a discovery still
    // running would return.
    std::optional<DiscoveryOutcome> try_receive() override { return std::exchange(answer, std::nullopt); }
  };
  struct Hosted final : HostedInsert {
    FakeFound found_;
    std::shared_ptr<NoPlugin> plugin_ = std::make_shared<NoPlugin>();
    FakeBackend* backend_ = nullptr;
    // The backend is held by raw pointer and has to outlive the plug-in. Both tests declare their
    // backend before the host, so it is destroyed after it.
    Hosted(FakeFound f, FakeBackend* b) : found_(std::move(f)), backend_(b) {}
    const FoundPlugin& found() const override { return found_; }
    std::shared_ptr<player::InsertPlugin> plugin() const override { return plugin_; }
    bool prepare(std::uint32_t) override { return true; }
    // Returns fixed data with an empty last field, so a state read from the live plug-in differs
    // from the one reverb() makes.
    std::optional<SavedInsert> save_state() override { return SavedInsert{found_.uid_, "Y29tcA==", ""}; }
    std::optional<std::string> active_preset_name() override {
      ++backend_->preset_queries;
      return "Hall";
    }
    std::unique_ptr<CapturedPlugin> capture() override { return std::make_unique<CapturedPlugin>(); }
    std::shared_ptr<HostedEditor> attach_embedded_editor(double, std::shared_ptr<player::RepaintNotifier>) override {
      // Null here is what sends the host on to spawn_editor_window; null from both becomes the
      // Window status.
      if (!backend_->embeds) return nullptr;
      ++backend_->attached;
      auto editor = std::make_shared<FakeEditor>();
      editor->closes = &backend_->closes;
      backend_->last_editor = editor.get();
      return editor;
    }
    std::unique_ptr<HostedEditor> spawn_editor_window(const std::string& title, double ui_scale) override {
      if (!backend_->windows) return nullptr;
      ++backend_->spawned;
      backend_->window_title = title;
      backend_->window_scale = ui_scale;
      auto editor = std::make_unique<FakeEditor>();
      editor->closes = &backend_->closes;
      backend_->last_editor = editor.get();
      return editor;
    }
  };

  Result<std::unique_ptr<PendingDiscovery>, InsertStatus> start_discovery(
      player::InstrumentRole, std::optional<std::filesystem::path>, std::optional<player::InsertState>,
      std::shared_ptr<player::RepaintNotifier>) override {
    // The answer is moved in at the start, so the very next poll can receive it. Role, path and
    // saved state are ignored.
    auto pending = std::make_unique<Pending>();
    pending->answer = std::move(answers.front());
    answers.pop_front();
    return std::unique_ptr<PendingDiscovery>(std::move(pending));
  }
  Result<std::shared_ptr<player::InsertPlugin>, std::string> instantiate(const CapturedPlugin&,
                                                                         std::uint32_t rate) override {
    // A rate of 0 is the one way to make this fail, which lets a test see the error text come
    // through.
    if (rate == 0) return std::unexpected(std::string("bad rate"));
    return std::shared_ptr<player::InsertPlugin>(std::make_shared<NoPlugin>());
  }
  std::unique_ptr<HostedInsert> open(const FoundPlugin& found, const std::string&, std::uint32_t,
                                     const std::optional<player::InsertState>& saved) override {
    last_saved = saved;
    if (fail_open) return nullptr;
    ++opened;
    // Copies the found plug-in's strings, so the caller's object need not live as long as the
    // loaded one.
    return std::make_unique<Hosted>(FakeFound(found.uid(), found.name(), found.vendor()), this);
  }
};

// The name is fixed to the one reverb() carries, so outcomes differ only in uid and vendor.
DiscoveryOutcome found(std::string uid, std::string vendor) {
  return std::unique_ptr<FoundPlugin>(std::make_unique<FakeFound>(std::move(uid), "Reverb", std::move(vendor)));
}

// All steps use one host, so each starts from the slot the step before left behind; moving a block
// changes what the later ones test.
TEST(InsertHostWithBackend, InstallChangesTheSlotOnlyWhenEveryStepSucceeds) {
  auto backend = std::make_shared<FakeBackend>();
  InsertHost host = InsertHost::make("Quen Zarvo", player::RepaintNotifier::create());
  host.attach_backend(backend);
  const std::string uid = reverb(false).uid;

  // The discovery's status comes back once.
  backend->answers.push_back(DiscoveryOutcome(std::unexpected(InsertStatus::Incompatible)));
  ASSERT_EQ(host.begin_discovery(player::InstrumentRole::keys, std::nullopt, false), InsertStatus::Ok);
  EXPECT_EQ(host.poll(nullptr, 1.0), InsertStatus::Incompatible);
  EXPECT_EQ(host.poll(nullptr, 1.0), InsertStatus::Ok);

  // Opening fails: nothing is loaded.
  backend->fail_open = true;
  backend->answers.push_back(found(uid, "Maker"));
  ASSERT_EQ(host.begin_discovery(player::InstrumentRole::keys, std::nullopt, false), InsertStatus::Ok);
  EXPECT_EQ(host.poll(nullptr, 1.0), InsertStatus::Error);
  EXPECT_TRUE(host.idle());
  backend->fail_open = false;

  // Loaded; the output refuses a second plug-in's processor: the first stays.
  backend->answers.push_back(found(uid, "Maker"));
  ASSERT_EQ(host.begin_discovery(player::InstrumentRole::keys, std::nullopt, false), InsertStatus::Ok);
  EXPECT_EQ(host.poll(nullptr, 1.0), InsertStatus::Ok);
  ASSERT_TRUE(host.loaded());
  // An output that has already failed cannot take a processor, which makes each step that needs
  // the output return Device.
  OutputHandle offline = OutputHandle::failed("gone");
  // A uid of 32 times 'b' differs from the loaded one, so the check after the refused install
  // shows which plug-in stayed.
  const FakeFound other(std::string(32, 'b'), "Other", "Maker");
  EXPECT_EQ(host.install(other, &offline), InsertStatus::Device);
  EXPECT_EQ(host.loaded_plugin()->uid(), uid);
  EXPECT_EQ(host.sync_processing(&offline), InsertStatus::Device);
  EXPECT_EQ(host.unload(&offline), InsertStatus::Device);  // the output keeps its processor
  EXPECT_TRUE(host.loaded());
  // With no output an idle slot gave Ok; here, with a plug-in still loaded, the same call gives
  // Device.
  EXPECT_EQ(host.sync_processing(nullptr), InsertStatus::Device);

  // The editor cannot open; the fault flag reads once.
  EXPECT_EQ(host.open_editor(1.0), InsertStatus::Window);
  EXPECT_FALSE(host.take_fault());

  // A saved state admits only its own plug-in: the vendor compared trimmed,
  // ASCII case ignored.
  EXPECT_EQ(host.unload(nullptr), InsertStatus::Ok);
  backend->answers.push_back(found(uid, "Other"));
  // Ok means only that the discovery started. The vendor is compared when the answer arrives, so
  // "Other" against the saved "Maker" fails at the poll.
  EXPECT_EQ(host.select_plugin(player::InstrumentRole::keys, reverb(true), nullptr), InsertStatus::Ok);
  ASSERT_TRUE(host.discovery_pending());
  EXPECT_EQ(host.poll(nullptr, 1.0), InsertStatus::Incompatible);
  EXPECT_FALSE(host.loaded());
  // " maker\t" trims to "maker" and equals "Maker" without case. The refused plug-in did not use
  // up the saved state: it is still there for this one to be opened with.
  EXPECT_EQ(host.install(FakeFound(uid, "Reverb", " maker\t"), nullptr), InsertStatus::Ok);
  EXPECT_EQ(backend->last_saved, reverb(true));
  EXPECT_TRUE(host.bypassed());
  EXPECT_EQ(host.active_preset(), "Hall");
  // Once loaded, the plug-in itself supplies the state and the saved copy is dropped.
  EXPECT_FALSE(host.saved().has_value());
  host.toggle_bypass();
  EXPECT_FALSE(host.bypassed());
  const auto state = host.insert_state();
  ASSERT_TRUE(state.has_value() && state->has_value());
  // Uid, name and vendor are as the plug-in reports them, spaces included; the bypass flag is the
  // host's, now false; the last two fields come from save_state.
  EXPECT_EQ(**state, (player::InsertState{uid, "Reverb", " maker\t", false, "Y29tcA==", ""}));

  // A WAV export opens its own instance; bypassed, it renders without one.
  const auto capture = host.capture_state();
  ASSERT_TRUE(capture.has_value() && capture->has_value());
  EXPECT_TRUE(InsertHost::instantiate(**capture, 44100).has_value());
  EXPECT_EQ(InsertHost::instantiate(**capture, 0).error(), "bad rate");
  host.toggle_bypass();
  // The plug-in is still loaded, yet the capture succeeds and holds nothing, because bypass alone
  // decides that the export does without it.
  const auto bypassed = host.capture_state();
  ASSERT_TRUE(bypassed.has_value());
  EXPECT_FALSE(bypassed->has_value());
}

// The editor opens embedded when the plug-in offers the frame surface, else
// in a window of its own at the UI scale clamped to 0.75..3; an open editor
// is kept, one the user closed is tidied by the next poll, and unloading
// closes it.
TEST(InsertHostWithBackend, TheEditorOpensEmbeddedElseInAWindowAndIsTidiedWhenClosed) {
  struct Case {
    bool embeds, windows;
    double ui_scale;
    InsertStatus status;
    bool embedded;        // the companion view has an editor to show
    double window_scale;  // 0: no window
  };
  // With both on offer the embedded editor wins. Scale 5.0 is cut to 3.0, 0.5 raised to 0.75 and
  // 1.25 passed on as it is; with neither on offer the status is Window.
  const Case cases[] = {
      {true, true, 1.0, InsertStatus::Ok, true, 0},        {false, true, 5.0, InsertStatus::Ok, false, 3.0},
      {false, true, 0.5, InsertStatus::Ok, false, 0.75},   {false, true, 1.25, InsertStatus::Ok, false, 1.25},
      {false, false, 1.0, InsertStatus::Window, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.embeds << c.windows << " scale " << c.ui_scale);
    // A new backend and host for each case, so the counters start at 0.
    auto backend = std::make_shared<FakeBackend>();
    backend->embeds = c.embeds;
    backend->windows = c.windows;
    InsertHost host = InsertHost::make("Quen Zarvo", player::RepaintNotifier::create());
    host.attach_backend(backend);
    ASSERT_EQ(host.install(FakeFound(reverb(false).uid, "Reverb", "Maker"), nullptr), InsertStatus::Ok);
    EXPECT_EQ(host.open_editor(c.ui_scale), c.status);
    EXPECT_EQ(host.embedded_editor() != nullptr, c.embedded);
    EXPECT_EQ(host.editor_window_open(), c.window_scale != 0);
    if (c.window_scale != 0) {
      EXPECT_EQ(backend->window_scale, c.window_scale);
      EXPECT_EQ(backend->window_title, "Reverb");
    }
    if (c.status != InsertStatus::Ok) continue;
    // Twice in a row: one editor.
    EXPECT_EQ(host.open_editor(c.ui_scale), InsertStatus::Ok);
    // The sum works for both routes, since a case uses only one of them.
    EXPECT_EQ(backend->attached + backend->spawned, 1);
    // The user closes it: the next poll tidies it and asks for the preset.
    const int queries = backend->preset_queries;
    backend->last_editor->is_open = false;
    EXPECT_EQ(host.poll(nullptr, 1.0), InsertStatus::Ok);
    EXPECT_EQ(host.embedded_editor(), nullptr);
    EXPECT_FALSE(host.editor_window_open());
    EXPECT_EQ(backend->preset_queries, queries + 1);
    // Opened again: a new editor; unloading closes it.
    EXPECT_EQ(host.open_editor(c.ui_scale), InsertStatus::Ok);
    EXPECT_EQ(backend->attached + backend->spawned, 2);
    EXPECT_EQ(host.unload(nullptr), InsertStatus::Ok);
    // Two editors were opened but one close counted: the first was closed through its flag, the
    // second by unload.
    EXPECT_EQ(backend->closes, 1);
    // The slot is empty again, so the answer is Missing, not Window.
    EXPECT_EQ(host.open_editor(c.ui_scale), InsertStatus::Missing);
  }
}

}  // namespace
}  // namespace qz::audio_output
