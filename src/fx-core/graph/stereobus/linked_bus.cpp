/*
 * Narrows the node's nine values to binary32, maps them by position onto the bus compressor's
 * descriptor, and skips the compressor's update when the narrowed values are unchanged.
 */
#include "fx-core/graph/stereobus/linked_bus.hpp"

#include <bit>
#include <cstdint>

#include "base/check.hpp"

namespace qz::fx {

std::array<float, LinkedBus::kValues> LinkedBus::narrow(std::span<const double> in) noexcept {
  QZ_CHECK(in.size() >= kValues, "linked bus dynamics needs nine values");
  std::array<float, kValues> out{};
  for (std::size_t i = 0; i < kValues; ++i) out[i] = static_cast<float>(in[i]);
  return out;
}

BusCompressorDescriptor LinkedBus::descriptor(const std::array<float, kValues>& v) noexcept {
  return {static_cast<double>(v[0]) >= kEnableThreshold, {v[1], v[2], v[3], v[4], v[5], v[6]}, v[7], v[8]};
}

LinkedBus::LinkedBus(float sample_rate, std::span<const double> in) noexcept
    : bus(sample_rate, descriptor(narrow(in))), values(narrow(in)) {}

void LinkedBus::update(std::span<const double> in) noexcept {
  const std::array<float, kValues> next = narrow(in);
  bool same = true;
  for (std::size_t i = 0; i < kValues; ++i) {
    // Comparing bits after narrowing ignores changes too small for binary32 and lets a repeated
    // NaN count as unchanged, while 0.0 and -0.0 count as different.
    same = same && std::bit_cast<std::uint32_t>(next[i]) == std::bit_cast<std::uint32_t>(values[i]);
  }
  if (same) return;
  bus.update(descriptor(next));
  values = next;
}

}  // namespace qz::fx
