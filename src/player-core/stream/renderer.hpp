#pragma once
// The output renderer: the audio side of one output of the player, the only
// place where the prepared score, the instrument and the hosted insert meet
// the sample buffers. It holds the consumer ends of the output's mailboxes
// and the leases on their newest values, the cursor's place in the loop, the
// key state and the consumer end of the audition ring; the producer ends are
// the `OutputLink` made next to it, through which the preparation worker
// publishes (always the instrument before the render state).
//
// One thread owns a renderer at a time (built where the output opens, then
// moved to the device thread or kept by an offline driver). Its render
// calls never allocate, free, lock or block: values are swapped only
// between sub-blocks, ended leases hand their values back to the mailbox
// slots, and the producers free them (`OutputLink::reclaim`).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/result.hpp"
#include "player-core/hosting/insert_processing.hpp"
#include "player-core/parts/score.hpp"
#include "player-core/session/document/document.hpp"
#include "player-core/stream/audition.hpp"
#include "player-core/stream/cursor.hpp"
#include "player-core/stream/insert.hpp"
#include "player-core/stream/voice.hpp"
#include "sync-core/channel/owned/mailbox.hpp"
#include "sync-core/output_level.hpp"

namespace qz::player {

inline constexpr std::size_t kMaxSubBlockFrames = 512;
inline constexpr std::size_t kOfflineBlockFrames = 256;
inline constexpr float kMeterFloor = 5e-4F;
inline constexpr std::uint32_t kMeterChecksPerSecond = 45;
inline constexpr std::string_view kAudioPortClosed = "Audio port closed";

// The value of the render-state mailbox.
struct RenderState {
  std::array<Channel, kKitChannels> mix{};
  SharedScore score;
  std::uint64_t generation = 0;
};

// The value of the instrument mailbox: the audition stream with its own
// voice, then the cursor's voice, built from one role, rate and sound.
struct InstrumentBundle {
  AuditionStream audition;
  InstrumentVoice cursor;

  [[nodiscard]] static Result<InstrumentBundle, std::string> make(InstrumentRole role, std::uint32_t sample_rate,
                                                                  const Sound& sound);
};

// The patch the output's current instruments were built from; none at
// creation. Shared among the copies of one link and used by the preparing
// side only, under its lock.
struct InstrumentIdentity {
  std::mutex lock;
  std::optional<sound_design::ProgramKey> patch;
};

// The producer side of one output.
struct OutputLink {
  sync::MailboxProducer<InstrumentBundle> instruments;
  sync::MailboxProducer<RenderState> render_states;
  std::shared_ptr<InstrumentIdentity> identity;
  std::shared_ptr<AuditionRing> audition_ring;
  std::uint32_t sample_rate = 0;
  InstrumentRole role = InstrumentRole::keys;
  bool default_sound = false;

  // Frees everything the renderer has handed back. Preparing side.
  void reclaim();
};

struct AuditionHandle {
  // Queues one audition command for the output: false when it does not suit
  // the role, the output is closed, or the ring is full or busy.
  static bool send(const OutputLink& link, const sync::AuditionCommand& command);
};

// How render_chunk treats the insert event list.
enum class InsertMode : std::uint8_t { None, Continuing, Fresh };

// Asks for a meter repaint; served by the output threads.
using MeterSignal = std::function<void()>;

// What the output start-up hands a renderer built for a device stream.
struct DeviceSetup {
  sync::MailboxConsumer<InsertHandoff> insert_mailbox;
  std::shared_ptr<sync::OutputLevel> level;
  std::shared_ptr<const MeterSignal> meter;
};

class OutputRenderer {
 public:
  struct Made;
  static Made make(InstrumentRole role, std::uint32_t sample_rate);

  OutputRenderer(OutputRenderer&&) noexcept = default;
  OutputRenderer& operator=(OutputRenderer&&) noexcept = default;

  // Renders one sub-block into the two slices.
  void render_chunk(const HostTransport& transport, std::span<float> left, std::span<float> right, bool audition,
                    InsertEvents* list, InsertMode mode) noexcept;
  // Renders one device chunk in sub-blocks of at most 512 frames, then the
  // output level and the meter cadence. Needs the device part.
  void render(std::span<float> left, std::span<float> right) noexcept;

  // The plug-in's chunk step: takes newer leases, renders the cursor and
  // audition (drained instead when not real time) into the two slices and
  // publishes the cursor. The played notes are added to `sink` after what
  // it holds already; its header is left alone.
  void render_hosted_chunk(const HostTransport& transport, bool realtime, InsertEvents* sink, std::span<float> left,
                           std::span<float> right) noexcept;
  // After a host's stop or deactivation: with an instrument leased, releases
  // the pedal and every sounding key at offset 0 into `sink` and stops the
  // instrument's notes, restarts the cursor from position 0 and drops
  // queued audition commands.
  void reset_playback(InsertEvents* sink) noexcept;

  void attach_device(DeviceSetup setup);

  const CursorState& cursor() const noexcept { return cursor_; }
  std::uint64_t meter_countdown() const noexcept { return device_ ? device_->meter_countdown : 0; }

 private:
  struct Device {
    sync::MailboxConsumer<InsertHandoff> insert_mailbox;
    std::unique_ptr<InsertEvents> insert_events;
    std::shared_ptr<sync::OutputLevel> level;
    std::shared_ptr<const MeterSignal> meter;
    std::optional<sync::MailboxLease<InsertHandoff>> insert_lease;
    std::uint64_t meter_countdown = 0;
    std::uint32_t sample_rate = 0;
    float current_gain = 0.0F;
  };

  OutputRenderer(sync::MailboxConsumer<InstrumentBundle> instruments, sync::MailboxConsumer<RenderState> states,
                 std::shared_ptr<AuditionRing> ring, std::uint32_t sample_rate)
      : instrument_mailbox_(std::move(instruments)),
        render_mailbox_(std::move(states)),
        audition_ring_(std::move(ring)),
        sample_rate_(sample_rate) {}

  void take_leases() noexcept;
  // The leased take and audition into the chunk (silence without a lease);
  // `audition` false drains the audition ring instead of playing it.
  void render_leased(const HostTransport& transport, bool audition, InsertEvents* list, std::span<float> left,
                     std::span<float> right) noexcept;

  CursorState cursor_;
  sync::MailboxConsumer<InstrumentBundle> instrument_mailbox_;
  sync::MailboxConsumer<RenderState> render_mailbox_;
  std::shared_ptr<AuditionRing> audition_ring_;
  std::optional<sync::MailboxLease<InstrumentBundle>> instrument_lease_;
  std::optional<sync::MailboxLease<RenderState>> render_lease_;
  std::uint32_t sample_rate_ = 0;
  std::optional<Device> device_;
};

struct OutputRenderer::Made {
  OutputLink link;
  OutputRenderer renderer;
};

}  // namespace qz::player
