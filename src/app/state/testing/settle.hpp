#pragma once
// Test helper: polls the application state until its session has nothing in
// preparation, bounded so that a lost result fails the test instead of
// hanging it.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/state/app_state.hpp"

namespace qz::app::test {

inline void settle(AppState& state) {
  for (int i = 0; i < 20000; ++i) {
    state.poll_session();
    if (!state.session.status().preparing) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "the session never finished preparing";
}

}  // namespace qz::app::test
