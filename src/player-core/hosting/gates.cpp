/*
 * Runs one block of the hosted insert: note events are worked out, the plug-in renders into a
 * scratch buffer, and the result is faded into the part's signal. Three records per key drive the
 * notes: `keys` is what the input asks for, `sent` what this block's list leads to, and
 * `committed` what the plug-in had after the last block it processed. Only a processed block moves
 * `committed` forward, so a skipped one is made up for by comparing again. The scratch keeps the
 * dry signal intact until the output is known to be usable.
 */
#include "player-core/hosting/gates.hpp"

#include <algorithm>
#include <cmath>

#include "base/convert.hpp"

namespace qz::player {

// A full list drops the event and asks for a reset, leaving `sent` as it was. The velocity comes
// from `keys`, so the gate must be updated before a note-on is queued. The key doubles as note id,
// which pairs each note-off with its note-on.
void NoteGates::queue(std::uint8_t key, bool on, std::int32_t offset) noexcept {
  if (count == kMaxPluginNoteEvents) {
    reset = 1;
    return;
  }
  const float velocity = on ? static_cast<float>(keys[key].velocity) / 127.0F : 0.0F;
  events[count++] = PluginNoteEvent{offset, velocity, key, 0, key, on ? std::uint8_t{0} : std::uint8_t{1}};
  sent[key] = on ? 1 : 0;
}

// Queues an event only when the wanted state differs from the sent one, so repeated calls add
// nothing.
void NoteGates::sync_key(std::uint8_t key, std::int32_t offset) noexcept {
  const bool wanted = keys[key].channels != 0 || keys[key].sustained != 0;
  if (wanted != (sent[key] != 0)) queue(key, wanted, offset);
}

namespace gates {

std::span<const PluginNoteEvent> translate_events(NoteGates& g, const InsertEvents& input, std::size_t frames,
                                                  bool active) noexcept {
  g.count = 0;
  g.reset = input.overflow;
  // Starts from what the plug-in really has; changes listed for a block it did not process are
  // forgotten here and found again below.
  g.sent = g.committed;
  for (std::size_t k = 0; k < kGateKeys; ++k) {
    const auto key = static_cast<std::uint8_t>(k);
    // Differences left from earlier blocks go out at offset 0. While bypassed, sounding keys are
    // released instead, but `keys` goes on following the input so they can return.
    if (active) {
      g.sync_key(key, 0);
    } else if (g.sent[k] != 0) {
      g.queue(key, false, 0);
    }
  }
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(input.count, kMaxInsertEvents));
  for (std::size_t i = 0; i < n; ++i) {
    const InsertEvent& e = input.events[i];
    const auto bit = static_cast<std::uint16_t>(1U << std::min<std::uint8_t>(e.channel, 15));
    // An event at or past the block's end still updates the gates; the comparison at the next
    // block's start sends it.
    const bool in_block = e.offset < frames;
    const auto offset = static_cast<std::int32_t>(std::min<std::uint64_t>(e.offset, kMaxInsertBlockFrames));
    switch (e.kind) {
      case kInsertNoteOn: {
        if (e.key >= kGateKeys) break;
        KeyGate& gate = g.keys[e.key];
        gate.channels = static_cast<std::uint16_t>(gate.channels | bit);
        gate.sustained = 0;
        gate.velocity = e.velocity;
        if (active && in_block) {
          // A key already sounding is released first, so the plug-in gets a new strike.
          if (g.sent[e.key] != 0) g.queue(e.key, false, offset);
          g.queue(e.key, true, offset);
        }
        break;
      }
      case kInsertNoteOff: {
        if (e.key >= kGateKeys) break;
        KeyGate& gate = g.keys[e.key];
        gate.channels = static_cast<std::uint16_t>(gate.channels & ~bit);
        if ((g.pedal & 1U) != 0 && e.channel != 15) gate.sustained = 1;
        if (active && in_block) g.sync_key(e.key, offset);
        break;
      }
      // Any other kind is handled as the pedal, with its value in `key`: bit 0 set means down.
      // Letting it up ends the keys that only the pedal held.
      default: {
        g.pedal = e.key;
        if ((g.pedal & 1U) != 0) break;
        for (std::size_t k = 0; k < kGateKeys; ++k) {
          g.keys[k].sustained = 0;
          if (active && in_block) g.sync_key(static_cast<std::uint8_t>(k), offset);
        }
        break;
      }
    }
  }
  // Some events were lost, so the gates can't be relied on. The list is dropped and all gates
  // cleared; comparing with `committed` then gives one note-off per held key, at most 128, which
  // fits the list.
  if (g.reset != 0) {
    g.count = 0;
    g.keys.fill(KeyGate{});
    g.pedal = 0;
    g.sent = g.committed;
    for (std::size_t k = 0; k < kGateKeys; ++k) g.sync_key(static_cast<std::uint8_t>(k), 0);
  }
  return std::span<const PluginNoteEvent>(g.events.data(), g.count);
}

}  // namespace gates

