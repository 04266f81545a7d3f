#pragma once
// The checked staged rendering of a modular instrument whose program holds
// a moment-law source. The instrument renders one frame at a time; before
// each frame the full state of every sounding voice is saved into a cold
// twin (a second instrument over the same program and prepared resources),
// and the frame is committed only when every voice rendered it without a
// fault and the summed output is finite. A failed frame is rolled back from
// the twin, its fault recorded in the block's outcome, and the rest of the
// block stays silent; later blocks carry on from the restored state.
//
// Everything here is allocated when the instrument is built; rendering
// allocates, locks and waits for nothing. The storage belongs to its
// instrument and is used only by the thread that renders it.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "synth-core/engine/render_fault.hpp"
#include "synth-core/engine/staged_work.hpp"
#include "synth-core/engine/transport_clock.hpp"
#include "synth-core/instruments/modular/instrument.hpp"
#include "synth-core/voice/staged_frame.hpp"

namespace qz::synth {

// The largest sub-block of the staged loop.
inline constexpr std::uint64_t STAGED_BLOCK_FRAMES = 256;

struct StagedBlockOutcome {
  std::optional<InstrumentRenderFault> fault;  // empty when the block succeeded
  StagedWork work;                             // over the committed and failed frames
  std::uint64_t frames = 0;                    // committed to the output
};

struct StagedStorage {
  explicit StagedStorage(ModularInstrument cold) : twin(std::move(cold)) {}

  std::array<float, STAGED_BLOCK_FRAMES> pending_left{};
  std::array<float, STAGED_BLOCK_FRAMES> pending_right{};
  std::array<StagedLane, kStagedLanes> lane_output{};
  std::array<bool, kStagedLanes> lane_active{};
  TransportClock block_transport;
  StagedBlockOutcome last_outcome;
  std::array<bool, kStagedLanes> saved_voices{};
  ModularInstrument twin;  // holds the cold frame
  bool attempt_clock_sync = false;
  std::uint64_t frames = 0;
  std::uint64_t count = 0;
  bool pending_ok = false;
  StagedLane pending_frame;
  bool voices_idle = true;
  bool attempted = false;
  bool recording_lanes = false;
};

// The staged path's reach into its instrument (staging.cpp).
struct StagedAccess {
  // The twin and the storage, at the instrument's build.
  static std::unique_ptr<StagedStorage> make_storage(ModularInstrument& owner, const VoiceBankPlan& plan);
  static StagedBlockOutcome render_block(ModularInstrument& instrument, std::span<float> left,
                                         std::span<float> right) noexcept;
};

namespace staging {
// The staged block: min(left, right) frames in sub-blocks of at most 256,
// each committed frame added into both slices. The outcome is also kept as
// the storage's `last_outcome`.
StagedBlockOutcome render_staged_block(ModularInstrument& instrument, std::span<float> left,
                                       std::span<float> right) noexcept;
}  // namespace staging

}  // namespace qz::synth
