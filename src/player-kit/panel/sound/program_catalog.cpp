#include "player-kit/panel/sound/program_catalog.hpp"

#include <utility>

namespace qz::player_kit::sound {

ProgramCatalog::ProgramCatalog(sound_design::ProgramList initial, bool scanning)
    : initial_(std::move(initial)), scanning_(scanning) {}

const sound_design::ProgramList& ProgramCatalog::in_use() const noexcept {
  return published_.load(std::memory_order_acquire) ? complete_ : initial_;
}

bool ProgramCatalog::loading() const noexcept { return scanning_ && !published_.load(std::memory_order_acquire); }

bool ProgramCatalog::publish(sound_design::ProgramList complete) {
  // The list is written before the release store and never again, so a
  // reader that sees the flag reads a finished list.
  if (claimed_.test_and_set(std::memory_order_acq_rel)) return false;
  complete_ = std::move(complete);
  published_.store(true, std::memory_order_release);
  return true;
}

SharedCatalog sources(sound_design::ProgramSourceKind kind) {
  return std::make_shared<ProgramCatalog>(sound_design::InstrumentPrograms::local_catalog(kind), false);
}

}  // namespace qz::player_kit::sound
