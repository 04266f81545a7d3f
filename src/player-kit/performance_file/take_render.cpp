/*
 * Renders a take into a float WAV in blocks of at most kRenderBlockFrames. The insert, its
 * latency, the gain and the voice are settled before the writer starts; each block then passes
 * through cursor and voice, insert, gain and writer in that order. The cursor and the current gain
 * carry over from block to block.
 */
#include "player-kit/performance_file/take_render.hpp"

#include <algorithm>
#include <vector>

#include "base/convert.hpp"
#include "player-core/stream/cursor.hpp"
#include "player-core/stream/insert.hpp"
#include "player-core/stream/voice.hpp"
#include "sync-core/output_level.hpp"

namespace qz::player_kit {

Result<std::uint64_t, std::string> render_take_wav(BufferedWriter& output, const player::Score& score,
                                                   std::uint32_t sample_rate, float gain, const player::Settings& take,
                                                   std::optional<performance_file::OfflineInsertFactory> factory) {
  std::unique_ptr<player::InsertProcessing> insert;
  std::uint64_t latency = 0;
  // The optional or the function in it may be empty, and a factory may succeed without an insert;
  // the take is then rendered dry with latency 0.
  if (factory && *factory) {
    auto made = (*factory)(sample_rate);
    if (!made) return std::unexpected(std::move(made.error()));
    insert = std::move(*made);
    if (insert) {
      latency = insert->latency();
      if (latency > kMaxInsertLatency) return std::unexpected(std::string(kUnsupportedDelay));
    }
  }
  // Negating the whole range also refuses NaN, which fails both comparisons.
  if (!(gain >= 0.0F && gain <= 1.0F)) return std::unexpected(std::string(kInvalidOutputGain));

  auto voice = player::InstrumentVoice::make(player::role_of(score.role), sample_rate, take.sound);
  if (!voice) return std::unexpected(std::move(voice.error()));
  sync::OutputLevel level;
  level.gain.store(gain, std::memory_order_relaxed);
  float current_gain = gain;

  auto wav = check_float_wav_rate(output, sample_rate);
  if (!wav) return std::unexpected(std::move(wav.error()));

  // Converts ticks to frames: 1920 ticks at 480 per quarter and tempo 120 last 2 seconds, which is
  // 96000 frames at a rate of 48000.
  const std::uint64_t length = base::round_saturate<std::uint64_t>(
      static_cast<double>(sample_rate) * static_cast<double>(score.loop_length) * 60.0 /
      (static_cast<double>(score.ticks_per_quarter) * static_cast<double>(score.tempo)));
  const std::uint64_t total = base::ticks_add_sat(length, latency);

  player::CursorState cursor;
  auto events = std::make_unique<player::InsertEvents>();
  std::vector<float> left(kRenderBlockFrames, 0.0F);
  std::vector<float> right(kRenderBlockFrames, 0.0F);
  // No block crosses the end of the part: length 1000 and latency 100 give blocks of 512, 488 and
  // 100 frames, the last with the transport stopped.
  for (std::uint64_t at = 0; at < total;) {
    const bool playing = at < length;
    std::uint64_t n = std::min<std::uint64_t>(kRenderBlockFrames, total - at);
    if (playing) n = std::min(n, length - at);
    const auto l = std::span(left).first(static_cast<std::size_t>(n));
    const auto r = std::span(right).first(static_cast<std::size_t>(n));

    events->transport = 1;
    events->position = cursor.position();
    events->has_tempo = 1;
    events->tempo = static_cast<double>(score.tempo);
    events->playing = playing ? 1 : 0;
    // One events object serves every block, so what the previous block left must be cleared.
    events->count = 0;
    events->overflow = 0;
    player::CursorStream::render(cursor, *voice, score, 0, player::HostTransport{std::nullopt, std::nullopt, playing},
                                 l, r, events.get());
    if (insert) {
      if (auto p = insert->process(*events, l, r); !p) return std::unexpected(std::move(p.error()));
    }
    sync::OutputLevel::apply(level, l, r, current_gain, sample_rate);

    // With length 1000 and latency 100, the first block loses 100 frames and 412 + 488 + 100 =
    // 1000 are written.
    const std::size_t skip = at < latency ? static_cast<std::size_t>(std::min(n, latency - at)) : 0;
    if (skip < l.size()) {
      if (auto w = check_float_wav_block(*wav, l.subspan(skip), r.subspan(skip)); !w) return std::unexpected(w.error());
    }
    at += n;
  }
  if (auto f = finish_float_wav(*wav); !f) return std::unexpected(std::move(f.error()));
  return length;
}

}  // namespace qz::player_kit
