#pragma once
// The audio-thread face of the hosted plug-in insert: the renderer leases an
// `InsertHandoff` from the output's insert mailbox and, while it holds a
// processor, hands it each sub-block's part signal and insert events. The
// processor (gates.hpp) and the plug-in host behind it fill this interface;
// it is one of the few virtual interfaces of the system.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/result.hpp"
#include "player-core/stream/insert.hpp"

namespace qz::player {

class InsertProcessing {
 public:
  virtual ~InsertProcessing() = default;
  // The plug-in's latency in samples; 0 when the query fails.
  virtual std::uint32_t latency() = 0;
  // Processes the shorter of the two slices in place. Device thread: never
  // allocates, frees, locks or blocks.
  [[nodiscard]] virtual Result<void, std::string> process(const InsertEvents& events, std::span<float> left,
                                                          std::span<float> right) noexcept = 0;
};

// The insert mailbox's value; an empty handoff unloads the insert.
struct InsertHandoff {
  std::unique_ptr<InsertProcessing> processor;
};

}  // namespace qz::player
