#pragma once
// The windowed-sinc coefficient table: Kaiser-windowed sinc filters of 64
// taps for 513 fractional read positions (rows) and 33 anti-aliasing bands.
// Row j of a band is the filter for a read j/512 of a sample past an integer
// position n; tap k multiplies the sample n - 31 + k; band c serves playback
// rates around 1 + c/32 and lowers the cutoff up to one octave.
//
// Built once per process on first use (concurrent first callers wait) and
// read-only afterwards, also from the audio thread.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz::dsp::sample_sinc {

inline constexpr std::size_t kTaps = 64;
inline constexpr std::size_t kRows = 513;
inline constexpr std::size_t kBands = 33;
inline constexpr std::size_t kBandStride = kRows * kTaps;  // values per band
inline constexpr std::size_t kTableValues = kBands * kBandStride;

// Band-major, then row, then tap: (c, j, k) at (c * 513 + j) * 64 + k.
struct SincTable {
  std::vector<float> values;

  const float* row(std::size_t band, std::size_t row_index) const noexcept {
    return values.data() + (band * kRows + row_index) * kTaps;
  }
};

namespace coefficients {

// The zeroth-order modified Bessel series of the window, with its fixed
// stopping rule (at most 23 terms after the leading 1).
double bessel_series(double y) noexcept;

// Builds a new table (what the first call of table() runs).
SincTable build_table();

// The process-wide table.
const SincTable& table();

}  // namespace coefficients

}  // namespace qz::dsp::sample_sinc
