#include "player-kit/panel/sound/program_catalog.hpp"

#include <utility>

namespace qz::player_kit::sound {

ProgramCatalog::ProgramCatalog(sound_design::ProgramListing listing)
    : listing_(std::move(listing)), scanning_(listing_.worker.has_value()) {}

ProgramCatalog::ProgramCatalog(sound_design::ProgramList initial, bool scanning) : scanning_(scanning) {
  listing_.immediate = std::make_shared<const sound_design::ProgramList>(std::move(initial));
  listing_.result = std::make_shared<sound_design::ProgramListCell>();
  listing_.stop = std::make_shared<std::atomic<bool>>(false);
}

const sound_design::ProgramList& ProgramCatalog::in_use() const noexcept {
  // The cell keeps the list it was given for as long as the listing lives.
  if (const std::shared_ptr<const sound_design::ProgramList> complete = listing_.result->get()) return *complete;
  return *listing_.immediate;
}

bool ProgramCatalog::loading() const noexcept { return scanning_ && listing_.result->get() == nullptr; }

bool ProgramCatalog::publish(sound_design::ProgramList complete) {
  // The worker is the only writer of its listing's cell.
  if (listing_.worker) return false;
  if (claimed_.test_and_set(std::memory_order_acq_rel)) return false;
  listing_.result->set(std::make_shared<const sound_design::ProgramList>(std::move(complete)));
  return true;
}

SharedCatalog sources(sound_design::ProgramSourceKind kind) {
  return std::make_shared<ProgramCatalog>(sound_design::InstrumentPrograms::sources(kind));
}

}  // namespace qz::player_kit::sound
