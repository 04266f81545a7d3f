#pragma once
// The one-shot maker of the hosted plug-in's offline processor that a WAV
// export may be given (the standalone program with a plug-in loaded).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "player-core/hosting/insert_processing.hpp"

namespace qz::player_kit::performance_file {

// The hosted plug-in's processor for the offline render of a WAV export,
// given the render's sample rate: a processor, none (render without the
// insert) or a failure text. Called once, on the job's thread.
using OfflineInsertFactory =
    std::move_only_function<Result<std::unique_ptr<player::InsertProcessing>, std::string>(std::uint32_t)>;

}  // namespace qz::player_kit::performance_file
