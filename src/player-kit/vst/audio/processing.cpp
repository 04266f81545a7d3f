/*
 * Turns one host process block into rendered chunks. The walk over the Volume points cuts the
 * block at each kept point, every segment goes through `render_chunk`, which works out its musical
 * position, and `ProcessingState::render` produces the audio, applies the gain and sends out the
 * notes. Gain, play flag, follow flag and reset request are atomics shared through the links,
 * while the renderer, current gain and expected position carry over from chunk to chunk, so chunks
 * must be rendered in time order.
 */
#include "player-kit/vst/audio/processing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace qz::player_kit::vst {

void ProcessingState::render(TransportSnapshot chunk, bool offline, const PluginEventSink& sink, std::span<float> left,
                             std::span<float> right) noexcept {
  player::InsertEvents& list = *events;
  // The list is reused for every chunk; without clearing it, the notes of the last chunk would be
  // sent again.
  list.count = 0;
  list.overflow = 0;
  // The exchange takes the request and clears it in one step, so several requests between two
  // chunks cause one reset and none is lost.
  if (links.reset->exchange(0) != 0) {
    renderer.reset_playback(&list);
    current_gain = links.level->gain.load(std::memory_order_relaxed);
    // After a reset the host's next position is taken as it stands, not pulled to where the old
    // playback ended.
    expected_position.reset();
  }
  if (links.follow->load(std::memory_order_relaxed) != 0) {
    links.level->playing.store(chunk.playing ? 1 : 0, std::memory_order_relaxed);
    // Pulls a slightly rounded host position back to where the last chunk ended. With an end at
    // 1.02 quarters, a report of 1.0205 is within 4/1920 (about 0.0021) and becomes 1.02, while
    // 1.03 is kept and counts as a relocation.
    if (chunk.playing && chunk.has_position && expected_position &&
        std::fabs(chunk.position - *expected_position) <= kHostPositionJitter) {
      chunk.position = *expected_position;
    }
    expected_position.reset();
    // Without a tempo the end cannot be computed and stays empty. For example, 480 frames at 48000
    // Hz and tempo 120 add 480 * 120 / (60 * 48000) = 0.02 quarters.
    if (chunk.playing && chunk.has_position && chunk.has_tempo) {
      expected_position =
          chunk.position + static_cast<double>(left.size()) * chunk.tempo / (60.0 * static_cast<double>(sample_rate));
    }
  } else {
    // When not following, the shared play flag decides instead of the host, and an offline render
    // stays stopped.
    chunk.playing = links.level->playing.load(std::memory_order_relaxed) != 0 && !offline;
    chunk.has_position = false;
    chunk.has_tempo = false;
  }
  const player::HostTransport transport{chunk.has_position ? std::optional(chunk.position) : std::nullopt,
                                        chunk.has_tempo ? std::optional(chunk.tempo) : std::nullopt, chunk.playing};
  renderer.render_hosted_chunk(transport, !offline, &list, left, right);
  sync::OutputLevel::apply(*links.level, left, right, current_gain, sample_rate);
  sink.push_all(list);
}

std::optional<OutputBuffers> OutputBuffers::from_process_data(const vst3::ProcessData& data) noexcept {
  const auto aligned = [](const void* p, std::uintptr_t to) { return reinterpret_cast<std::uintptr_t>(p) % to == 0; };
  if (data.numSamples <= 0 || data.symbolicSampleSize != vst3::kSample32 || data.numOutputs != 1) return std::nullopt;
  if (data.outputs == nullptr || !aligned(data.outputs, 8)) return std::nullopt;
  vst3::AudioBusBuffers& bus = data.outputs[0];
  if (bus.numChannels != 2 || bus.channelBuffers32 == nullptr || !aligned(bus.channelBuffers32, 8)) return std::nullopt;
  float* left = bus.channelBuffers32[0];
  float* right = bus.channelBuffers32[1];
  if (left == nullptr || right == nullptr || !aligned(left, 4) || !aligned(right, 4)) return std::nullopt;
  const auto frames = static_cast<std::size_t>(data.numSamples);
  const std::uintptr_t span = 4 * static_cast<std::uintptr_t>(frames);
  const auto l = reinterpret_cast<std::uintptr_t>(left);
  const auto r = reinterpret_cast<std::uintptr_t>(right);
  // Makes sure that neither channel's end address wraps around, which the distance check below
  // relies on.
  if (l > UINTPTR_MAX - span || r > UINTPTR_MAX - span) return std::nullopt;
  // The channels must not overlap: 256 frames take 1024 bytes, so the two starts must lie at least
  // 1024 bytes apart.
  if ((l > r ? l - r : r - l) < span) return std::nullopt;
  return OutputBuffers{&bus, left, right, frames};
}

void OutputBuffers::write_silence() const noexcept {
  std::fill(left, left + frames, 0.0F);
  std::fill(right, right + frames, 0.0F);
  // One bit per channel: 1 for left and 2 for right.
  bus->silenceFlags = 3;
}

