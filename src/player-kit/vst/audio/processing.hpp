#pragma once
// The audio side of the plug-in: the processing state that setupProcessing
// builds for the host's rate, the validated view of the host's output bus,
// and the render walk of one process block: Volume points split the block
// into segments, each rendered as one chunk that follows the host's tempo
// and transport. Audio thread; nothing here allocates, locks or waits.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/vst3/vst3.hpp"
#include "player-core/stream/insert.hpp"
#include "player-core/stream/renderer.hpp"
#include "player-kit/vst/controller/bridge.hpp"
#include "player-kit/vst/events/sink.hpp"

namespace qz::player_kit::vst {

inline constexpr std::size_t kScratchFrames = 512;
inline constexpr std::int32_t kMaxQueuesRead = 64;
// Hosts round their musical position: Ardour to its tick of 1/1920 of a
// quarter, so that blocks of a rolling transport seem to start up to a tick
// early or late. The cursor takes a difference of two frames for a
// relocation; a position this close to where the last chunk ended is the
// same transport carrying on.
inline constexpr double kHostPositionJitter = 4.0 / 1920.0;  // quarters

struct ProcessingState {
  player::OutputRenderer renderer;
  EngineLinks links;
  std::uint32_t sample_rate = 0;
  float current_gain = 0.0F;
  // The played notes of one chunk, before they go to the host.
  std::unique_ptr<player::InsertEvents> events = std::make_unique<player::InsertEvents>();
  // Where the last chunk of a rolling, positioned transport ended (quarters).
  std::optional<double> expected_position = std::nullopt;

  // One chunk: reset when asked, transport following, the renderer's chunk
  // step, the output level, then the chunk's events to the host.
  void render(TransportSnapshot chunk, bool offline, const PluginEventSink& sink, std::span<float> left,
              std::span<float> right) noexcept;
};

struct OutputBuffers {
  vst3::AudioBusBuffers* bus = nullptr;
  float* left = nullptr;
  float* right = nullptr;
  std::size_t frames = 0;

  // Valid only for one 32-bit stereo bus with aligned, distinct channels.
  static std::optional<OutputBuffers> from_process_data(const vst3::ProcessData& data) noexcept;
  void write_silence() const noexcept;
};

namespace audio {

// What every chunk of one block shares.
struct BlockContext {
  ProcessingState* state = nullptr;
  TransportSnapshot transport;
  bool offline = false;
  vst3::IEventList* events = nullptr;
};

void render_chunk(const BlockContext& block, std::size_t start, float* left, float* right, std::size_t frames) noexcept;
// Sets the Volume from the first parameter-0 queue without rendering.
void apply_parameter_changes(vst3::IParameterChanges* changes, std::size_t frames,
                             const std::shared_ptr<sync::OutputLevel>& level) noexcept;
void render_into_outputs(const BlockContext& block, vst3::IParameterChanges* changes,
                         const OutputBuffers& out) noexcept;
void render_block(const BlockContext& block, vst3::IParameterChanges* changes, std::size_t frames) noexcept;

}  // namespace audio
}  // namespace qz::player_kit::vst
