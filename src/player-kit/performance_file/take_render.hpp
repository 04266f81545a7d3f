#pragma once
// The offline render of a take for the WAV export: the prepared part played
// once through its own instrument voice and cursor, then (when a plug-in is
// hosted) through the insert's offline processor, then the output gain,
// faster than real time, into the float WAV writer. The insert's latency is
// rendered on and dropped from the front, so the file holds exactly the
// part's length. Runs on the file job's thread and shares nothing with the
// audio device.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "player-core/parts/score.hpp"
#include "player-core/session/document/document.hpp"
#include "player-kit/performance_file/float_wav.hpp"
#include "player-kit/performance_file/insert_factory.hpp"

namespace qz::player_kit {

inline constexpr std::uint32_t kMaxInsertLatency = 131072;
inline constexpr std::size_t kRenderBlockFrames = 512;
inline constexpr std::string_view kUnsupportedDelay = "Unsupported plug-in delay";
inline constexpr std::string_view kInvalidOutputGain = "Invalid output gain";

// Renders the part at `sample_rate` with output gain `gain` (0..=1) and the
// take's sound into `output` as a float WAV; the part's length in frames.
[[nodiscard]] Result<std::uint64_t, std::string> render_take_wav(
    BufferedWriter& output, const player::Score& score, std::uint32_t sample_rate, float gain,
    const player::Settings& take, std::optional<performance_file::OfflineInsertFactory> factory);

}  // namespace qz::player_kit
