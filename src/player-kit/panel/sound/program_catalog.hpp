#pragma once
// The instrument programs the sound panel lists for one role's source: an
// initial list, available at once, and a slot for the complete list that a
// scan fills once when it ends. `sources` backs the catalog with the
// source's program listing, whose worker reads the companion preset folder
// and stores the catalog followed by the presets found there. The panel
// reads the list in use each frame without waiting. The UI thread reads;
// the scan publishes from its own thread. Releasing the last reference stops
// the scan and waits for its thread, so it is done outside the UI memory.

#include <atomic>
#include <memory>

#include "sound-design-core/program/catalog.hpp"

namespace qz::player_kit::sound {

class ProgramCatalog {
 public:
  // A listing from `InstrumentPrograms::sources`; loading while its worker
  // runs (a listing whose worker could not start never loads).
  explicit ProgramCatalog(sound_design::ProgramListing listing);
  // A catalog without a worker; `scanning`: `publish` will give the
  // complete list.
  ProgramCatalog(sound_design::ProgramList initial, bool scanning);

  // The complete list once published, else the initial list.
  [[nodiscard]] const sound_design::ProgramList& in_use() const noexcept;
  // A scan was started and has not published yet.
  [[nodiscard]] bool loading() const noexcept;
  // Sets the complete list and ends the scan; a second call, or a call on a
  // catalog whose worker publishes, is refused (false).
  [[nodiscard]] bool publish(sound_design::ProgramList complete);

 private:
  sound_design::ProgramListing listing_;
  std::atomic_flag claimed_;
  bool scanning_ = false;
};

using SharedCatalog = std::shared_ptr<ProgramCatalog>;

// The catalog of a source kind: its built-in programs at once, the presets
// of its companion folder once the listing's worker has read them.
[[nodiscard]] SharedCatalog sources(sound_design::ProgramSourceKind kind);

}  // namespace qz::player_kit::sound
