/*
 * Starts named threads, reads names back and raises scheduling priority through pthreads, turning
 * failures into return values.
 */
#include "platform/thread/thread.hpp"

#include <pthread.h>
#include <sched.h>

#include <array>
#include <system_error>
#include <utility>

namespace qz::platform {

Result<std::thread, std::string> spawn_named(std::string_view name, std::move_only_function<void()> body) {
  std::string cut(name.substr(0, std::min(name.size(), kMaxThreadNameBytes)));
  try {
    // The lambda owns the cut name because the caller's view may be gone before the thread runs.
    // The thread names itself before calling `body`, so `body` already sees the name.
    return std::thread([cut = std::move(cut), body = std::move(body)]() mutable {
      (void)pthread_setname_np(pthread_self(), cut.c_str());
      body();
    });
  } catch (const std::system_error& e) {
    return std::unexpected(e.code().message());
  }
}

std::string current_thread_name() {
  std::array<char, kMaxThreadNameBytes + 1> buffer{};
  if (pthread_getname_np(pthread_self(), buffer.data(), buffer.size()) != 0) return {};
  return std::string(buffer.data());
}

bool promote_current_thread_realtime() noexcept {
  const int low = sched_get_priority_min(SCHED_FIFO);
  const int high = sched_get_priority_max(SCHED_FIFO);
  if (low < 0 || high < 0) return false;
  sched_param param{};
  // Linux gives 1 to 99 for this policy, so this is 1 + 98 / 2 = 50.
  param.sched_priority = low + (high - low) / 2;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

}  // namespace qz::platform
