#pragma once
// One stereo frame of the effect kernels: binary32 between nodes, binary64
// inside the filters.

namespace qz::fx {

template <class T>
struct Stereo {
  T left{};
  T right{};
  friend bool operator==(const Stereo&, const Stereo&) = default;
};

}  // namespace qz::fx
