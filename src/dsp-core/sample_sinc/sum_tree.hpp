#pragma once
// The scalar top of the balanced 8 x 8 tree that every balanced kernel
// variant shares: the eight column sums added pairwise.

namespace qz::dsp::sample_sinc {

inline double balanced_total(const double* col) noexcept {
  const double total = ((col[0] + col[1]) + (col[2] + col[3])) + ((col[4] + col[5]) + (col[6] + col[7]));
  return total + 0.0;  // a zero total gives +0
}

}  // namespace qz::dsp::sample_sinc
