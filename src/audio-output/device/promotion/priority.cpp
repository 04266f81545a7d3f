#include "audio-output/device/promotion/priority.hpp"

#include <algorithm>

#include "platform/thread/thread.hpp"

namespace qz::audio_output::priority {
namespace {
thread_local bool promoted = false;
}  // namespace

void promote_device_thread(std::uint32_t frames, std::uint32_t rate) noexcept {
  if (promoted) return;
  // The scheduler class takes no period: the frames and rate only say what
  // the thread is for.
  (void)frames;
  (void)std::max(rate, kMinPromotionRate);
  promoted = platform::promote_current_thread_realtime();
}

bool current_thread_promoted() noexcept { return promoted; }

}  // namespace qz::audio_output::priority
