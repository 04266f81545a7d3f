#pragma once
// The VST3 host behind the window's insert slot: discovery on its own
// thread, modules loaded once through the shared registry, and instances
// opened, prepared and saved through the plug-in insert's lock.

#include <memory>
#include <optional>

#include "audio-output/insert/insert_host.hpp"
#include "vst3-host-core/bundle/probe.hpp"
#include "vst3-host-core/editor/embedded.hpp"
#include "vst3-host-core/model/factory_class.hpp"

namespace qz::vst3_host {

// A scanned class as the slot sees it.
class FoundClass final : public audio_output::FoundPlugin {
 public:
  explicit FoundClass(FactoryClass cls) : class_(std::move(cls)) {}
  [[nodiscard]] const std::string& uid() const override { return class_.uid; }
  [[nodiscard]] const std::string& name() const override { return class_.name; }
  [[nodiscard]] const std::string& vendor() const override { return class_.vendor; }
  [[nodiscard]] std::unique_ptr<audio_output::FoundPlugin> clone() const override {
    return std::make_unique<FoundClass>(class_);
  }
  [[nodiscard]] const FactoryClass& factory_class() const noexcept { return class_; }

 private:
  FactoryClass class_;
};

// The slot's embedded editor, as the window's companion view reaches it.
class EmbeddedInsertEditor final : public audio_output::HostedEditor {
 public:
  explicit EmbeddedInsertEditor(std::shared_ptr<editor::EmbeddedEditor> embedded) : editor_(std::move(embedded)) {}
  // The last holder closes it again, without effect when it was closed.
  ~EmbeddedInsertEditor() override { editor_->close(); }
  EmbeddedInsertEditor(const EmbeddedInsertEditor&) = delete;
  EmbeddedInsertEditor& operator=(const EmbeddedInsertEditor&) = delete;
  [[nodiscard]] bool open() const override { return editor_->open(); }
  void close() override { editor_->close(); }
  [[nodiscard]] editor::EmbeddedEditor& editor() const noexcept { return *editor_; }

 private:
  std::shared_ptr<editor::EmbeddedEditor> editor_;
};

// The slot's plug-in host. `settings` name the program that runs the probe
// children; none takes this program.
[[nodiscard]] std::shared_ptr<audio_output::InsertBackend> make_insert_backend(
    std::optional<ProbeSettings> settings = std::nullopt);

}  // namespace qz::vst3_host
