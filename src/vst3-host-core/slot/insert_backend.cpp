/*
 * Adapts the VST3 host's discovery, instance, state and editor functions to the abstract
 * interfaces through which the insert slot drives a plug-in. A discovery is polled until it yields
 * a found class, opening that class yields a hosted insert, and the hosted insert prepares, saves,
 * captures and shows editors for one shared PluginInsert. A capture travels back to the backend,
 * which opens a separate instance from it. Failed host calls become null, nullopt, false or an
 * error value.
 */
#include "vst3-host-core/slot/insert_backend.hpp"

#include <utility>

#include "vst3-host-core/bundle/registry.hpp"
#include "vst3-host-core/discovery/discovery.hpp"
#include "vst3-host-core/editor/window.hpp"
#include "vst3-host-core/runtime/plugin_insert.hpp"
#include "vst3-host-core/runtime/plugin_instance.hpp"

namespace qz::vst3_host {
namespace {

namespace ao = ::qz::audio_output;

// Opening, reopening from a capture and preparing share this block limit, so a later prepare keeps
// the limit the instance was opened with.
constexpr std::uint64_t kSlotMaxBlock = 512;

class Discovery final : public ao::PendingDiscovery {
 public:
  explicit Discovery(DiscoveryReceiver receiver) : receiver_(std::move(receiver)) {}
  // Two layers are unwrapped. An empty optional means no answer yet, so the caller polls again; an
  // inner error is an answer and becomes a failed outcome.
  std::optional<ao::DiscoveryOutcome> try_receive() override {
    std::optional<DiscoveryResult> result = receiver_.try_receive();
    if (!result) return std::nullopt;
    if (!*result) return ao::DiscoveryOutcome(std::unexpected(result->error()));
    return ao::DiscoveryOutcome(std::make_unique<FoundClass>(std::move(**result)));
  }

 private:
  DiscoveryReceiver receiver_;
};

// Carries the captured state through the slot behind an opaque base; instantiate() casts back to
// this type to read the source.
class Captured final : public ao::CapturedPlugin {
 public:
  explicit Captured(ReplacementSource taken) : source(std::move(taken)) {}
  ReplacementSource source;
};

// A top-level editor window; closing it stops its thread.
class WindowEditor final : public ao::HostedEditor {
 public:
  explicit WindowEditor(std::unique_ptr<editor::EditorWindow> window) : window_(std::move(window)) {}
  bool open() const override { return window_->alive(); }
  // The window object stays allocated after the thread stops, so open() can still be asked.
  void close() override { window_->stop_thread(); }

 private:
  std::unique_ptr<editor::EditorWindow> window_;
};

// Ties one plug-in insert to the class it came from. The insert is shared with the player through
// plugin() and handed to the editors, so it can outlive this object.
class HostedClass final : public ao::HostedInsert {
 public:
  HostedClass(FoundClass found, std::shared_ptr<PluginInsert> insert)
      : found_(std::move(found)), insert_(std::move(insert)) {}
  const ao::FoundPlugin& found() const override { return found_; }
  std::shared_ptr<player::InsertPlugin> plugin() const override { return insert_; }
  bool prepare(std::uint32_t sample_rate) override {
    return lock_and_prepare(*insert_, static_cast<double>(sample_rate), kSlotMaxBlock).has_value();
  }
  std::optional<std::string> active_preset_name() override {
    const ActivePreset active = active_preset(*insert_);
    if (active.kind != ActivePreset::Kind::Index) return std::nullopt;
    for (PresetEntry& entry : presets(*insert_)) {
      // Matches the entry's own index, not its place in the list. An active user preset fails the
      // second test and the method ends in nullopt.
      if (entry.index == active.index && !entry.is_user) return std::move(entry.name);
    }
    return std::nullopt;
  }
  std::unique_ptr<ao::CapturedPlugin> capture() override {
    auto source = capture_state(*insert_);
    if (!source) return nullptr;
    return std::make_unique<Captured>(std::move(*source));
  }
  std::shared_ptr<ao::HostedEditor> attach_embedded_editor(double ui_scale,
                                                           std::shared_ptr<player::RepaintNotifier> repaint) override {
    // The plug-in's refusal of the frame surface is not shown: the slot
    // falls back to a window of the editor's own.
    auto embedded = editor::attach_plugin_editor_embedded(insert_, ui_scale, [repaint = std::move(repaint)] {
      // The callback owns a share of the notifier, which may be null when nobody wants repaints.
      if (repaint) repaint->notify();
    });
    if (!embedded) return nullptr;
    return std::make_shared<EmbeddedInsertEditor>(std::move(*embedded));
  }
  std::unique_ptr<ao::HostedEditor> spawn_editor_window(const std::string& title, double ui_scale) override {
    auto window = editor::EditorWindow::spawn(insert_, {title, static_cast<float>(ui_scale)});
    if (!window) return nullptr;
    return std::make_unique<WindowEditor>(std::move(*window));
  }
  std::optional<ao::SavedInsert> save_state() override {
    // The qualification is needed: unqualified, the name would find this member function, which
    // hides the namespace's.
    auto state = vst3_host::save_state(*insert_);
    if (!state) return std::nullopt;
    return ao::SavedInsert{std::move(state->uid), std::move(state->component_base64),
                           std::move(state->controller_base64)};
  }

