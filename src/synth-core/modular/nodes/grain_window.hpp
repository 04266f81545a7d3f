#pragma once
// Grain windows: the envelope value of one grain at a frame for the four
// window shapes, and the memo cache through which a grain cloud reuses the
// window tables it has built. The cache is built with its voice; a lookup
// searches at most its fixed entries, replaces them in ring order and
// allocates nothing. One voice's render thread; the prepared window is
// shared read-only.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp-core/memory/shared/shared_backing.hpp"
#include "synth-core/modular/nodes/grain_cloud.hpp"

namespace qz::synth {

// The window of one grain table.
struct GrainWindowSpec {
  std::uint64_t length = 0;     // frames N
  double width = 0.5;           // Gaussian width or Tukey taper, 0.05 ..= 1
  double peak = 0.5;            // peak position, 0.05 ..= 0.95
  double gaussian_floor = 0.0;  // the Gaussian value mapped to 0
  std::uint8_t shape = 0;       // GrainWindowShape
};

namespace grain_window {

// 0 at frame 0 and from frame N - 1 on; between them the shape at the
// position warped so that the peak lies at 0.5.
double shape_value(const GrainWindowSpec& window, std::uint64_t frame) noexcept;

}  // namespace grain_window

// A window request of a grain: width and peak as authored (binary32), the
// shape and three further bytes.
struct GrainWindowRequest {
  float width = 0.5f;
  float peak = 0.5f;
  std::uint8_t shape = 0;
  std::array<std::uint8_t, 3> extra{};
  friend bool operator==(const GrainWindowRequest&, const GrainWindowRequest&) = default;
};

struct GrainMemoEntry {
  std::uint64_t length = 0;
  float width = 0.0f;
  float peak = 0.0f;
  std::uint8_t shape = 0;
  std::array<std::uint8_t, 3> extra{};
  std::uint32_t generation = 0;  // 0: empty
  friend bool operator==(const GrainMemoEntry&, const GrainMemoEntry&) = default;
};

struct GrainWindowLookup {
  GrainWindowRequest request{};
  std::uint64_t length = 0;
  std::uint32_t generation = 0;  // 0 when none
  bool pressure = false;
  bool prepared_hit = false;
  friend bool operator==(const GrainWindowLookup&, const GrainWindowLookup&) = default;
};

// The program's prepared window of one grain node: its descriptor and table.
struct PreparedGrainWindow {
  GrainWindowDescriptor descriptor{};
  std::vector<double> values;
};

// Held through the program's shared backing or an ordinary counted
// reference, or absent.
struct PreparedWindowHolder {
  dsp::SharedBacking<PreparedGrainWindow> backed;
  std::shared_ptr<const PreparedGrainWindow> plain;
  const PreparedGrainWindow* get() const noexcept { return backed ? backed.get() : plain.get(); }
};

struct GrainStoragePlan {
  std::uint64_t entries = 0;
  std::uint64_t slots = 0;
  std::uint64_t window_budget = 0;
};

struct GrainWindowCache {
  PreparedWindowHolder prepared;
  std::vector<GrainMemoEntry> entries;
  std::vector<GrainSlot> slots;
  std::uint64_t window_budget = 0;
  std::uint64_t cursor = 0;
  std::uint32_t generation_counter = 1;

  // The planned entries (empty) and slots (idle); cursor 0, counter 1.
  static GrainWindowCache make(const GrainStoragePlan& plan, PreparedWindowHolder prepared);

  // The prepared window when it matches; else the memo entry with the same
  // length, width and peak bits and shape, or a new one in ring order.
  // Triangle windows are never memoised.
  GrainWindowLookup lookup(const GrainWindowRequest& request, std::uint64_t length, double factor) noexcept;

  // Entries, slots, budget, cursor and counter from a twin with the same
  // counts (other counts stop the program).
  void copy_checkpoint(const GrainWindowCache& source) noexcept;
};

}  // namespace qz::synth
