#pragma once
// Output capture: the event list and parameter changes handed to a plug-in
// as ProcessData's outputs, collecting what it writes during one render
// call with positions in the call's block. All storage is reserved when the
// capture is built; nothing allocates afterwards. The plug-in's rejected
// writes are counted, never fatal.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/vst3/vst3.hpp"
#include "vst3-host-core/com/com_object.hpp"
#include "vst3-host-core/model/host_error.hpp"

namespace qz::vst3_host {

inline constexpr std::uint64_t kMaxCaptureCount = 2147483647;

struct OutputCaptureSettings {
  std::vector<std::uint32_t> event_buses;
  std::uint64_t event_capacity = 0;
  std::uint64_t data_capacity = 0;  // bytes of data-event payloads
  std::uint64_t text_capacity = 0;  // UTF-16 units of texts, terminating zeros included
  std::uint64_t queue_count = 0;
  std::uint64_t point_capacity = 0;
};

struct EventBusInfo {
  std::uint32_t index = 0;
  std::int32_t channels = 0;
  std::string name;  // from the bus's String128
  bool default_active = false;
};

// Saturating counters of the plug-in's rejected writes.
struct RejectionCounts {
  std::uint64_t invalid = 0;
  std::uint64_t second = 0;  // events: not implemented; points: no free queue
  std::uint64_t out_of_memory = 0;
};

struct StoredEvent {
  vst3::Event event{};
  std::uint64_t position = 0;
  std::uint64_t arrival = 0;
};

struct OutputEventStore {
  com::PoisonLock lock;
  bool open = false;
  std::uint64_t chunk_start = 0;
  std::uint64_t chunk_length = 0;
  std::vector<StoredEvent> events;
  std::vector<std::uint8_t> bytes;
  std::vector<vst3::TChar> texts;
  std::vector<EventBusInfo> buses;
  std::uint64_t capacity = 0;
  std::size_t chunk_first = 0;
  RejectionCounts rejected;
};

struct CapturedPoint {
  std::optional<std::uint32_t> next;
  std::uint64_t position = 0;
  double value = 0.0;
  vst3::ParamID id = 0;
  std::uint64_t arrival = 0;
};

struct CaptureQueue {
  std::optional<std::uint32_t> first;
  std::optional<std::uint32_t> last;
  vst3::ParamID id = 0;
  std::int32_t count = 0;
};

struct OutputParamStore {
  com::PoisonLock lock;
  bool open = false;
  std::uint64_t chunk_start = 0;
  std::uint64_t chunk_length = 0;
  std::vector<CapturedPoint> points;
  std::vector<CaptureQueue> queues;  // in use, in the order taken
  std::uint64_t capacity = 0;
  std::uint64_t queue_count = 0;
  RejectionCounts rejected;
};

struct OutputEventList {
  const vst3::IEventListTable* table;
  std::atomic<std::int64_t> count{1};
  OutputEventStore store;
  [[nodiscard]] vst3::IEventList* list() noexcept { return reinterpret_cast<vst3::IEventList*>(&table); }
};

struct OutputParamValueQueue {
  const vst3::IParamValueQueueTable* table;
  std::atomic<std::int64_t> count{1};
  std::shared_ptr<OutputParamStore> store;
  std::uint32_t index = 0;
};

struct OutputParameterChanges {
  const vst3::IParameterChangesTable* table;
  std::atomic<std::int64_t> count{1};
  std::vector<OutputParamValueQueue*> queues;
  std::shared_ptr<OutputParamStore> store;
  ~OutputParameterChanges();
  [[nodiscard]] vst3::IParameterChanges* changes() noexcept {
    return reinterpret_cast<vst3::IParameterChanges*>(&table);
  }
};

struct CompletedBlock {
  std::uint64_t frames = 0;
};

class OutputCapture {
 public:
  OutputCapture() = default;
  OutputCapture(OutputCapture&&) noexcept;
  OutputCapture& operator=(OutputCapture&&) noexcept;
  ~OutputCapture();

  OutputCaptureSettings settings;
  std::optional<CompletedBlock> completed;
  OutputEventList* events = nullptr;             // with event buses
  OutputParameterChanges* parameters = nullptr;  // with queues
};

struct ProcessOutputs {
  vst3::IEventList* events = nullptr;
  vst3::IParameterChanges* parameters = nullptr;
};

namespace output_capture {
[[nodiscard]] Result<std::optional<OutputCapture>, Vst3HostError> build(OutputCaptureSettings settings);
// The selected event output buses: activated after setupProcessing, their
// table loaded after setActive(1).
[[nodiscard]] Result<void, Vst3HostError> activate_event_outputs(const OutputCapture& capture, void* component);
[[nodiscard]] Result<void, Vst3HostError> load_event_output_buses(OutputCapture& capture, void* component);
void reset(OutputCapture& capture) noexcept;
[[nodiscard]] Result<ProcessOutputs, Vst3HostError> begin_block(OutputCapture& capture, std::uint64_t start,
                                                                std::uint64_t length) noexcept;
[[nodiscard]] Result<void, Vst3HostError> finish_block(OutputCapture& capture, std::uint64_t frames) noexcept;
}  // namespace output_capture

namespace outputevents {
// The event as stored (its data or text copied into the arena), or the
// result code of its refusal; a refused event leaves the arena unchanged.
[[nodiscard]] Result<vst3::Event, vst3::tresult> accept_event(OutputEventStore& arena, const vst3::Event& event,
                                                              std::int32_t channels) noexcept;
[[nodiscard]] Result<const vst3::TChar*, vst3::tresult> copy_text(OutputEventStore& arena, const vst3::TChar* text,
                                                                  std::uint32_t length) noexcept;
}  // namespace outputevents

namespace buses {
[[nodiscard]] Result<std::vector<EventBusInfo>, Vst3HostError> read_event_buses(
    void* component, std::int32_t direction, const std::optional<std::vector<std::uint32_t>>& selection);
[[nodiscard]] Result<void, Vst3HostError> activate_event_buses(void* component, std::int32_t direction,
                                                               const std::vector<std::uint32_t>& selection);
}  // namespace buses

}  // namespace qz::vst3_host