 private:
  FoundClass found_;
  std::shared_ptr<PluginInsert> insert_;
};

class Backend final : public ao::InsertBackend {
 public:
  explicit Backend(std::optional<ProbeSettings> settings) : settings_(std::move(settings)) {}

  Result<std::unique_ptr<ao::PendingDiscovery>, ao::InsertStatus> start_discovery(
      player::InstrumentRole role, std::optional<std::filesystem::path> path, std::optional<player::InsertState> saved,
      std::shared_ptr<player::RepaintNotifier> repaint) override {
    // The settings are passed without a move because later discoveries need them again.
    auto receiver =
        hosting::start_plugin_discovery(role, std::move(path), std::move(saved), std::move(repaint), settings_);
    if (!receiver) return std::unexpected(receiver.error());
    return std::unique_ptr<ao::PendingDiscovery>(std::make_unique<Discovery>(std::move(*receiver)));
  }

  Result<std::shared_ptr<player::InsertPlugin>, std::string> instantiate(const ao::CapturedPlugin& capture,
                                                                         std::uint32_t sample_rate) override {
    // The pointer form of the cast gives null for another kind of capture instead of throwing, and
    // that becomes an error text.
    const auto* captured = dynamic_cast<const Captured*>(&capture);
    if (captured == nullptr) return std::unexpected(std::string("no plug-in captured"));
    auto instance = PluginInstance::open_replacement(captured->source, static_cast<double>(sample_rate), kSlotMaxBlock);
    if (!instance) return std::unexpected(instance.error().message());
    return std::shared_ptr<player::InsertPlugin>(PluginInsert::create(std::move(*instance)));
  }

  std::unique_ptr<ao::HostedInsert> open(const ao::FoundPlugin& found, const std::string& host_name,
                                         std::uint32_t sample_rate,
                                         const std::optional<player::InsertState>& saved) override {
    const auto* scanned = dynamic_cast<const FoundClass*>(&found);
    if (scanned == nullptr) return nullptr;
    const FactoryClass& cls = scanned->factory_class();
    auto module = registry::shared_module_for(modules_, cls.bundle_path);
    if (!module) return nullptr;
    const ProcessConfig config{static_cast<double>(sample_rate), kSlotMaxBlock, false};
    // Only the chosen branch is evaluated, so the module is moved once. Saved state goes in as
    // part of opening, and a failure on either path gives null.
    auto instance =
        saved ? PluginInstance::open_with_state(std::move(*module), cls, host_name, config, saved)
              : PluginInstance::open(std::move(*module), cls, host_name, config.sample_rate, config.max_block);
    if (!instance) return nullptr;
    // The found class is copied because the caller keeps its own; the hosted insert then describes
    // itself independently.
    return std::make_unique<HostedClass>(*scanned, PluginInsert::create(std::move(*instance)));
  }

 private:
  std::optional<ProbeSettings> settings_;
  // Lives as long as the backend, so successive open() calls look modules up in the same registry.
  ModuleRegistry modules_;
};

}  // namespace

std::shared_ptr<ao::InsertBackend> make_insert_backend(std::optional<ProbeSettings> settings) {
  return std::make_shared<Backend>(std::move(settings));
}

}  // namespace qz::vst3_host
