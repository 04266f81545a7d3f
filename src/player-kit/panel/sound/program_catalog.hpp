#pragma once
// The instrument programs the sound panel lists for one role's source: an
// initial list, available at once, and a slot for the complete list that a
// scan may fill once when it ends. The panel reads the list in use each
// frame without waiting. This build reads no preset folders, so `sources`
// starts no scan: its catalog holds the source's built-in programs and is
// never loading. The UI thread reads; a scan, when one exists, publishes
// from its own thread.

#include <atomic>
#include <memory>

#include "sound-design-core/program/catalog.hpp"

namespace qz::player_kit::sound {

class ProgramCatalog {
 public:
  // `scanning`: a scan was started and will publish the complete list.
  ProgramCatalog(sound_design::ProgramList initial, bool scanning);

  // The complete list once published, else the initial list.
  [[nodiscard]] const sound_design::ProgramList& in_use() const noexcept;
  // A scan was started and has not published yet.
  [[nodiscard]] bool loading() const noexcept;
  // Sets the complete list and ends the scan; a second call is refused (false).
  [[nodiscard]] bool publish(sound_design::ProgramList complete);

 private:
  sound_design::ProgramList initial_;
  sound_design::ProgramList complete_;
  std::atomic_flag claimed_;
  std::atomic<bool> published_{false};
  bool scanning_ = false;
};

using SharedCatalog = std::shared_ptr<ProgramCatalog>;

// The catalog of a source kind as this build has it (see above).
[[nodiscard]] SharedCatalog sources(sound_design::ProgramSourceKind kind);

}  // namespace qz::player_kit::sound
