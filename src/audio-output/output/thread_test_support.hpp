#pragma once
// Test helper: this process's threads by name, as the system lists them, for
// tests that check which threads a component starts and ends.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "audio-output/output/jack_server_test_support.hpp"

namespace qz::audio_output::test {

// The names of this process's threads, as the system holds them.
inline std::multiset<std::string> thread_names() {
  std::multiset<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name = read_all(task.path().string() + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.insert(name);
  }
  return names;
}

// How many threads of this process still carry `name` once the joined ones
// are gone: the system drops a thread's entry a moment after a join
// returns, so a joined thread is waited for (boundedly) before it counts.
inline std::size_t threads_left(const std::string& name) {
  std::size_t left = thread_names().count(name);
  for (int i = 0; i < 1000 && left != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    left = thread_names().count(name);
  }
  return left;
}

}  // namespace qz::audio_output::test
