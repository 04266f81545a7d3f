#pragma once
// What every node of one voice sample sees of the voice: its transport (read
// only by the musical clock) and the eight values of the Performance node's
// output ports, in port order. The voice builds it in binary64 per sample;
// the binary32 kernels get a copy with each value rounded.

#include <array>

namespace qz::synth {

struct TransportClock;

template <class T>
struct PerformanceValues {
  const TransportClock* transport = nullptr;
  // "frequency", "note", "gate", "velocity", "pressure", "mod_wheel",
  // "pitch_bend", "timbre"
  std::array<T, 8> values{};
};

using PerformanceContext32 = PerformanceValues<float>;
using PerformanceContext64 = PerformanceValues<double>;

inline PerformanceContext32 narrow(const PerformanceContext64& wide) noexcept {
  PerformanceContext32 out{wide.transport, {}};
  for (std::size_t i = 0; i < out.values.size(); ++i) out.values[i] = static_cast<float>(wide.values[i]);
  return out;
}

}  // namespace qz::synth
