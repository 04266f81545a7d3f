#pragma once
// Insert processing: the device-thread side of the hosted plug-in insert.
// `NoteGates` turns each sub-block's insert events into the plug-in's note
// events, keeping per key what the plug-in holds (a key held on two
// channels, or released under the sustain pedal, stays on until both let
// go); `InsertProcessor` runs the plug-in with a transport record and mixes
// its output into the part's signal with a 5 ms bypass crossfade.
//
// The plug-in itself is reached through `InsertPlugin`, which the plug-in
// host fills. A live processor only tries the plug-in's lock and skips a
// busy block; the offline one waits for it. Processing never allocates:
// the event list and the scratch are made with the processor. The bypass
// and fault flags are single bytes shared with the interface thread.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "player-core/hosting/insert_processing.hpp"
#include "player-core/stream/insert.hpp"

namespace qz::player {

inline constexpr std::size_t kMaxPluginNoteEvents = 1024;
inline constexpr std::size_t kMaxInsertBlockFrames = 512;
inline constexpr std::size_t kGateKeys = 128;
inline constexpr double kDefaultInsertTempo = 120.0;
inline constexpr double kBypassFadeSeconds = 0.005;
inline constexpr std::string_view kUnexpectedInsertBlock = "Unexpected insert block length";
inline constexpr std::string_view kPluginProcessingFailed = "Plug-in processing failed";

// The record the plug-in host turns into its note-on and note-off events.
struct PluginNoteEvent {
  std::int32_t sample_offset = 0;
  float velocity = 0.0F;  // velocity / 127 for a note-on, 0 for a note-off
  std::int32_t note_id = 0;
  std::int16_t channel = 0;
  std::int16_t pitch = 0;
  std::uint8_t kind = 0;  // 0 note-on, 1 note-off

  friend bool operator==(const PluginNoteEvent&, const PluginNoteEvent&) = default;
};
static_assert(sizeof(PluginNoteEvent) == 20);

struct KeyGate {
  std::uint16_t channels = 0;  // bit c for channel c, bit 15 for 15 and above
  std::uint8_t velocity = 0;
  std::uint8_t sustained = 0;
};

struct NoteGates {
  std::array<std::uint8_t, kGateKeys> committed{};
  std::array<std::uint8_t, kGateKeys> sent{};
  std::array<KeyGate, kGateKeys> keys{};
  std::array<PluginNoteEvent, kMaxPluginNoteEvents> events{};
  std::size_t count = 0;
  std::uint8_t pedal = 0;
  std::uint8_t reset = 0;

  void queue(std::uint8_t key, bool on, std::int32_t offset) noexcept;
  void sync_key(std::uint8_t key, std::int32_t offset) noexcept;
};

namespace gates {

// The block's plug-in note events; `active` is false while bypassed.
std::span<const PluginNoteEvent> translate_events(NoteGates& gates, const InsertEvents& input, std::size_t frames,
                                                  bool active) noexcept;

}  // namespace gates

struct PluginTransport {
  double sample_rate = 0.0;
  double tempo = kDefaultInsertTempo;
  double position_quarters = 0.0;
  std::int64_t position_samples = 0;
  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;
  bool playing = false;
};

enum class PluginRender : std::uint8_t { Processed, Skipped, Failed };

// One loaded plug-in as the host offers it, shared with the interface thread.
class InsertPlugin {
 public:
  virtual ~InsertPlugin() = default;
  virtual bool is_instrument() const noexcept = 0;
  // Takes the plug-in's lock; none when the query fails.
  [[nodiscard]] virtual std::optional<std::uint32_t> latency_samples() = 0;
  // Renders `left`/`right` in place with the events. `wait`: take the
  // plug-in's lock (offline); otherwise only try it and skip a busy block.
  virtual PluginRender render_mix(std::span<const PluginNoteEvent> events, const PluginTransport& transport,
                                  std::span<float> left, std::span<float> right, bool wait) noexcept = 0;
};

using SharedFlag = std::shared_ptr<std::atomic<std::uint8_t>>;

class InsertProcessor final : public InsertProcessing {
 public:
  InsertProcessor(std::shared_ptr<InsertPlugin> insert, std::uint32_t sample_rate, SharedFlag bypass, SharedFlag fault,
                  bool offline);

  std::uint32_t latency() override;
  [[nodiscard]] Result<void, std::string> process(const InsertEvents& input, std::span<float> left,
                                                  std::span<float> right) noexcept override;

  const NoteGates& gates() const noexcept { return *gates_; }
  float wet() const noexcept { return wet_; }

 private:
  std::shared_ptr<InsertPlugin> insert_;
  std::unique_ptr<NoteGates> gates_;
  SharedFlag bypass_;
  SharedFlag fault_;
  double sample_rate_ = 0.0;
  std::unique_ptr<std::array<float, 2 * kMaxInsertBlockFrames>> scratch_;
  float wet_ = 1.0F;
  bool instrument_ = false;
  bool offline_ = false;
};

}  // namespace qz::player
