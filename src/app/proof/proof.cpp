/*
 * Runs a fixed-length offline render as a pass/fail check and leaves its evidence on disk.
 * Arguments are checked first, then the application state is built and polled until preparation
 * ends, and only then are blocks rendered, passed through the output level and appended to one
 * byte buffer with a running peak. That buffer and peak feed the silence test, the report and the
 * preview. Nothing is written to disk until rendering and the report text have both succeeded, so
 * a failed take leaves existing output as it was.
 */
#include "app/proof/proof.hpp"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "app/state/app_state.hpp"
#include "platform/json/writer.hpp"
#include "player-core/stream/renderer.hpp"
#include "sync-core/output_level.hpp"

namespace qz::app::proof {
namespace {

std::string errno_text(int code) { return std::generic_category().message(code); }

// Creates or truncates the file and writes the bytes whole.
Result<void, std::string> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return std::unexpected(errno_text(errno));
  // Cleared so that an older error is not reported as the cause of a short write; if the write
  // sets no code, EIO stands in.
  errno = 0;
  const std::size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
  // Saved before fclose, which can overwrite errno. The file is closed even after a short write,
  // so the handle is released on both failure paths.
  const int write_error = errno;
  const bool closed = std::fclose(file) == 0;
  const int close_error = errno;
  if (written != bytes.size()) return std::unexpected(errno_text(write_error != 0 ? write_error : EIO));
  if (!closed) return std::unexpected(errno_text(close_error != 0 ? close_error : EIO));
  return {};
}

// Shifting the bit pattern fixes the byte order whatever the host's: 1.0F is 0x3F800000 and is
// stored as 00 00 80 3F.
void put_sample(std::vector<std::uint8_t>& out, float sample) {
  const auto bits = std::bit_cast<std::uint32_t>(sample);
  out.push_back(static_cast<std::uint8_t>(bits));
  out.push_back(static_cast<std::uint8_t>(bits >> 8U));
  out.push_back(static_cast<std::uint8_t>(bits >> 16U));
  out.push_back(static_cast<std::uint8_t>(bits >> 24U));
}

}  // namespace

std::string report_schema(std::string_view product_id) {
  std::string schema(product_id);
  schema += ".acceptance-smoke.v1";
  return schema;
}

Result<std::string, std::string> report_json(const AcceptanceReport& report) {
  json::Writer w(json::Layout::compact);
  w.begin_object();
  // The calls themselves follow the key order, "sampleRate" before "schema" because 'a' sorts
  // before 'c'; a new key belongs at its sorted place.
  w.member("channels", report.channels);
  w.member("frames", report.frames);
  w.member("notes", report.notes);
  w.member("peak", static_cast<double>(report.peak));
  w.member("product", report.product);
  w.member("sampleRate", report.sample_rate);
  w.member("schema", report.schema);
  w.member("version", report.version);
  w.end_object();
  auto text = std::move(w).finish();
  if (!text) return std::unexpected(json::message(text.error()));
  return std::move(*text);
}

bool append_frames(std::span<const float> left, std::span<const float> right, std::vector<std::uint8_t>& preview,
                   float& peak) {
  // With spans of unequal length, the tail of the longer one is ignored.
  const std::size_t frames = std::min(left.size(), right.size());
  const std::size_t start = preview.size();
  // Kept apart from the caller's peak until the whole block passes, so a rejected block changes
  // neither output.
  float block_peak = peak;
  for (std::size_t i = 0; i < frames; ++i) {
    if (!std::isfinite(left[i]) || !std::isfinite(right[i])) {
      // Drops the frames already added by this call: if index 3 is bad, the 24 bytes of frames 0
      // to 2 go.
      preview.resize(start);
      return false;
    }
    put_sample(preview, left[i]);
    put_sample(preview, right[i]);
    block_peak = std::max({block_peak, std::fabs(left[i]), std::fabs(right[i])});
  }
  peak = block_peak;
  return true;
}

Result<void, std::string> run_acceptance_smoke(const AppIdentity& identity, const std::filesystem::path& output_dir,
                                               const SmokeOptions& options) {
  const EngineApiDescriptor engine = EngineApiDescriptor::program();
  auto repaint = player::RepaintNotifier::create();
  auto made = AppState::make(identity, AppMode::standalone, repaint, options.composer);
  if (!made) return std::unexpected(std::move(made.error()));
  AppState& state = *made;

  const auto started = std::chrono::steady_clock::now();
  auto renderer = state.session.offline_renderer(kSampleRate);
  if (!renderer) return std::unexpected(player::message(renderer.error()));

  for (;;) {
    state.poll_session();
    if (!state.session.status().preparing) break;
    // Tested after the status, so a preparation found finished is accepted even past the limit.
    // The clock started before the renderer was requested, so that time counts too.
    if (std::chrono::steady_clock::now() - started > options.wait) return std::unexpected(std::string(kTimedOut));
    std::this_thread::sleep_for(kPollInterval);
  }
  const player::SharedScore& score = state.session.prepared();
  // Preparation can end without a score, so this must come before the event count is read.
  if (!score) return std::unexpected(std::string(kMissingScore));
  const std::uint64_t notes = score->events.size();

  state.output_level->playing.store(1, std::memory_order_relaxed);
  float gain = state.output_level->gain.load(std::memory_order_relaxed);
  std::vector<float> left(kBlockFrames, 0.0F);
  std::vector<float> right(kBlockFrames, 0.0F);
  std::vector<std::uint8_t> preview;
  // 750 blocks of 256 frames at 8 bytes each fill exactly this capacity, so the loop does not
  // reallocate.
  preview.reserve(kPreviewBytes);
  float peak = 0.0F;
  const player::HostTransport playing{std::nullopt, std::nullopt, true};
  for (std::size_t block = 0; block < kBlocks; ++block) {
    renderer->render_chunk(playing, left, right, true, nullptr, player::InsertMode::None);
    sync::OutputLevel::apply(*state.output_level, left, right, gain, kSampleRate);
    // Runs after the output level, so the preview and the peak both describe the adjusted signal.
    if (!append_frames(left, right, preview, peak)) return std::unexpected(std::string(kInvalidSample));
  }
  // A peak equal to the threshold still fails, and a score without events fails however loud the
  // render is.
  if (notes == 0 || !(peak > kSilencePeak)) return std::unexpected(std::string(kSilentTake));

  AcceptanceReport report;
  report.notes = notes;
  report.peak = peak;
  report.product = std::string(engine.product_id);
  report.schema = report_schema(engine.product_id);
  report.version = std::string(engine.version);
  auto text = report_json(report);
  if (!text) return std::unexpected(std::move(text.error()));

  std::error_code ec;
  std::filesystem::create_directories(output_dir, ec);
  if (ec) return std::unexpected(ec.message());
  // The preview goes first; if the report then fails to write, the new preview stays in the
  // directory.
  if (auto w = write_file(output_dir / kPreviewName, preview); !w) return w;
  const std::span<const std::uint8_t> report_bytes(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
  if (auto w = write_file(output_dir / kReportName, report_bytes); !w) return w;

  std::fwrite(text->data(), 1, text->size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return {};
}

int run_from_args(const AppIdentity& identity, std::span<const std::string> args, const SmokeOptions& options) {
  // The size test must stay first, as it guards both index reads.
  if (args.size() != 2 || args[0] != kOutputDirFlag || args[1].empty()) return 2;
  auto done = run_acceptance_smoke(identity, std::filesystem::path(args[1]), options);
  if (!done) {
    std::fwrite(done.error().data(), 1, done.error().size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    return 1;
  }
  return 0;
}

}  // namespace qz::app::proof
