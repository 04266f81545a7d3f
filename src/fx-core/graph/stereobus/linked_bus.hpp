#pragma once
// LinkedBus: the linked_bus_dynamics node, a bus compressor on the louder
// channel followed by a sample-peak guard (BusCompressor). The node turns
// its nine parameter values into the bus compressor's descriptor and hands
// a new one over only when a value really changed. Control refresh and
// frames run on the audio thread; nothing allocates after construction.

#include <array>
#include <span>

#include "fx-core/dynamics/compressor.hpp"

namespace qz::fx {

class LinkedBus {
 public:
  static constexpr std::size_t kValues = 9;
  // The enable switch is on from 0.5 in binary32 (its largest value below 0.5 is off).
  static constexpr double kEnableThreshold = 0.4999999850988388;

  // At least nine values in parameter order (fewer stops the program).
  LinkedBus(float sample_rate, std::span<const double> values) noexcept;

  void update(std::span<const double> values) noexcept;
  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept { return bus.process_frame(left, right); }
  void process_block(float* left, float* right, std::size_t n) noexcept { bus.process_block(left, right, n); }
  // Clears the bus compressor's running state; the values stay.
  void reset() noexcept { bus.reset(); }

  [[nodiscard]] static BusCompressorDescriptor descriptor(const std::array<float, kValues>& values) noexcept;

  BusCompressor bus;
  std::array<float, kValues> values;

 private:
  static std::array<float, kValues> narrow(std::span<const double> values) noexcept;
};

}  // namespace qz::fx
