/*
 * Renders one output. Both render_chunk and render_hosted_chunk first take new leases and then
 * meet in render_leased, which plays the cursor and the audition from the leased instrument and
 * score. For a device, render cuts the buffers into sub-blocks, passes each through render_chunk
 * and the hosted insert, then applies level and meter to the whole. cursor_ lives outside the
 * leases, so its held keys outlast a swap of instrument. attach_device must run before render,
 * which checks for it.
 */
#include "player-core/stream/renderer.hpp"

#include <algorithm>

#include "base/check.hpp"

namespace qz::player {

Result<InstrumentBundle, std::string> InstrumentBundle::make(InstrumentRole role, std::uint32_t sample_rate,
                                                             const Sound& sound) {
  auto cursor = InstrumentVoice::make(role, sample_rate, sound);
  if (!cursor) return std::unexpected(std::move(cursor.error()));
  auto audition = AuditionStream::make(role, sample_rate, sound);
  if (!audition) return std::unexpected(std::move(audition.error()));
  return InstrumentBundle{std::move(*audition), std::move(*cursor)};
}

void OutputLink::reclaim() {
  (void)instruments.reclaim();
  (void)render_states.reclaim();
}

bool AuditionHandle::send(const OutputLink& link, const sync::AuditionCommand& command) {
  // The ring is shared with the link and outlives the renderer, so the closed mailbox is the sign
  // that nobody reads it any more.
  if (!audition::accepts(command, link.role) || link.render_states.is_closed()) return false;
  const sync::RingEntry entry = sync::to_entry(command);
  return link.audition_ring->push(std::span(&entry, 1)) == 1;
}

OutputRenderer::Made OutputRenderer::make(InstrumentRole role, std::uint32_t sample_rate) {
  auto instruments = sync::Mailbox<InstrumentBundle>::create(sync::kPlayerMailboxSlots);
  auto states = sync::Mailbox<RenderState>::create(sync::kPlayerMailboxSlots);
  auto ring = AuditionRing::create();
  OutputLink link{std::move(instruments.producer),
                  std::move(states.producer),
                  std::make_shared<InstrumentIdentity>(),
                  ring,
                  sample_rate,
                  role,
                  false};
  return Made{std::move(link), OutputRenderer(std::move(instruments.consumer), std::move(states.consumer),
                                              std::move(ring), sample_rate)};
}

void OutputRenderer::attach_device(DeviceSetup setup) {
  Device device{std::move(setup.insert_mailbox),
                std::make_unique<InsertEvents>(),
                std::move(setup.level),
                std::move(setup.meter),
                std::nullopt,
                0,
                sample_rate_,
                0.0F};
  device.current_gain = device.level->gain.load(std::memory_order_relaxed);
  device_.emplace(std::move(device));
}

void OutputRenderer::take_leases() noexcept {
  if (auto state = render_mailbox_.try_take()) {
    // Looked for only once a new state is in hand: an instrument published alone waits, and the
    // pair changes within one sub-block.
    if (auto bundle = instrument_mailbox_.try_take()) {
      QZ_CHECK(bundle->get() != nullptr, "active lease value");
      // The held keys are struck on the new voice so that they sound on across the swap. While
      // stopped, a replay would start them unasked.
      if (cursor_.sounding) cursor_.hands.replay_to_voice((*bundle)->cursor);
      instrument_lease_ = std::move(*bundle);  // the old lease ends here
    }
    // Also reached when only the state is new, so a mix change needs no new instrument.
    if (instrument_lease_) {
      InstrumentBundle& b = **instrument_lease_;
      if (KitStream* kit = b.cursor.kit()) kit->apply_channels((*state)->mix);
      if (KitStream* kit = b.audition.voice().kit()) kit->apply_channels((*state)->mix);
    }
    // Moved last, since the mix is read through state above.
    render_lease_ = std::move(*state);
  }
}

void OutputRenderer::render_chunk(const HostTransport& transport, std::span<float> left, std::span<float> right,
                                  bool audition, InsertEvents* list, InsertMode mode) noexcept {
  take_leases();

  if (mode == InsertMode::None) list = nullptr;
  if (list != nullptr) {
    list->transport = 1;
    list->position = cursor_.position();
    list->has_tempo = render_lease_ ? 1 : 0;
    list->tempo = render_lease_ ? static_cast<double>((*render_lease_)->score->tempo) : 0.0;
    list->playing = transport.playing ? 1 : 0;
    list->count = 0;
    list->overflow = 0;
    // A fresh insert has not heard the notes already held. Replayed at offset 0 before the cursor
    // renders, they stay ahead of this sub-block's own events, as push keeps equal offsets in call
    // order.
    if (mode == InsertMode::Fresh && cursor_.sounding) cursor_.hands.replay_to_insert(*list);
  }

  render_leased(transport, audition, list, left, right);
}

void OutputRenderer::render_leased(const HostTransport& transport, bool audition, InsertEvents* list,
                                   std::span<float> left, std::span<float> right) noexcept {
  // The audition ring is left alone here, so commands sent before the first leases stay queued.
  if (!instrument_lease_ || !render_lease_) {
    std::fill(left.begin(), left.end(), 0.0F);
    std::fill(right.begin(), right.end(), 0.0F);
    return;
  }
  InstrumentBundle& bundle = **instrument_lease_;
  const RenderState& state = **render_lease_;
  QZ_CHECK(state.score != nullptr, "active lease value");
  CursorStream::render(cursor_, bundle.cursor, *state.score, state.generation, transport, left, right, list);
  if (audition) {
    bundle.audition.render(*audition_ring_, left, right, list);
  } else {
    // Dropped, or old commands would sound once audition is on again.
    bundle.audition.drain(*audition_ring_);
  }
  audition_ring_->generation.store(state.generation, std::memory_order_relaxed);
  audition_ring_->position.store(cursor_.position(), std::memory_order_relaxed);
}

void OutputRenderer::render(std::span<float> left, std::span<float> right) noexcept {
  QZ_CHECK(device_.has_value(), "the device renderer has its device part");
  Device& d = *device_;
  const bool playing = d.level->playing.load(std::memory_order_relaxed) != 0;
  const HostTransport transport{std::nullopt, std::nullopt, playing};
  // Rounds up: 1000 frames give (1000 + 511) / 512 = 2 sub-blocks, of 512 and 488 frames.
  const std::size_t blocks = right.empty() ? 0
                                           : std::min((left.size() + kMaxSubBlockFrames - 1) / kMaxSubBlockFrames,
                                                      (right.size() + kMaxSubBlockFrames - 1) / kMaxSubBlockFrames);
  for (std::size_t i = 0; i < blocks; ++i) {
    const std::size_t from = i * kMaxSubBlockFrames;
    const auto l = left.subspan(from, std::min(kMaxSubBlockFrames, left.size() - from));
    const auto r = right.subspan(from, std::min(kMaxSubBlockFrames, right.size() - from));
    bool fresh = false;
    if (auto taken = d.insert_mailbox.try_take()) {
      d.insert_lease = std::move(*taken);
      fresh = true;
    }
    // A handoff with no processor turns the insert off, and the dry path below runs.
    InsertProcessing* processor = d.insert_lease ? (*d.insert_lease)->processor.get() : nullptr;
    if (processor != nullptr) {
      render_chunk(transport, l, r, true, d.insert_events.get(), fresh ? InsertMode::Fresh : InsertMode::Continuing);
      // A failed block keeps the dry part; the processor raised its fault flag.
      (void)processor->process(*d.insert_events, l, r);
    } else {
      render_chunk(transport, l, r, true, nullptr, InsertMode::None);
    }
  }
  sync::OutputLevel::apply(*d.level, left, right, d.current_gain, d.sample_rate);

  // Counts in frames: at 48000 a check sets 48000 / 45 = 1066, a chunk of 1000 leaves 66, and the
  // next chunk of 1000 checks again.
  if (d.meter_countdown > left.size()) {
    d.meter_countdown -= left.size();
    return;
  }
  d.meter_countdown = 0;
  const float peak = d.level->peak.load(std::memory_order_relaxed);
  // While stopped and quiet the countdown stays 0, so the next chunk looks at the peak again.
  // Written as a negation, the test also treats a NaN peak as quiet.
  if (!playing && !(peak > kMeterFloor)) return;
  d.meter_countdown = d.sample_rate / kMeterChecksPerSecond;
  // Calling an empty std::function throws, which would end the program in this noexcept method, so
  // the function is tested as well as the pointer.
  if (d.meter && *d.meter) (*d.meter)();
}

void OutputRenderer::render_hosted_chunk(const HostTransport& transport, bool realtime, InsertEvents* sink,
                                         std::span<float> left, std::span<float> right) noexcept {
  take_leases();
  render_leased(transport, realtime, sink, left, right);
}

void OutputRenderer::reset_playback(InsertEvents* sink) noexcept {
  if (!instrument_lease_) return;
  InstrumentBundle& bundle = **instrument_lease_;
  // This also empties the key slots, so a later swap has no held keys to replay.
  cursor_.hands.release_all(bundle.cursor, sink, true, 0);
  cursor_.sounding = false;
  cursor_.frame = 0;
  cursor_.next_entry = 0;
  cursor_.frames_per_quarter = 0.0;
  cursor_.cursor_bound = false;
  cursor_.cursor_generation = 0;
  bundle.audition.drain(*audition_ring_);
}

}  // namespace qz::player