namespace audio {
namespace {

// The walk over the first parameter-0 queue: `split(offset)` runs before
// the gain target takes each kept point's value.
template <class Split>
void walk_volume_points(vst3::IParameterChanges* changes, std::size_t frames, sync::OutputLevel& level,
                        Split&& split) noexcept {
  if (changes == nullptr) return;
  const vst3::int32 count = changes->table->getParameterCount(changes);
  if (count <= 0) return;
  vst3::IParamValueQueue* queue = nullptr;
  for (vst3::int32 i = 0; i < std::min(count, kMaxQueuesRead); ++i) {
    vst3::IParamValueQueue* q = changes->table->getParameterData(changes, i);
    if (q != nullptr && q->table->getParameterId(q) == 0) {
      queue = q;
      break;
    }
  }
  if (queue == nullptr) return;
  // A block without frames still accepts a point at offset 0, so a host can change the Volume
  // without asking for audio.
  const std::int64_t limit = frames == 0 ? 1 : static_cast<std::int64_t>(frames);
  const vst3::int32 points = queue->table->getPointCount(queue);
  if (points <= 0) return;
  const std::int64_t read = std::min<std::int64_t>(points, limit);
  std::int64_t last = 0;
  for (std::int64_t i = 0; i < read; ++i) {
    vst3::int32 offset = 0;
    double value = 0.0;
    if (queue->table->getPoint(queue, static_cast<vst3::int32>(i), &offset, &value) != vst3::kResultOk) continue;
    // Skips values that are not finite and points that go backwards or past the block. Of the
    // offsets 100, 50, 200, the 50 is dropped; points at equal offsets are all kept and the last
    // value wins.
    if (!std::isfinite(value) || offset < last || offset >= limit) continue;
    // Must come before the store, so that the frames ahead of the point are rendered with the
    // earlier gain target.
    split(static_cast<std::size_t>(offset));
    level.gain.store(static_cast<float>(std::clamp(value, 0.0, 1.0)), std::memory_order_relaxed);
    last = offset;
  }
}

}  // namespace

void render_chunk(const BlockContext& block, std::size_t start, float* left, float* right,
                  std::size_t frames) noexcept {
  ProcessingState& state = *block.state;
  const double qpf =
      (block.transport.has_tempo ? block.transport.tempo : 0.0) / (static_cast<double>(state.sample_rate) * 60.0);
  TransportSnapshot chunk = block.transport;
  // The block's own position holds for its first chunk. Later chunks need a tempo to move it
  // forward; without one their position is unknown and is withheld.
  if (start == 0 || qpf > 0.0) {
    chunk.position = block.transport.position + static_cast<double>(start) * qpf;
  } else {
    chunk.has_position = false;
  }
  const PluginEventSink sink{block.events, static_cast<std::int64_t>(start), block.transport, qpf};
  state.render(chunk, block.offline, sink, std::span(left, frames), std::span(right, frames));
}

void apply_parameter_changes(vst3::IParameterChanges* changes, std::size_t frames,
                             const std::shared_ptr<sync::OutputLevel>& level) noexcept {
  walk_volume_points(changes, frames, *level, [](std::size_t) {});
}

void render_into_outputs(const BlockContext& block, vst3::IParameterChanges* changes,
                         const OutputBuffers& out) noexcept {
  std::size_t pos = 0;
  // Points at 100 and 300 in a block of 512 frames give chunks 0 to 100, 100 to 300 and 300 to
  // 512. A point at the current position changes the gain target without an empty chunk.
  walk_volume_points(changes, out.frames, *block.state->links.level, [&](std::size_t offset) {
    if (pos < offset) {
      render_chunk(block, pos, out.left + pos, out.right + pos, offset - pos);
      pos = offset;
    }
  });
  if (pos < out.frames) render_chunk(block, pos, out.left + pos, out.right + pos, out.frames - pos);
  const auto silent = [&](const float* channel) {
    return std::all_of(channel, channel + out.frames, [](float v) { return v == 0.0F; });
  };
  out.bus->silenceFlags = (silent(out.left) ? 1U : 0U) | (silent(out.right) ? 2U : 0U);
}

// Renders a block whose audio is thrown away: the scratch buffers are overwritten by each chunk,
// but playback moves on and notes still reach the host. Segments longer than the scratch are cut
// further, so 1200 frames without points run as 512, 512 and 176.
void render_block(const BlockContext& block, vst3::IParameterChanges* changes, std::size_t frames) noexcept {
  std::array<float, kScratchFrames> left{};
  std::array<float, kScratchFrames> right{};
  std::size_t pos = 0;
  const auto scratch_range = [&](std::size_t from, std::size_t to) {
    while (from < to) {
      const std::size_t n = std::min(kScratchFrames, to - from);
      render_chunk(block, from, left.data(), right.data(), n);
      from += n;
    }
  };
  walk_volume_points(changes, frames, *block.state->links.level, [&](std::size_t offset) {
    if (pos < offset) {
      scratch_range(pos, offset);
      pos = offset;
    }
  });
  scratch_range(pos, frames);
}

}  // namespace audio
}  // namespace qz::player_kit::vst
