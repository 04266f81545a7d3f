#include "audio-output/device/promotion/priority.hpp"

#include "platform/thread/thread.hpp"

namespace qz::audio_output::priority {
namespace {
thread_local bool promoted = false;
}  // namespace

void promote_device_thread(std::uint32_t frames, std::uint32_t rate) noexcept {
  if (promoted) return;
  // First-in first-out scheduling takes no period, so the buffer's frames
  // and rate (at least 8000 Hz) do not change the request; a refusal leaves
  // the thread as it is.
  (void)frames;
  (void)rate;
  promoted = platform::promote_current_thread_realtime();
}

bool current_thread_promoted() noexcept { return promoted; }

}  // namespace qz::audio_output::priority
