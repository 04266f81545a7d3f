#include "audio-output/insert/insert_host.hpp"

#include <utility>

namespace qz::audio_output {

std::optional<std::string_view> insert_status_key(InsertStatus status) noexcept {
  switch (status) {
    case InsertStatus::Missing: return "vstMissing";
    case InsertStatus::Incompatible: return "vstIncompatible";
    case InsertStatus::Error: return "vstError";
    case InsertStatus::Window: return "vstWindow";
    case InsertStatus::Device: return "device";
    case InsertStatus::Ok: return std::nullopt;
  }
  return std::nullopt;
}

InsertHost InsertHost::make(std::string host_name, std::shared_ptr<player::RepaintNotifier> repaint) {
  InsertHost host;
  host.host_name_ = std::move(host_name);
  host.repaint_ = std::move(repaint);
  return host;
}

InsertStatus InsertHost::begin_discovery(player::InstrumentRole, const std::optional<std::filesystem::path>&, bool) {
  // No discovery exists in this build: it did not start, and a pending one
  // is kept as it was.
  return InsertStatus::Missing;
}

InsertStatus InsertHost::poll(OutputHandle*, double) {
  // Nothing loaded, so no editor to tidy; no discovery ever pends.
  return InsertStatus::Ok;
}

InsertStatus InsertHost::sync_processing(OutputHandle*) {
  // Nothing loaded: nothing to prepare or publish.
  return InsertStatus::Ok;
}

InsertStatus InsertHost::select_plugin(player::InstrumentRole role, std::optional<player::InsertState> state,
                                       OutputHandle* output) {
  // Nothing is loaded, so no class can be kept for a reload.
  if (const InsertStatus removed = unload(output); removed != InsertStatus::Ok) return InsertStatus::Device;
  saved_ = std::move(state);
  if (!saved_) return InsertStatus::Ok;
  return begin_discovery(role, std::nullopt, false);
}

InsertStatus InsertHost::unload(OutputHandle*) {
  // With nothing loaded the output holds no processing object of ours.
  discovery_pending_ = false;
  close_editor();
  saved_.reset();
  return InsertStatus::Ok;
}

Result<std::optional<player::InsertState>, InsertStatus> InsertHost::insert_state() const {
  if (discovery_pending_) return std::unexpected(InsertStatus::Error);
  return saved_;
}

Result<std::optional<InsertCapture>, InsertStatus> InsertHost::capture_state() const {
  if (discovery_pending_ || (saved_ && !saved_->bypassed)) return std::unexpected(InsertStatus::Missing);
  return std::optional<InsertCapture>{};
}

InsertStatus InsertHost::open_editor(double) { return InsertStatus::Missing; }

void InsertHost::close_editor() {}

}  // namespace qz::audio_output
