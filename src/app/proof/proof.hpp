#pragma once
// The headless acceptance check: builds the application state from the
// opening request, waits for its first preparation, renders four seconds of
// the opening take offline at 48 kHz through the output renderer and the
// output level (the device path's code), checks every sample and writes a
// raw stereo preview and a compact JSON report into the given directory.
// It touches no window, audio device or UI memory.
//
// Main thread; the session's worker runs beside it and is stopped before
// the check returns.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/identity.hpp"
#include "base/result.hpp"
#include "player-core/session/worker/arrange.hpp"

namespace qz::app::proof {

inline constexpr std::uint32_t kSampleRate = 48000;
inline constexpr std::uint32_t kChannels = 2;
inline constexpr std::size_t kBlockFrames = 256;
inline constexpr std::size_t kBlocks = 750;
inline constexpr std::size_t kFrames = kBlocks * kBlockFrames;  // four seconds
inline constexpr std::size_t kPreviewBytes = kFrames * kChannels * sizeof(float);
inline constexpr std::chrono::seconds kPreparationWait{45};
inline constexpr std::chrono::milliseconds kPollInterval{2};
inline constexpr float kSilencePeak = 1e-5F;

inline constexpr std::string_view kPreviewName = "preview.f32le";
inline constexpr std::string_view kReportName = "report.json";
inline constexpr std::string_view kOutputDirFlag = "--output-dir";

inline constexpr std::string_view kTimedOut = "Opening chart timed out";
inline constexpr std::string_view kMissingScore = "Missing opening score";
inline constexpr std::string_view kInvalidSample = "Invalid sample in opening take";
inline constexpr std::string_view kSilentTake = "Silent opening take";

static_assert(kPreviewBytes == 1536000);

// The engine build's identity, for the report.
struct EngineApiDescriptor {
  std::string_view product_id;
  std::string_view display_name;
  std::string_view version;
  std::string_view engine_api_id;
  std::array<std::string_view, 5> capabilities;

  static constexpr EngineApiDescriptor program() noexcept {
    return {"quen-zarvo",
            "Quen Zarvo",
            "0.1.0",
            "velmor.engine-api.v2",
            {"chord-chart", "piano-voicing", "live-playback", "take-recall", "midi-export"}};
  }
};

struct AcceptanceReport {
  std::uint32_t channels = kChannels;
  std::uint64_t frames = kFrames;
  std::uint64_t notes = 0;
  float peak = 0.0F;
  std::string product;
  std::uint32_t sample_rate = kSampleRate;
  std::string schema;
  std::string version;
};

// The product id followed by ".acceptance-smoke.v1".
std::string report_schema(std::string_view product_id);

// Compact, keys in byte order, the peak widened to binary64; no line break.
[[nodiscard]] Result<std::string, std::string> report_json(const AcceptanceReport& report);

// Appends the frames interleaved as little-endian binary32 and raises the
// peak (NaN never raises it); false, with nothing of the block appended,
// when a sample is not finite.
[[nodiscard]] bool append_frames(std::span<const float> left, std::span<const float> right,
                                 std::vector<std::uint8_t>& preview, float& peak);

// What a caller may change: the composer and how long the first
// preparation may take.
struct SmokeOptions {
  player::BandComposer composer = player::worker::band_composer();
  std::chrono::nanoseconds wait = kPreparationWait;
};

// Runs the check and writes both files, then the report and a line break
// to standard output; the failure text otherwise.
[[nodiscard]] Result<void, std::string> run_acceptance_smoke(const AppIdentity& identity,
                                                             const std::filesystem::path& output_dir,
                                                             const SmokeOptions& options = {});

// The arguments after "--acceptance-smoke": exactly "--output-dir" and a
// non-empty directory, else 2 with no output. A failure is one line on
// standard error and 1; success 0.
[[nodiscard]] int run_from_args(const AppIdentity& identity, std::span<const std::string> args,
                                const SmokeOptions& options = {});

}  // namespace qz::app::proof
