#pragma once
// Threads of our own: starting a named thread, reading a thread's name back,
// and raising the calling thread to real-time scheduling. Linux keeps at most
// 15 bytes of a name, so longer names are cut there; callers keep the full
// name as the thread's name. Any thread may call these. Depends on
// std::thread and pthreads.

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.hpp"

namespace qz::platform {

// Linux's limit on a thread name, without the terminating zero.
inline constexpr std::size_t kMaxThreadNameBytes = 15;

// Starts `body` on a new thread named `name` (cut to 15 bytes). A thread
// that cannot be created gives the system's error text.
[[nodiscard]] Result<std::thread, std::string> spawn_named(std::string_view name, std::move_only_function<void()> body);

// The name the system holds for the calling thread.
std::string current_thread_name();

// Asks for first-in first-out real-time scheduling of the calling thread at
// a middle priority; false when the system refuses.
[[nodiscard]] bool promote_current_thread_realtime() noexcept;

}  // namespace qz::platform