// The mix starts at its end value, so a new processor does not fade in. The initialisers read the
// members `bypass_` and `insert_`, because the parameters have been moved from by then; both must
// stay declared before `wet_` and `instrument_`.
InsertProcessor::InsertProcessor(std::shared_ptr<InsertPlugin> insert, std::uint32_t sample_rate, SharedFlag bypass,
                                 SharedFlag fault, bool offline)
    : insert_(std::move(insert)),
      gates_(std::make_unique<NoteGates>()),
      bypass_(std::move(bypass)),
      fault_(std::move(fault)),
      sample_rate_(sample_rate),
      scratch_(std::make_unique<std::array<float, 2 * kMaxInsertBlockFrames>>()),
      wet_(bypass_->load() != 0 ? 0.0F : 1.0F),
      instrument_(insert_->is_instrument()),
      offline_(offline) {}

std::uint32_t InsertProcessor::latency() { return insert_->latency_samples().value_or(0); }

Result<void, std::string> InsertProcessor::process(const InsertEvents& input, std::span<float> left,
                                                   std::span<float> right) noexcept {
  const std::size_t frames = std::min(left.size(), right.size());
  if (frames < 1 || frames > kMaxInsertBlockFrames) return std::unexpected(std::string(kUnexpectedInsertBlock));
  const bool bypassed = bypass_->load(std::memory_order_relaxed) != 0;
  std::span<const PluginNoteEvent> events;
  if (instrument_) {
    // Runs even when bypassed, so the gates miss no event, and pending note-offs still reach the
    // plug-in after the fade has ended.
    events = gates::translate_events(*gates_, input, frames, !bypassed);
    if (bypassed && !(wet_ > 0.0F) && events.empty()) return {};
  } else if (bypassed && !(wet_ > 0.0F)) {
    return {};
  }

  PluginTransport transport;
  transport.sample_rate = sample_rate_;
  transport.tempo = input.has_tempo != 0 ? input.tempo : kDefaultInsertTempo;
  transport.position_quarters = input.transport != 0 ? input.position : 0.0;
  // 8 quarters at tempo 120 and 48000 Hz give 60 * 8 * 48000 / 120 = 192000 samples.
  transport.position_samples =
      base::round_saturate<std::int64_t>(60.0 * transport.position_quarters * sample_rate_ / transport.tempo);
  transport.playing = input.playing != 0;

  const auto plug_left = std::span(*scratch_).first(frames);
  const auto plug_right = std::span(*scratch_).subspan(frames, frames);
  if (instrument_) {
    std::fill(plug_left.begin(), plug_left.end(), 0.0F);
    std::fill(plug_right.begin(), plug_right.end(), 0.0F);
  } else {
    std::copy_n(left.begin(), frames, plug_left.begin());
    std::copy_n(right.begin(), frames, plug_right.begin());
  }
  switch (insert_->render_mix(events, transport, plug_left, plug_right, offline_)) {
    case PluginRender::Failed:
      fault_->store(1, std::memory_order_relaxed);
      return std::unexpected(std::string(kPluginProcessingFailed));
    // The dry signal stays, and neither the fade nor `committed` moves.
    case PluginRender::Skipped: return {};
    case PluginRender::Processed: break;
  }
  gates_->committed = gates_->sent;
  // At 48000 Hz this is 1/240 a frame, so a full fade takes 240 frames.
  const auto step = static_cast<float>(1.0 / (sample_rate_ * kBypassFadeSeconds));
  for (std::size_t i = 0; i < frames; ++i) {
    wet_ = bypassed ? std::max(0.0F, wet_ - step) : std::min(1.0F, wet_ + step);
    const float pl = plug_left[i];
    const float pr = plug_right[i];
    // One bad channel keeps both dry for that frame; the fade has moved on all the same, and the
    // block still succeeds.
    if (!std::isfinite(pl) || !std::isfinite(pr)) {
      fault_->store(1, std::memory_order_relaxed);
      continue;
    }
    left[i] += (pl - left[i]) * wet_;
    right[i] += (pr - right[i]) * wet_;
  }
  return {};
}

}  // namespace qz::player
