/*
 * Runs one plug-in slot from discovery through loading to the audio side. A discovery is started,
 * then polled until its result is installed; installing opens an instance and publishes a
 * processor for it to the output. The state of an opened performance waits in `saved_` until a
 * plug-in is loaded, and from then on the state comes from the instance itself, so `saved_` and
 * `loaded_` are not both set between calls. The slot and the published processor share the bypass
 * and fault flags.
 */
#include "audio-output/insert/insert_host.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/utf8.hpp"

namespace qz::audio_output {
namespace {

// Changes only the bytes A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters
// stay as they are.
char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

player::SharedFlag new_flag(bool on) { return std::make_shared<std::atomic<std::uint8_t>>(on ? 1 : 0); }

// The running output's rate; the default rate for an output still starting.
std::uint32_t rate_of(const OutputHandle& output) noexcept {
  const OutputWorker* worker = output.worker();
  return worker != nullptr && worker->info().sample_rate != 0 ? worker->info().sample_rate : kInsertDefaultRate;
}

}  // namespace

std::optional<std::string_view> insert_status_key(InsertStatus status) noexcept {
  switch (status) {
    case InsertStatus::Missing: return "vstMissing";
    case InsertStatus::Incompatible: return "vstIncompatible";
    case InsertStatus::Error: return "vstError";
    case InsertStatus::Window: return "vstWindow";
    case InsertStatus::Device: return "device";
    case InsertStatus::Ok: return std::nullopt;
  }
  // Reached only by a value outside the enumerators, which gets no message either.
  return std::nullopt;
}

// A saved vendor " Foo" matches a found "FOO ", while uids that differ only in case do not match.
bool names_plugin(const player::InsertState& state, const FoundPlugin& found) {
  return state.uid == found.uid() &&
         same_ignoring_ascii_case(base::utf8::trim(state.vendor), base::utf8::trim(found.vendor()));
}

InsertHost InsertHost::make(std::string host_name, std::shared_ptr<player::RepaintNotifier> repaint) {
  InsertHost host;
  host.host_name_ = std::move(host_name);
  host.repaint_ = std::move(repaint);
  return host;
}

const FoundPlugin* InsertHost::loaded_plugin() const noexcept { return loaded_ ? &loaded_->insert->found() : nullptr; }

// The pending discovery and its editor wish are replaced together, and only once the new one has
// started; a failed start leaves both as they were.
InsertStatus InsertHost::begin_discovery(player::InstrumentRole role, const std::optional<std::filesystem::path>& path,
                                         bool open_editor_when_found) {
  // Without a plug-in host no discovery starts, and a pending one stays.
  if (backend_ == nullptr) return InsertStatus::Missing;
  auto started = backend_->start_discovery(role, path, saved_, repaint_);
  if (!started) return started.error();
  discovery_ = std::move(*started);
  open_editor_when_found_ = open_editor_when_found;
  return InsertStatus::Ok;
}

InsertStatus InsertHost::poll(OutputHandle* output, double ui_scale) {
  // An editor the user closed (or that ended) is tidied away.
  if (loaded_ && ((loaded_->editor_window && !loaded_->editor_window->open()) ||
                  (loaded_->embedded && !loaded_->embedded->open())))
    close_editor();
  if (discovery_ == nullptr) return InsertStatus::Ok;
  std::optional<DiscoveryOutcome> outcome = discovery_->try_receive();
  if (!outcome) return InsertStatus::Ok;
  // Cleared before the outcome is looked at, so a result is handled once and a failed one does not
  // leave the slot pending.
  discovery_.reset();
  if (!*outcome) return outcome->error();
  const InsertStatus installed = install(***outcome, output);
  if (installed != InsertStatus::Ok) return installed;
  return open_editor_when_found_ ? open_editor(ui_scale) : InsertStatus::Ok;
}

// The processor gets the slot's own flags, so `toggle_bypass` and `take_fault` work on a running
// one without publishing again.
Result<void, std::string> InsertHost::publish(OutputHandle& output, const LoadedInsert& loaded) {
  return output.set_insert_processor(std::make_unique<player::InsertProcessor>(
      loaded.insert->plugin(), loaded.sample_rate, loaded.bypass, loaded.fault, false));
}

InsertStatus InsertHost::install(const FoundPlugin& found, OutputHandle* output) {
  if (backend_ == nullptr) return InsertStatus::Error;
  const std::uint32_t rate = output != nullptr ? rate_of(*output) : kInsertDefaultRate;
  // While a saved state waits, only the plug-in it names may be loaded, as that state is restored
  // into the instance opened below.
  if (saved_ && !names_plugin(*saved_, found)) return InsertStatus::Incompatible;
  std::unique_ptr<HostedInsert> opened = backend_->open(found, host_name_, rate, saved_);
  if (opened == nullptr) return InsertStatus::Error;
  LoadedInsert next{std::move(opened), std::nullopt, new_flag(saved_ && saved_->bypassed), new_flag(false), rate,
                    nullptr,           nullptr};
  next.active_preset = next.insert->active_preset_name();
  // The last step that can fail comes before the slot is touched. On a refusal `next` is dropped,
  // and the old plug-in, its editor and `saved_` remain. Without an output nothing is published
  // here; `sync_processing` does that later.
  if (output != nullptr && !publish(*output, next)) return InsertStatus::Device;
  close_editor();
  loaded_ = std::move(next);
  saved_.reset();
  return InsertStatus::Ok;
}

InsertStatus InsertHost::sync_processing(OutputHandle* output) {
  if (!loaded_) return InsertStatus::Ok;
  if (output == nullptr) return InsertStatus::Device;
  const std::uint32_t rate = rate_of(*output);
  if (rate != loaded_->sample_rate) {
    if (!loaded_->insert->prepare(rate)) return InsertStatus::Error;
    // Stored only after `prepare` succeeded, so a failure is tried again on the next call, and
    // before `publish`, which reads it. Going from 48000 to 44100 prepares once; at an equal rate
    // the instance is only published again.
    loaded_->sample_rate = rate;
  }
  return publish(*output, *loaded_) ? InsertStatus::Ok : InsertStatus::Device;
}

InsertStatus InsertHost::select_plugin(player::InstrumentRole role, std::optional<player::InsertState> state,
                                       OutputHandle* output) {
  std::unique_ptr<FoundPlugin> kept;
  // Cloned before `unload`, which destroys the instance that `found()` refers to. The clone lets
  // the same class be opened again without a discovery, this time with the new state.
  if (loaded_ && state && names_plugin(*state, loaded_->insert->found())) kept = loaded_->insert->found().clone();
  // If the output refuses the removal, the old plug-in stays loaded and the new state is not taken
  // over.
  if (const InsertStatus removed = unload(output); removed != InsertStatus::Ok) return InsertStatus::Device;
  saved_ = std::move(state);
  if (!saved_) return InsertStatus::Ok;
  if (kept != nullptr) return install(*kept, output);
  return begin_discovery(role, std::nullopt, false);
}

InsertStatus InsertHost::unload(OutputHandle* output) {
  discovery_.reset();
  // The output has to let go of the processor before the instance is dropped. A refusal keeps the
  // plug-in and the saved state, but the discovery is already gone.
  if (output != nullptr && loaded_ && !output->set_insert_processor(nullptr)) return InsertStatus::Device;
  close_editor();
  loaded_.reset();
  saved_.reset();
  return InsertStatus::Ok;
}

Result<std::optional<player::InsertState>, InsertStatus> InsertHost::insert_state() const {
  // No state is given while a discovery runs, since its result may still change what the slot
  // holds.
  if (discovery_ != nullptr) return std::unexpected(InsertStatus::Error);
  // A performance whose plug-in was not found is thus saved with the state it came with.
  if (!loaded_) return saved_;
  const FoundPlugin& found = loaded_->insert->found();
  std::optional<SavedInsert> state = loaded_->insert->save_state();
  if (!state) return std::unexpected(InsertStatus::Error);
  if (state->uid != found.uid()) return std::unexpected(InsertStatus::Incompatible);
  return std::optional<player::InsertState>(
      player::InsertState{found.uid(), found.name(), found.vendor(), loaded_->bypass->load() != 0,
                          std::move(state->component_base64), std::move(state->controller_base64)});
}

Result<std::optional<InsertCapture>, InsertStatus> InsertHost::capture_state() const {
  // A waiting state that is bypassed would not be heard anyway, so it gives an empty capture and
  // not `Missing`.
  if (discovery_ != nullptr || (saved_ && !saved_->bypassed)) return std::unexpected(InsertStatus::Missing);
  if (!loaded_ || loaded_->bypass->load() != 0) return std::optional<InsertCapture>{};
  std::unique_ptr<CapturedPlugin> captured = loaded_->insert->capture();
  if (captured == nullptr) return std::unexpected(InsertStatus::Error);
  return std::optional<InsertCapture>(InsertCapture{std::move(captured), backend_});
}

Result<std::unique_ptr<player::InsertProcessing>, std::string> InsertHost::instantiate(const InsertCapture& capture,
                                                                                       std::uint32_t sample_rate) {
  // The backend comes from the capture and not from a slot, so the export does not depend on what
  // the slot does meanwhile. New flags keep a bypass toggled there out of the render.
  if (capture.plugin == nullptr || capture.backend == nullptr)
    return std::unexpected(std::string("no plug-in captured"));
  auto plugin = capture.backend->instantiate(*capture.plugin, sample_rate);
  if (!plugin) return std::unexpected(std::move(plugin.error()));
  return std::unique_ptr<player::InsertProcessing>(std::make_unique<player::InsertProcessor>(
      std::move(*plugin), sample_rate, new_flag(false), new_flag(false), true));
}

InsertStatus InsertHost::open_editor(double ui_scale) {
  if (!loaded_) return InsertStatus::Missing;
  if ((loaded_->editor_window && loaded_->editor_window->open()) || (loaded_->embedded && loaded_->embedded->open()))
    return InsertStatus::Ok;
  loaded_->editor_window.reset();
  if (std::shared_ptr<HostedEditor> embedded = loaded_->insert->attach_embedded_editor(ui_scale, repaint_)) {
    loaded_->embedded = std::move(embedded);
    return InsertStatus::Ok;
  }
  // NaN needs its own case because `std::clamp` would hand it back unchanged. Otherwise 0.5
  // becomes 0.75 and 5.0 becomes 3.0; the embedded editor above gets the scale unclamped.
  const double scale = std::isnan(ui_scale) ? 1.0 : std::clamp(ui_scale, kEditorWindowMinScale, kEditorWindowMaxScale);
  std::unique_ptr<HostedEditor> window = loaded_->insert->spawn_editor_window(loaded_->insert->found().name(), scale);
  if (window == nullptr) return InsertStatus::Window;
  loaded_->editor_window = std::move(window);
  return InsertStatus::Ok;
}

void InsertHost::close_editor() {
  if (!loaded_) return;
  // Each editor is taken out of its field before `close()` runs, so the slot no longer shows it as
  // open during the call. The preset is read last, to pick up a change made in the editor.
  if (std::shared_ptr<HostedEditor> embedded = std::exchange(loaded_->embedded, nullptr)) embedded->close();
  if (std::unique_ptr<HostedEditor> window = std::exchange(loaded_->editor_window, nullptr)) window->close();
  refresh_active_preset();
}

std::shared_ptr<HostedEditor> InsertHost::embedded_editor() const { return loaded_ ? loaded_->embedded : nullptr; }

bool InsertHost::editor_window_open() const {
  return loaded_ && loaded_->editor_window && loaded_->editor_window->open();
}

void InsertHost::refresh_active_preset() {
  if (loaded_) loaded_->active_preset = loaded_->insert->active_preset_name();
}

const std::optional<std::string>& InsertHost::active_preset() const noexcept {
  // Gives the returned reference something lasting to refer to when nothing is loaded.
  static const std::optional<std::string> none;
  return loaded_ ? loaded_->active_preset : none;
}

void InsertHost::toggle_bypass() noexcept {
  // The flag holds just 0 or 1, so flipping the lowest bit switches it in one atomic step.
  if (loaded_) loaded_->bypass->fetch_xor(1);
}

bool InsertHost::bypassed() const noexcept { return loaded_ && loaded_->bypass->load() != 0; }

// Reading and clearing are one atomic step, so a fault raised in between is not lost and each one
// set is reported once.
bool InsertHost::take_fault() noexcept { return loaded_ && loaded_->fault->exchange(0) != 0; }

}  // namespace qz::audio_output
