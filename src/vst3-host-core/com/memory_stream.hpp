#pragma once
// The host's in-memory IBStream through which all plug-in state moves: at
// most 128 MiB, a position that may lie past the end, zero fill when a write
// starts beyond the end.

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/vst3/vst3.hpp"
#include "vst3-host-core/com/com_object.hpp"

namespace qz::vst3_host {

inline constexpr std::uint64_t kMaxStreamBytes = 134217728;

struct MemoryStream {
  const vst3::IBStreamTable* table;
  std::atomic<std::int64_t> count{1};
  com::PoisonLock lock;
  std::vector<std::uint8_t> data;
  std::uint64_t position = 0;

  // Empty, position 0, one reference.
  static MemoryStream* create();
  static MemoryStream* from_bytes(std::span<const std::uint8_t> bytes);
  // A copy of the whole buffer, whatever the position.
  static std::vector<std::uint8_t> bytes(MemoryStream& stream);

  vst3::IBStream* stream() noexcept { return reinterpret_cast<vst3::IBStream*>(&table); }
};

// Releases the host's reference when it leaves scope.
struct StreamRef {
  MemoryStream* stream;
  explicit StreamRef(MemoryStream* s) : stream(s) {}
  StreamRef(const StreamRef&) = delete;
  StreamRef& operator=(const StreamRef&) = delete;
  ~StreamRef() { com::release(stream); }
};

}  // namespace qz::vst3_host
