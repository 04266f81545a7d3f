#pragma once
// Windowed-sinc sample reads: a stereo binary32 source read at a binary64
// position and playback rate through the 64-tap band-limited window. A read
// position becomes a table row, a band and a window of 64 samples (read in
// place when it lies inside the source, otherwise gathered with wrap-around
// for looped sources or edge clamping). Reads are pure over caller-owned
// arrays and the shared tables, allocate nothing and never touch memory
// outside the two channel arrays; a channel 1 shorter than the part of
// channel 0 a window uses is a range failure and stops the process.

#include <array>
#include <cstdint>
#include <span>

#include "dsp-core/sample_sinc/kernels.hpp"

namespace qz::dsp::sample_sinc {

// One read: the two channels (mono sources pass one array twice), the
// position in samples and the playback rate.
struct SincReadLane {
  std::span<const float> first;
  std::span<const float> second;
  double position = 0.0;
  double rate = 1.0;
};

struct SincReadPlan {
  std::size_t band = 0;  // h, 0 to 31
  std::size_t row = 0;   // g, 0 to 511
  double row_fraction = 0.0;
  double band_fraction = 0.0;
  std::int64_t window_start = 0;
};

// Positions of magnitude 2^63 or more folded into range (finite ones only).
double fold_position(double position, std::size_t length, bool looped);
// The plan of a position already folded.
SincReadPlan plan(double position, double rate) noexcept;

// Copies the 64 samples from `start` of each channel into scratch (first
// half, second half) and returns pointers to them.
SincChannels gather_window(std::span<const float> first, std::span<const float> second, std::int64_t start, bool looped,
                           std::span<float, 128> scratch);

SincPair window_at(const SincKernels& kernels, std::span<const float> first, std::span<const float> second,
                   double position, double rate, bool looped);

std::array<SincPair, 4> read_batch4(const SincKernels& kernels, std::span<const SincReadLane, 4> lanes, bool looped);
std::array<SincPair, 8> read_batch8(const SincKernels& kernels, std::span<const SincReadLane, 8> lanes, bool looped);

// Reads of one source at one rate (a voice's frames, a grain's reads): the
// bits of read_batch4 and read_batch8 over lanes that each hold these
// channels, their position and this rate. The band is found once, and a
// position inside the source whose window lies in it is located without
// the general read's folding and gathering.
std::array<SincPair, 4> read_batch4_at_rate(const SincKernels& kernels, std::span<const float> first,
                                            std::span<const float> second, std::span<const double, 4> positions,
                                            double rate, bool looped);
std::array<SincPair, 8> read_batch8_at_rate(const SincKernels& kernels, std::span<const float> first,
                                            std::span<const float> second, std::span<const double, 8> positions,
                                            double rate, bool looped);
// Any number of reads of one source at one rate, into out[0 ..
// positions.size()) (checked): the bits of the reads one by one, the band
// and the window bounds found once for the run.
void read_run_at_rate(const SincKernels& kernels, std::span<const float> first, std::span<const float> second,
                      std::span<const double> positions, double rate, bool looped, std::span<SincPair> out);

}  // namespace qz::dsp::sample_sinc
